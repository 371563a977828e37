#pragma once

#include <string>

namespace tessel {

// One gate of the NMR device's time-slotted gate list.
struct NmrGate {
    double angle = 0.0;      // degrees
    int controlQubit = -1;
    int controlQubit2 = -1;
    int delay = 0;           // always 0 here
    int qubitIndex = 0;      // the target
    int timeslot = 0;        // counted from 0
    std::string type;        // the gate's name as the graph gives it
};

}  // namespace tessel
