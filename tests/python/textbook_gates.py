"""Textbook matrices of the OpenQASM 2 gate names, written from their
definitions (not from the builder's decompositions). A k-qubit matrix is
indexed with its first operand as the most significant bit; controls come
first."""

import cmath
import math

import numpy as np

I2 = np.eye(2)
X = np.array([[0, 1], [1, 0]], dtype=complex)
Y = np.array([[0, -1j], [1j, 0]])
Z = np.diag([1, -1]).astype(complex)
H = np.array([[1, 1], [1, -1]]) / math.sqrt(2)
SX = 0.5 * np.array([[1 + 1j, 1 - 1j], [1 - 1j, 1 + 1j]])


def phase(lam):
    return np.diag([1, cmath.exp(1j * lam)])


def u3(theta, phi, lam):
    c, s = math.cos(theta / 2), math.sin(theta / 2)
    return np.array([[c, -cmath.exp(1j * lam) * s], [cmath.exp(1j * phi) * s, cmath.exp(1j * (phi + lam)) * c]])


def rx(theta):
    return math.cos(theta / 2) * I2 - 1j * math.sin(theta / 2) * X


def ry(theta):
    return math.cos(theta / 2) * I2 - 1j * math.sin(theta / 2) * Y


def rz(theta):
    return math.cos(theta / 2) * I2 - 1j * math.sin(theta / 2) * Z


def controlled(matrix, controls=1):
    """The matrix on the last operand where every control is 1."""
    size = 2 ** controls * matrix.shape[0]
    full = np.eye(size, dtype=complex)
    full[-matrix.shape[0]:, -matrix.shape[0]:] = matrix
    return full


def pauli_rotation(pauli, theta):
    return math.cos(theta / 2) * np.eye(4) - 1j * math.sin(theta / 2) * np.kron(pauli, pauli)


SWAP = np.eye(4)[[0, 2, 1, 3]].astype(complex)


def embed(matrix, operands, count):
    """A matrix on some of `count` qubits (qubit 0 most significant) as a full matrix."""
    k = len(operands)
    full = np.zeros((2 ** count, 2 ** count), dtype=complex)
    for column in range(2 ** count):
        bits = [(column >> (count - 1 - q)) & 1 for q in range(count)]
        inner = sum(bits[q] << (k - 1 - j) for j, q in enumerate(operands))
        for out in range(2 ** k):
            new = list(bits)
            for j, q in enumerate(operands):
                new[q] = (out >> (k - 1 - j)) & 1
            full[sum(b << (count - 1 - q) for q, b in enumerate(new)), column] += matrix[out, inner]
    return full


def product(count, steps):
    """The matrix of (matrix, operands) steps applied in order."""
    total = np.eye(2 ** count, dtype=complex)
    for matrix, operands in steps:
        total = embed(matrix, operands, count) @ total
    return total


def _rccx():
    # Toffoli up to relative phases, as qelib1 writes it (u2(0, pi) is H, u1(pi/4) is T).
    t, td, cx = phase(math.pi / 4), phase(-math.pi / 4), controlled(X)
    return product(3, [(H, [2]), (t, [2]), (cx, [1, 2]), (td, [2]), (cx, [0, 2]), (t, [2]), (cx, [1, 2]),
                       (td, [2]), (H, [2])])


def _rc3x():
    t, td, cx = phase(math.pi / 4), phase(-math.pi / 4), controlled(X)
    return product(4, [(H, [3]), (t, [3]), (cx, [2, 3]), (td, [3]), (H, [3]), (cx, [0, 3]), (t, [3]),
                       (cx, [1, 3]), (td, [3]), (cx, [0, 3]), (t, [3]), (cx, [1, 3]), (td, [3]), (H, [3]),
                       (t, [3]), (cx, [2, 3]), (td, [3]), (H, [3])])


# name: (number of parameters, number of qubits, matrix of the parameters)
GATES = {
    "id": (0, 1, lambda: I2), "u0": (1, 1, lambda g: I2),
    "x": (0, 1, lambda: X), "y": (0, 1, lambda: Y), "z": (0, 1, lambda: Z), "h": (0, 1, lambda: H),
    "s": (0, 1, lambda: phase(math.pi / 2)), "sdg": (0, 1, lambda: phase(-math.pi / 2)),
    "t": (0, 1, lambda: phase(math.pi / 4)), "tdg": (0, 1, lambda: phase(-math.pi / 4)),
    "sx": (0, 1, lambda: SX), "sxdg": (0, 1, lambda: SX.conj().T),
    "rx": (1, 1, rx), "ry": (1, 1, ry), "rz": (1, 1, rz), "p": (1, 1, phase), "u1": (1, 1, phase),
    "u2": (2, 1, lambda phi, lam: u3(math.pi / 2, phi, lam)), "u3": (3, 1, u3), "u": (3, 1, u3), "U": (3, 1, u3),
    "cx": (0, 2, lambda: controlled(X)), "CX": (0, 2, lambda: controlled(X)),
    "cy": (0, 2, lambda: controlled(Y)), "cz": (0, 2, lambda: controlled(Z)),
    "ch": (0, 2, lambda: controlled(H)), "csx": (0, 2, lambda: controlled(SX)), "swap": (0, 2, lambda: SWAP),
    "crx": (1, 2, lambda t: controlled(rx(t))), "cry": (1, 2, lambda t: controlled(ry(t))),
    "crz": (1, 2, lambda t: controlled(rz(t))),
    "cp": (1, 2, lambda lam: controlled(phase(lam))), "cu1": (1, 2, lambda lam: controlled(phase(lam))),
    "cu3": (3, 2, lambda t, f, lam: controlled(u3(t, f, lam))),
    "cu": (4, 2, lambda t, f, lam, g: controlled(cmath.exp(1j * g) * u3(t, f, lam))),
    "rxx": (1, 2, lambda t: pauli_rotation(X, t)), "ryy": (1, 2, lambda t: pauli_rotation(Y, t)),
    "rzz": (1, 2, lambda t: pauli_rotation(Z, t)),
    "ccx": (0, 3, lambda: controlled(X, 2)), "ccz": (0, 3, lambda: controlled(Z, 2)),
    "cswap": (0, 3, lambda: controlled(SWAP)), "rccx": (0, 3, _rccx),
    "c3x": (0, 4, lambda: controlled(X, 3)), "c3sqrtx": (0, 4, lambda: controlled(SX, 3)), "rc3x": (0, 4, _rc3x),
    "c4x": (0, 5, lambda: controlled(X, 4)),
}


def matrix(name, params=()):
    return GATES[name][2](*params)


def equal_up_to_phase(a, b, tolerance):
    """a == e^(i phi) b for some phi, entry by entry within the tolerance."""
    k = np.unravel_index(np.argmax(np.abs(b)), b.shape)
    factor = a[k] / b[k]
    return abs(abs(factor) - 1) <= tolerance and np.allclose(a, factor * b, rtol=0, atol=tolerance)
