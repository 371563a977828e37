#pragma once

// The task payload that travels to the device as "task_gates".

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "nmr/nmr_gate.h"

namespace tessel {

// {"angle":A,"controlQubit":C1,"controlQubit2":C2,"delay":D,"qubitIndex":Q,"timeslot":T,"type":"N"}
std::string gate_to_json(const NmrGate& gate);

// {"gates":[...]} with the gates one per line, plus ,"measures":[...] when
// the options hold "mqubits" (passed through in the order given). Needs the
// interpreter lock.
std::string build_task_payload(const std::vector<NmrGate>& gates, const pybind11::dict& options);

}  // namespace tessel
