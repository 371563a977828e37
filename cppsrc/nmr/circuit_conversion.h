#pragma once

// The circuit graph as the NMR device's gate list: every gate of the
// circuit proper, sub-circuit calls expanded in place, each gate in the
// first time slot where all its qubits are free.

#include <igraph.h>

#include <unordered_map>
#include <vector>

#include "nmr/nmr_gate.h"

namespace tessel {

// Fills `gates` (empty on entry) and returns the circuit's qubit count
// ("qnum"). Needs the interpreter lock. Circuits the device cannot take (a
// qubit outside 0..qnum-1, a call without a definition, a definition that
// calls itself, a body qubit outside its call's list, a gate or call with a
// condition, a gate name outside the device's gate set or on the wrong number
// of qubits, a gate after a MEASURE of one of its qubits, a gate or call
// whose "qubits" list disagrees with its incoming edges, a call that expands
// to more gates than a task can carry) raise std::runtime_error before
// anything is sent; a call's gates are counted before it is expanded.
int convert_circuit(const igraph_t* graph, std::vector<NmrGate>& gates);

// One to three qubits: the first slot in which all are free; their next
// free slot becomes the one after it. A qubit not in next_slot is free from
// slot 0.
int allocate_timeslot(std::unordered_map<int, int>& next_slot, const std::vector<int>& qubits);

}  // namespace tessel
