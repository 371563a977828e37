"""The gates the backends know by name (the simulator's table), and what each takes.

The package's one copy of the table: the builder, the drawing, the OpenQASM
library and the local task server's simulator read it from here, and the
tests check it against the simulator's own catalogue."""

# name: (number of qubits, takes an angle)
GATES = {
    "I": (1, False), "H": (1, False), "X": (1, False), "Y": (1, False), "Z": (1, False),
    "X90": (1, False), "Y90": (1, False), "Z90": (1, False),
    "Rx": (1, True), "Ry": (1, True), "Rz": (1, True), "P": (1, True),
    "S": (1, False), "Sd": (1, False), "T": (1, False), "Td": (1, False),
    "CNOT": (2, False), "YCON": (2, False), "ZCON": (2, False), "CCX": (3, False),
}

MEASURE = "MEASURE"
ROTATIONS = frozenset(name for name, (_, angle) in GATES.items() if angle)
FIXED = frozenset(name for name, (_, angle) in GATES.items() if not angle) | {MEASURE}


def check_parameter_count(name, count):
    """ValueError when a table gate is given the wrong number of parameters."""
    if name in ROTATIONS and count != 1:
        raise ValueError(f"{name} takes exactly one angle, but is given {count} parameters")
    if name in FIXED and count:
        raise ValueError(f"{name} takes no parameters, but is given {count}")
