#include "basic_simulator/distributed_run.h"

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include "basic_simulator/mpi_ranks.h"
#include "binding/python_stdout.h"
#include "distributed/agreement.h"
#include "distributed/distributed_engine.h"
#include "graph/circuit_builder.h"
#include "graph/igraph_errors.h"
#include "model/circuit_text.h"

namespace py = pybind11;

namespace tessel {

namespace {

// A Python exception as every rank can raise it again: its class's name and
// its text.
std::optional<Failure> python_failure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (py::error_already_set& e) {
        Failure failure;
        failure.kind = Failure::other;
        failure.python_type = py::str(e.type().attr("__name__"));
        failure.message = py::str(e.value());
        return failure;
    } catch (...) {
        return std::nullopt;
    }
}

// Raises a failure as Python sees it: a Python exception as the builtin
// class of its name where there is one (RuntimeError naming it otherwise).
void raise_in_python(const Failure& failure) {
    if (failure.kind != Failure::other) raise_failure(failure);
    const py::object builtins = py::module_::import("builtins");
    if (!failure.python_type.empty() && py::hasattr(builtins, failure.python_type.c_str())) {
        const py::object type = builtins.attr(failure.python_type.c_str());
        if (PyExceptionClass_Check(type.ptr())) {
            PyErr_SetString(type.ptr(), failure.message.c_str());
            throw py::error_already_set();
        }
    }
    throw std::runtime_error(failure.python_type + ": " + failure.message);
}

}  // namespace

Result run_distributed(const igraph_t* graph, const CircuitTask& whole, const SimulatorOptions& o) {
    Communicator& ranks = distributed_ranks();
    const bool first = ranks.rank() == 0;
    DistributedSettings settings;
    settings.exchange_bytes = o.exchange_bytes;

    // Every rank reads the same graph; a failure on one (a parameter
    // function that raises there only, memory) reaches them all.
    std::optional<DistributedEngine> engine;
    run_in_agreement(
        ranks,
        [&] {
            install_igraph_error_handler();
            Circuit circuit = build_circuit(graph, whole.vertices, whole.qubits, whole.clbits);
            if (o.printing.circuit && first) write_line_to_python_stdout(circuit_to_text(circuit));
            engine.emplace(std::move(circuit), ranks, settings);
        },
        python_failure, raise_in_python);

    OutcomeRequest request;
    request.mqubits = o.mqubits;
    request.shots = static_cast<uint64_t>(o.shots);
    DistributedOutcome outcome;
    {
        py::gil_scoped_release unlocked;
        engine->run();
        outcome = engine->finish(request, o.gather_state);
    }
    if (o.printing.plan && first) write_line_to_python_stdout_or_warn(engine->plan().statistics(), "print_plan");

    // Counts drawn at random are drawn alike on every rank: from one seed.
    SimulatorOptions counting = o;
    if (o.sample && !o.seed) {
        uint64_t seed = first ? (static_cast<uint64_t>(std::random_device{}()) << 32 ^ std::random_device{}()) : 0;
        ranks.broadcast(0, &seed, sizeof seed);
        counting.seed = seed;
    }
    Result result;
    result.counts = counts_of(outcome.probabilities, counting);
    result.probabilities = std::move(outcome.probabilities);
    result.states = std::make_shared<StateVector>(std::move(outcome.final_state));
    return result;
}

}  // namespace tessel
