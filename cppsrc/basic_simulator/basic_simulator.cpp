#include "basic_simulator/basic_simulator.h"

#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "basic_simulator/distributed_run.h"
#include "basic_simulator/parallel_run.h"
#include "basic_simulator/simulator_options.h"
#include "binding/options.h"
#include "binding/python_stdout.h"
#include "graph/circuit_builder.h"
#include "graph/graph_attributes.h"
#include "graph/graph_capsule.h"
#include "graph/igraph_errors.h"
#include "graph/igraph_vectors.h"
#include "graph/qubit_groups.h"
#include "model/circuit_text.h"
#include "simulator/engine/state_engine.h"
#include "simulator/results/probabilities.h"
#include "simulator/results/sampling.h"
#include "simulator/state/state_memory.h"

namespace py = pybind11;

namespace {

// Whether the keys cover every qubit of a circuit of `qubits` qubits: the
// run then keeps the probability of every basis state.
bool selects_every_qubit(const std::set<int>& mqubits, uint64_t qubits) {
    return mqubits.empty() || mqubits.size() == qubits;
}

int graph_count(const igraph_t* graph, const char* name) {
    return tessel::truncate_to_int(tessel::get_graph_number(graph, name),
                                   std::string("graph attribute \"") + name + "\"");
}

// The circuits of one run. In parallel mode, one task per group that has
// qubit vertices. Otherwise, and in parallel mode when no group has any,
// one circuit over the whole graph: the groups one after another, over
// "qnum" qubits and "cnum" classical bits.
struct RunPlan {
    std::vector<tessel::CircuitTask> circuits;
    bool as_tasks = false;

    uint64_t qubits() const {
        uint64_t total = 0;
        for (const auto& circuit : circuits) total += static_cast<uint64_t>(circuit.qubits);
        return total;
    }
};

RunPlan plan_run(const igraph_t* graph, const std::vector<igraph_integer_t>& order, bool parallel) {
    RunPlan plan;
    if (parallel) {
        plan.circuits = tessel::plan_group_tasks(graph, order);
        plan.as_tasks = !plan.circuits.empty();
        if (plan.as_tasks) return plan;
    }
    tessel::CircuitTask whole;
    for (const auto& list : tessel::group_vertex_lists(tessel::split_qubit_groups(graph), order)) {
        whole.vertices.insert(whole.vertices.end(), list.begin(), list.end());
    }
    whole.qubits = graph_count(graph, "qnum");
    whole.clbits = graph_count(graph, "cnum");
    tessel::check_circuit_counts(whole.qubits, whole.clbits);
    plan.circuits.push_back(std::move(whole));
    return plan;
}

// Stage 1 of the memory guard: the simulation of every circuit of the plan.
// A single circuit makes its probability vector only to keep it.
void ensure_simulation_fits(const RunPlan& plan, bool keeps_probability_vector) {
    std::vector<uint64_t> group_qubits;
    for (const auto& circuit : plan.circuits) group_qubits.push_back(static_cast<uint64_t>(circuit.qubits));
    tessel::ensure_memory_for(tessel::simulation_peak(group_qubits, plan.as_tasks || keeps_probability_vector).total());
}

// Stage 2 of a run of groups: the outcome tables over their joined vector.
// Every pattern of the selected qubits bounds the number of keys without a
// pass over the vector; only when that bound does not fit are the entries
// counted. (A single circuit's engine guards its own tables.)
void ensure_outcomes_fit(const tessel::ProbabilityVector& probabilities, const tessel::SimulatorOptions& o) {
    const auto bytes = [&](bool count_entries) {
        const auto keys = tessel::outcome_keys(probabilities.data(), probabilities.size(), o.mqubits, count_entries);
        return tessel::outcome_peak(keys.count, keys.width, keys.summed, static_cast<uint64_t>(o.shots)).total();
    };
    if (tessel::fits_in_memory(bytes(false))) return;
    tessel::ensure_memory_for(bytes(true));
}

}  // namespace

