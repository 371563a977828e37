#include "nmr/nmr.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>

#include "binding/options.h"
#include "binding/python_stdout.h"
#include "graph/graph_capsule.h"
#include "graph/igraph_errors.h"
#include "nmr/circuit_conversion.h"
#include "nmr/device_session.h"
#include "nmr/task_payload.h"
#include "simulator/results/binary_key.h"

namespace py = pybind11;

namespace {

constexpr int max_device_qubits = 3;
// Longer limits are no limit: a deadline that far ahead cannot be reached.
constexpr double longest_timeout = 1e9;

[[noreturn]] void refuse(const std::string& text) {
    std::cerr << text << std::endl;
    throw std::runtime_error(text);
}

std::string seconds_text(double seconds) {
    std::ostringstream text;
    text << seconds;
    return text.str();
}

// The "timeout" option: seconds from the call to the result; absent, no limit.
double read_timeout(const py::dict& options) {
    const auto seconds = tessel::option_or<double>(options, "timeout", std::numeric_limits<double>::infinity());
    if (std::isnan(seconds) || seconds < 0) {
        throw py::value_error("\"timeout\" must be a number of seconds, 0 or more, not " + seconds_text(seconds));
    }
    return seconds;
}

// The limit of a session that starts now.
tessel::Tesselar::time_limit limit_from_now(double seconds) {
    tessel::Tesselar::time_limit limit;
    limit.seconds = seconds_text(seconds);
    if (seconds <= longest_timeout) {
        limit.until = tessel::Tesselar::clock::now() +
                      std::chrono::duration_cast<tessel::Tesselar::clock::duration>(std::chrono::duration<double>(seconds));
    }
    return limit;
}

}  // namespace

Result Nmr::execute(py::capsule graph_capsule, py::dict options) {
    using tessel::option_or;
    tessel::install_igraph_error_handler();
    Result result;

    const auto host = option_or<std::string>(options, "ip", "127.0.0.1");
    const auto port = option_or<unsigned short>(options, "port", 55444);
    const auto account = option_or<std::string>(options, "username", "");
    const auto password = option_or<std::string>(options, "password", "");
    const auto task_name = option_or<std::string>(options, "task_name", "taskX");
    const auto task_desc = option_or<std::string>(options, "task_desc", "");
    const auto print_circuit = option_or<bool>(options, "print_circuit", false);
    // The limit covers the whole execute, the conversion of the graph included.
    const tessel::Tesselar::time_limit limit = limit_from_now(read_timeout(options));

    std::vector<tessel::NmrGate> gates;
    const int qnum = tessel::convert_circuit(tessel::GraphCopy(graph_capsule).get(), gates);
    if (qnum > max_device_qubits) refuse("Currently the quantum computer supports no more than 3 qubits.");
    if (qnum < 1) refuse("The circuit has no qubits, and the quantum computer runs circuits of 1 to 3 qubits.");
    if (options.contains("mqubits")) {
        tessel::check_qubit_selection("mqubits", tessel::convert_option<std::vector<int>>(options["mqubits"], "mqubits"),
                                      static_cast<uint64_t>(qnum));
    }
    const std::string payload = tessel::build_task_payload(gates, options);
    if (print_circuit) tessel::write_line_to_python_stdout(payload);

    const auto session = tessel::Tesselar::take(limit);
    std::vector<double> values;
    try {
        tessel::Tesselar::connect_and_login(host, port, account, password, limit);
        values = tessel::Tesselar::push_and_wait(task_name, task_desc, payload, qnum, limit);
    } catch (...) {
        // Whatever ends the session, the client stops with it: no reconnect
        // cycle, heartbeat or late event outlives execute.
        tessel::Tesselar::disconnect(limit);
        throw;
    }
    tessel::Tesselar::disconnect(limit);
    // Entry i of the device's result goes under i in binary with qnum digits.
    const size_t digits = static_cast<size_t>(std::max(qnum, 0));
    for (size_t i = 0; i < values.size(); ++i) result.probabilities[tessel::binary_key(i, digits)] = values[i];
    return result;
}
