"""Executors turn a task's "task_gates" object and qubit count into the
"execution" list of its result. An executor is any callable
``executor(task_gates, qubits) -> list of numbers``; it reports a failed task
by raising (TaskFailed or any other exception). It runs on a worker thread,
so a slow simulator does not block the server."""

DEFAULT_EXECUTION = (0.5, 0.0, 0.0, 0.5)


class TaskFailed(Exception):
    """The executor could not run the task; the message goes into the task's result."""


def fixed_executor(execution=DEFAULT_EXECUTION):
    """An executor that returns the same execution list for every task."""
    values = [float(value) for value in execution]

    def execute(task_gates, qubits):
        return list(values)

    return execute
