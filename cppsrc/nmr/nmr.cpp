#include "nmr/nmr.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <string>

#include "include/util/binary_key.h"
#include "include/util/igraph_errors.h"
#include "module/graph_capsule.h"
#include "module/options.h"
#include "nmr/circuit_conversion.h"
#include "nmr/device_session.h"
#include "nmr/task_payload.h"

namespace py = pybind11;

namespace {

// The device session's state is process-wide: one execute at a time. The
// interpreter lock no longer serialises them, since the waits release it.
std::mutex session_mutex;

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

    std::vector<tessel::NmrGate> gates;
    const int qnum = tessel::convert_circuit(tessel::GraphCopy(graph_capsule).get(), gates);
    const std::string payload = tessel::build_task_payload(gates, options);
    if (print_circuit) std::cout << payload << std::endl;

    std::unique_lock<std::mutex> session(session_mutex, std::defer_lock);
    {
        py::gil_scoped_release release;
        session.lock();
    }
    std::vector<double> values;
    try {
        tessel::Tesselar::connect_and_login(host, port, account, password);
        values = tessel::Tesselar::push_and_wait(task_name, task_desc, payload, qnum);
    } catch (...) {
        // A failed session closes its connection: left open, its later
        // events (a close, a failed reconnect) would reach the next session.
        tessel::Tesselar::disconnect_after_failure();
        throw;
    }
    // Entry i of the device's result goes under i in binary with qnum digits.
    const size_t digits = static_cast<size_t>(std::max(qnum, 0));
    for (size_t i = 0; i < values.size(); ++i) result.probabilities[tessel::binary_key(i, digits)] = values[i];
    return result;
}
