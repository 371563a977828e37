"""What OpenQASM 2 gate names mean here: the built-in U and CX, the gates of
qelib1.inc (built in, not read from a file), and the four gates of the
backends' table that qelib1 lacks, which the OpenQASM writer defines in the
file itself."""

from collections import namedtuple

from ..gate_table import GATES

# A gate name the importer knows. params: how many angles; qubits: how many
# operands; apply(builder, qubits, params, condition).
KnownGate = namedtuple("KnownGate", "params qubits apply")


def _method(name, params, qubits):
    return KnownGate(params, qubits, lambda b, q, p, condition: getattr(b, name)(*q, *p, condition=condition))


BUILT_IN = {"U": _method("u3", 3, 1), "CX": _method("cnot", 0, 2)}

QELIB1 = {
    **{name: _method(name, 3, 1) for name in ("u3", "u")},
    "u2": _method("u2", 2, 1),
    **{name: _method(name, 1, 1) for name in ("u1", "p", "rx", "ry", "rz")},
    # u0(gamma) waits gamma gate lengths on hardware: the identity here.
    "u0": KnownGate(1, 1, lambda b, q, p, condition: b.id(*q, condition=condition)),
    **{name: _method(name, 0, 1) for name in ("id", "x", "y", "z", "h", "s", "sdg", "t", "tdg", "sx", "sxdg")},
    **{name: _method(name, 0, 2) for name in ("cx", "cz", "cy", "swap", "ch", "csx")},
    **{name: _method(name, 1, 2) for name in ("crx", "cry", "crz", "cu1", "cp", "rxx", "rzz")},
    "cu3": _method("cu3", 3, 2),
    "cu": _method("cu", 4, 2),
    **{name: _method(name, 0, 3) for name in ("ccx", "cswap", "rccx")},
    **{name: _method(name, 0, 4) for name in ("rc3x", "c3x", "c3sqrtx")},
    "c4x": _method("c4x", 0, 5),
}

# Table gates without a qelib1 gate of their own (Z90 is S's matrix under
# another name): the writer defines each with a body of qelib1 gates that
# other tools can run, and the reader turns exactly this definition back into
# the table gate. Every body is the gate's exact matrix.
NATIVE_DEFINITIONS = {
    "X90": ("x90", "gate x90 a { h a; s a; h a; }"),
    "Y90": ("y90", "gate y90 a { sdg a; h a; s a; h a; s a; }"),
    "Z90": ("z90", "gate z90 a { s a; }"),
    "YCON": ("ycon", "gate ycon a, b { sdg a; cy a, b; }"),
}

NATIVE_BY_QASM_NAME = {qasm: (native, _method(native.lower(), 0, GATES[native][0]))
                       for native, (qasm, _) in NATIVE_DEFINITIONS.items()}

# Table gates that qelib1 names directly.
QASM_NAMES = {"I": "id", "H": "h", "X": "x", "Y": "y", "Z": "z", "S": "s", "Sd": "sdg", "T": "t", "Td": "tdg",
              "Rx": "rx", "Ry": "ry", "Rz": "rz", "P": "u1", "CNOT": "cx", "ZCON": "cz", "CCX": "ccx"}

KEYWORDS = {"OPENQASM", "include", "qreg", "creg", "gate", "opaque", "barrier", "if", "measure", "reset",
            "U", "CX", "pi", "sin", "cos", "tan", "exp", "ln", "sqrt"}
