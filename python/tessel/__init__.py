"""Tessel: build quantum circuits as igraph graphs and run them on Tessel backends.

    from tessel import Circuit, BasicSimulator
    c = Circuit(qubits=2, clbits=2)
    c.h(0).cnot(0, 1).measure([0, 1], [0, 1])
    print(c.run(BasicSimulator(), shots=1000).counts)

OpenQASM 2.0 comes in with from_qasm / load_qasm and goes out with
Circuit.to_qasm(); plot_counts and plot_probabilities draw a result.
docs/user-guide.md says what everything means.
"""

from tessel_backends import NMR, BasicSimulator, Result

from ._graph import capsule, execute
from .circuit import Circuit, Definition, Param
from .plotting import plot_counts, plot_probabilities
from .qasm import QasmError, from_qasm, load_qasm

__all__ = ["BasicSimulator", "Circuit", "Definition", "NMR", "Param", "QasmError", "Result", "capsule", "execute",
           "from_qasm", "load_qasm", "plot_counts", "plot_probabilities"]
