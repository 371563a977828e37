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

}  // namespace tessel
