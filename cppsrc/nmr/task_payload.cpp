#include "nmr/task_payload.h"

#include <nlohmann/json.hpp>

#include <sstream>

#include "binding/options.h"

namespace tessel {

std::string gate_to_json(const NmrGate& gate) {
    // Numbers as a default stream writes them (the angle in %g style).
    // The name is escaped as a JSON string, so no name can change the
    // payload's structure; ordinary names come out as they are.
    std::ostringstream text;
    text << "{\"angle\":" << gate.angle << ",\"controlQubit\":" << gate.controlQubit
         << ",\"controlQubit2\":" << gate.controlQubit2 << ",\"delay\":" << gate.delay
         << ",\"qubitIndex\":" << gate.qubitIndex << ",\"timeslot\":" << gate.timeslot
         << ",\"type\":" << nlohmann::json(gate.type).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
         << "}";
    return text.str();
}

std::string build_task_payload(const std::vector<NmrGate>& gates, const pybind11::dict& options) {
    std::string payload = "{\"gates\":[";
    for (size_t i = 0; i < gates.size(); ++i) {
        if (i > 0) payload += ",\n";
        payload += gate_to_json(gates[i]);
    }
    payload += "]";
    if (options.contains("mqubits")) {
        const auto measures = convert_option<std::vector<int>>(options["mqubits"], "mqubits");
        if (measures.empty()) throw pybind11::index_error("\"mqubits\" is an empty sequence");
        payload += ",\n\"measures\":[";
        for (size_t i = 0; i < measures.size(); ++i) {
            if (i > 0) payload += ",";
            payload += std::to_string(measures[i]);
        }
        payload += "]";
    }
    payload += "}";
    return payload;
}

}  // namespace tessel
