#include "basic_simulator/parallel_run.h"

#include <pybind11/pybind11.h>

#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>
#include <future>
#include <utility>

#include "graph/circuit_builder.h"
#include "graph/graph_attributes.h"
#include "graph/qubit_groups.h"

namespace tessel {

namespace {

template <typename Array>
Array kronecker(const Array& high, const Array& low) {
    Array product = Array::of_size(high.size() * low.size());
    auto* out = product.data();
    for (size_t i = 0; i < high.size(); ++i) {
        for (size_t j = 0; j < low.size(); ++j) *out++ = high.data()[i] * low.data()[j];
    }
    return product;
}

template <typename Array>
Array one() {
    Array unit = Array::of_size(1);
    unit.data()[0] = 1.0;
    return unit;
}

}  // namespace

CircuitOutput combine_group_outputs(std::vector<CircuitOutput> outputs) {
    if (outputs.size() == 1) return std::move(outputs.front());
    CircuitOutput combined{one<ProbabilityVector>(), one<StateVector>()};
    bool every_state = true;
    for (const auto& output : outputs) {
        combined.probabilities = kronecker(combined.probabilities, output.probabilities);
        every_state = every_state && !output.states.empty();
        if (every_state) combined.states = kronecker(combined.states, output.states);
    }
    if (!every_state) combined.states = StateVector();
    return combined;
}

std::vector<CircuitTask> plan_group_tasks(const igraph_t* graph, const std::vector<igraph_integer_t>& order) {
    const QubitGroups groups = split_qubit_groups(graph);
    std::vector<CircuitTask> tasks;
    uint64_t total_qubits = 0;
    for (auto& list : group_vertex_lists(groups, order)) {
        const int qubits = count_vertices_of_type(groups.kinds, qubit_vertex, list);
        if (qubits <= 0) continue;
        const int clbits = count_vertices_of_type(groups.kinds, clbit_vertex, list);
        total_qubits += static_cast<uint64_t>(qubits);
        tasks.push_back(CircuitTask{std::move(list), qubits, clbits});
    }
    if (total_qubits > static_cast<uint64_t>(max_circuit_qubits)) {
        throw std::runtime_error("the groups have " + std::to_string(total_qubits) + " qubits together; at most " +
                                 std::to_string(max_circuit_qubits) + " can be simulated");
    }
    return tasks;
}

namespace {

// Below this much work (amplitudes times vertices, over all the tasks), the
// tasks run one after another on the calling thread: starting a thread for
// each costs tens of microseconds, more than such tasks take.
constexpr double small_work = double(1 << 17);

bool small_tasks(const std::vector<CircuitTask>& tasks) {
    double work = 0;
    for (const auto& task : tasks) work += std::ldexp(static_cast<double>(task.vertices.size()), task.qubits);
    return work <= small_work;
}

}  // namespace

CircuitOutput run_group_tasks(const std::vector<CircuitTask>& tasks, const GroupRunner& runner) {
    if (tasks.size() == 1 || small_tasks(tasks)) {
        // The calling thread as the one task thread: the lock released as a
        // task thread runs without it. Every task runs, as on threads, and
        // the first failure is carried out of that stretch, so that it is
        // released with the lock held.
        std::vector<CircuitOutput> outputs;
        outputs.reserve(tasks.size());
        std::exception_ptr failure;
        {
            pybind11::gil_scoped_release unlocked;
            for (const auto& task : tasks) {
                try {
                    outputs.push_back(runner(task.vertices, task.qubits, task.clbits));
                } catch (...) {
                    if (!failure) failure = std::current_exception();
                }
            }
        }
        if (failure) std::rethrow_exception(failure);
        return combine_group_outputs(std::move(outputs));
    }

    // A task takes the interpreter lock to read the graph, so this thread
    // never waits for one while it holds the lock. Reserved up front: a
    // future destroyed by a failed push_back would wait with the lock held.
    std::vector<std::future<CircuitOutput>> futures;
    futures.reserve(tasks.size());
    auto wait_for_all = [&futures] {
        pybind11::gil_scoped_release unlocked;
        for (auto& future : futures) future.wait();
    };

    try {
        for (const auto& task : tasks) {
            futures.push_back(std::async(std::launch::async,
                                         [&runner, &task] { return runner(task.vertices, task.qubits, task.clbits); }));
        }
    } catch (...) {
        wait_for_all();
        throw;
    }
    wait_for_all();

    // Back under the lock: the futures, and any Python error they carry, are
    // released by this thread while it holds it.
    std::vector<CircuitOutput> outputs;
    outputs.reserve(futures.size());
    for (auto& future : futures) outputs.push_back(future.get());
    return combine_group_outputs(std::move(outputs));
}

}  // namespace tessel
