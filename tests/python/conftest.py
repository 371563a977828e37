"""Finds the built module, the tessel package and the test probe.

`make test` names the build folder in TESSEL_BUILD_DIR (and sets PYTHONPATH);
a bare `pytest` run falls back to ./build behind whatever is already on the path.
"""

import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("TESSEL_BUILD_DIR")

paths = [os.path.join(BUILD or os.path.join(ROOT, "build"), "python"), os.path.join(ROOT, "python"),
         os.path.join(BUILD or os.path.join(ROOT, "build"), "tests", "python")]
for path in paths:
    if path in sys.path:
        continue
    if BUILD:
        sys.path.insert(0, path)
    else:
        sys.path.append(path)


def pytest_configure(config):
    config.addinivalue_line("markers", "slow: waits out the real 20-second countdowns (left out of the sanitizer run)")


@pytest.fixture(scope="session")
def deeply_nested():
    """A one-qubit circuit whose X sits 30,000 definitions deep: deeper than
    a native stack could follow call by call."""
    from tessel import Circuit, Definition

    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(200_000)  # the builder walks callees recursively
    try:
        inner = Definition("d0", qubits=1)
        inner.x(0)
        for depth in range(1, 30_000):
            outer = Definition(f"d{depth}", qubits=1)
            outer.call(inner, [0])
            inner = outer
        circuit = Circuit(qubits=1)
        circuit.call(inner, [0])
        return circuit, circuit.to_graph()
    finally:
        sys.setrecursionlimit(limit)