tessel::RunOutcome BasicSimulator::run_circuit(const igraph_t* graph, const std::vector<igraph_integer_t>& vertices,
                                               int qubit_count, int clbit_count, const Printing& printing,
                                               const tessel::OutcomeRequest& wanted) {
    tessel::Circuit circuit;
    {
        py::gil_scoped_acquire locked;
        tessel::install_igraph_error_handler();
        circuit = tessel::build_circuit(graph, vertices, qubit_count, clbit_count);
        if (printing.circuit) tessel::write_line_to_python_stdout(tessel::circuit_to_text(circuit));
    }
    tessel::StateEngine engine(std::move(circuit));
    engine.run();
    if (printing.plan) {
        py::gil_scoped_acquire locked;
        tessel::write_line_to_python_stdout_or_warn(engine.plan().statistics(), "print_plan");
    }
    return engine.finish(wanted);
}

// Every option is converted and checked, and the run's memory with it,
// before any circuit is built, printed or simulated.
Result BasicSimulator::execute(py::capsule capsule, py::dict options) {
    tessel::install_igraph_error_handler();
    Result result;
    const tessel::GraphCopy copy(capsule);
    const igraph_t* graph = copy.get();
    const auto order = tessel::topological_order(graph);
    const tessel::SimulatorOptions o = tessel::read_simulator_options(options);
    if (o.distributed) {
        const RunPlan whole = plan_run(graph, order, false);
        tessel::check_qubit_selection("mqubits", o.mqubits, whole.qubits());
        return tessel::run_distributed(graph, whole.circuits.front(), o);
    }
    const RunPlan plan = plan_run(graph, order, o.parallel);
    tessel::check_qubit_selection("mqubits", o.mqubits, plan.qubits());
    const bool keeps_probability_vector = selects_every_qubit(o.mqubits, plan.qubits());
    // This thread's workers and thread-local storage before the guard looks
    // and before anything large is allocated: it runs the engine or joins
    // the groups' vectors, and counts.
    tessel::prepare_engine_threads(static_cast<int>(plan.qubits()));
    ensure_simulation_fits(plan, keeps_probability_vector);

    const Printing printing = o.printing;
    if (plan.as_tasks) {
        // Each group leaves its probability vector and state; their products
        // are the run's.
        const tessel::OutcomeRequest per_group{false, {}, 0, true};
        tessel::CircuitOutput output = tessel::run_group_tasks(
            plan.circuits, [graph, &printing, &per_group](const std::vector<igraph_integer_t>& vertices, int qubits,
                                                          int clbits) {
                tessel::RunOutcome outcome = run_circuit(graph, vertices, qubits, clbits, printing, per_group);
                return tessel::CircuitOutput{std::move(outcome.probability_vector), std::move(outcome.final_state)};
            });
        ensure_outcomes_fit(output.probabilities, o);
        {
            py::gil_scoped_release unlocked;
            result.probabilities = tessel::make_probabilities(output.probabilities.data(),
                                                              output.probabilities.size(), o.mqubits);
            result.counts = tessel::counts_of(result.probabilities, o);
        }
        result.states = std::make_shared<tessel::StateVector>(std::move(output.states));
        if (keeps_probability_vector) {
            result.probability_vector = std::make_shared<tessel::ProbabilityVector>(std::move(output.probabilities));
        }
        return result;
    }

    // As a group task does: the lock only while the graph is read and the
    // circuit printed, so other Python threads run beside the engine.
    const auto& whole = plan.circuits.front();
    const tessel::OutcomeRequest wanted{true, o.mqubits, static_cast<uint64_t>(o.shots), keeps_probability_vector};
    tessel::RunOutcome outcome;
    {
        py::gil_scoped_release unlocked;
        outcome = run_circuit(graph, whole.vertices, whole.qubits, whole.clbits, printing, wanted);
        result.counts = tessel::counts_of(outcome.probabilities, o);
    }
    result.probabilities = std::move(outcome.probabilities);
    result.states = std::make_shared<tessel::StateVector>(std::move(outcome.final_state));
    if (keeps_probability_vector) {
        result.probability_vector = std::make_shared<tessel::ProbabilityVector>(std::move(outcome.probability_vector));
    }
    return result;
}
