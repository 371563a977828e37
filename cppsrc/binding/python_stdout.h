#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace tessel {

// Writes the text and a line end to Python's sys.stdout in one write, then
// flushes it, so that redirections, pytest's capture and notebooks see it.
// Nothing is written while sys.stdout is None, as print() does then. Needs
// the interpreter lock; an error of the stream raises it.
inline void write_line_to_python_stdout(const std::string& text) {
    PyObject* stream = PySys_GetObject("stdout");  // borrowed
    if (stream == nullptr || stream == Py_None) return;
    const auto out = pybind11::reinterpret_borrow<pybind11::object>(stream);
    const std::string line = text + "\n";
    PyObject* decoded = PyUnicode_DecodeUTF8(line.data(), static_cast<Py_ssize_t>(line.size()), "replace");
    if (decoded == nullptr) throw pybind11::error_already_set();
    out.attr("write")(pybind11::reinterpret_steal<pybind11::str>(decoded));
    out.attr("flush")();
}

// The same for text written once a run has finished: a stream that fails
// (a closed or broken sys.stdout) is reported as a RuntimeWarning naming
// `option` rather than raised, so that the run's result is not thrown away
// with it. What is not an Exception (KeyboardInterrupt), and the warning
// where warnings are errors, still raise.
inline void write_line_to_python_stdout_or_warn(const std::string& text, const char* option) {
    try {
        write_line_to_python_stdout(text);
    } catch (pybind11::error_already_set& failure) {
        if (!failure.matches(PyExc_Exception)) throw;
        std::string message = std::string("option \"") + option + "\": writing to sys.stdout failed: ";
        message += pybind11::str(failure.type().attr("__name__")).cast<std::string>();
        PyObject* text_of_value = PyObject_Str(failure.value().ptr());
        if (text_of_value != nullptr) {
            message += ": " + pybind11::reinterpret_steal<pybind11::str>(text_of_value).cast<std::string>();
        } else {
            PyErr_Clear();  // the message does without it
        }
        if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) != 0) throw pybind11::error_already_set();
    }
}

}  // namespace tessel
