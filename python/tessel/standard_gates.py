"""The gate names of mainstream quantum programming (OpenQASM's qelib1 and
more), each applied as an exact product of the backends' own gates.

Matrices below act on (|0>, |1>) of the target, or on |c t> with the control
c first; c = cos(theta/2), s = sin(theta/2). "Exact" means equal to the
textbook matrix in exact arithmetic, global phase included, unless a method
says "up to a global phase". Angles are in radians; in a definition body they
may be Params.
"""

import math
import numbers

from .params import added, halved, negated, subtracted


def _is_zero(value):
    return isinstance(value, numbers.Real) and not isinstance(value, bool) and value == 0


class StandardGates:
    """Mixed into circuits and definition bodies; every method returns the
    builder, and a `condition` covers every gate the method applies."""

    # One qubit.

    def id(self, qubit, condition=None):
        """Identity (OpenQASM's id): the I gate."""
        return self.i(qubit, condition)

    def sdg(self, qubit, condition=None):
        """S dagger, [[1, 0], [0, -i]]: the Sd gate."""
        return self.sd(qubit, condition)

    def tdg(self, qubit, condition=None):
        """T dagger, [[1, 0], [0, e^(-i pi/4)]]: the Td gate."""
        return self.td(qubit, condition)

    def sx(self, qubit, condition=None):
        """Square root of X, 1/2 [[1+i, 1-i], [1-i, 1+i]]: the X90 gate."""
        return self.x90(qubit, condition)

    def sxdg(self, qubit, condition=None):
        """Inverse square root of X, 1/2 [[1-i, 1+i], [1+i, 1-i]]: X90 then X."""
        return self.x90(qubit, condition).x(qubit, condition)

    def u1(self, qubit, lam, condition=None):
        """Phase [[1, 0], [0, e^(i lam)]]: the P gate."""
        return self.p(qubit, lam, condition)

    def u3(self, qubit, theta, phi, lam, condition=None):
        """[[c, -e^(i lam) s], [e^(i phi) s, e^(i(phi+lam)) c]]: P(lam), Ry(theta), P(phi).

        A factor whose angle is the number 0 is the identity and is left out.
        """
        applied = False
        for gate, angle in ((self.p, lam), (self.ry, theta), (self.p, phi)):
            if not _is_zero(angle):
                gate(qubit, angle, condition)
                applied = True
        if not applied:
            self._check_operands([qubit], condition)
        return self

    u = u3

    def u2(self, qubit, phi, lam, condition=None):
        """u3(pi/2, phi, lam) = 1/sqrt(2) [[1, -e^(i lam)], [e^(i phi), e^(i(phi+lam))]]."""
        return self.u3(qubit, math.pi / 2, phi, lam, condition)

    # Two qubits.

    def cy(self, control, target, condition=None):
        """Controlled Y: Y = [[0, -i], [i, 0]] on the target where the control is 1.

        YCON (the real [[0, -1], [1, 0]] controlled, which is -i Y), then S on
        the control to restore the factor i.
        """
        return self.ycon(control, target, condition).s(control, condition)

    def ch(self, control, target, condition=None):
        """Controlled H: Ry(-pi/4) on the target, ZCON, Ry(pi/4) (H = Ry(pi/4) Z Ry(-pi/4))."""
        return self.ry(target, -math.pi / 4, condition).zcon(control, target, condition).ry(target, math.pi / 4,
                                                                                                condition)

    def swap(self, qubit1, qubit2, condition=None):
        """Exchanges two qubits: three CNOTs."""
        return self.cnot(qubit1, qubit2, condition).cnot(qubit2, qubit1, condition).cnot(qubit1, qubit2, condition)

    def crx(self, control, target, theta, condition=None):
        """Controlled Rx(theta) = [[c, -i s], [-i s, c]]: S on the target, controlled Ry(theta), Sd
        (Rx = Sd Ry S)."""
        self.s(target, condition)
        self.cry(control, target, theta, condition)
        return self.sd(target, condition)

    def cry(self, control, target, theta, condition=None):
        """Controlled Ry(theta) = [[c, -s], [s, c]]: Ry(theta/2), CNOT, Ry(-theta/2), CNOT."""
        half = halved(theta)
        return self.ry(target, half, condition).cnot(control, target, condition) \
            .ry(target, negated(half), condition).cnot(control, target, condition)

    def crz(self, control, target, theta, condition=None):
        """Controlled Rz(theta) = [[e^(-i theta/2), 0], [0, e^(i theta/2)]]: Rz(theta/2), CNOT,
        Rz(-theta/2), CNOT."""
        half = halved(theta)
        return self.rz(target, half, condition).cnot(control, target, condition) \
            .rz(target, negated(half), condition).cnot(control, target, condition)

    def cp(self, control, target, lam, condition=None):
        """Controlled phase, diag(1, 1, 1, e^(i lam)): P(lam/2) on the control, CNOT,
        P(-lam/2) on the target, CNOT, P(lam/2) on the target."""
        half = halved(lam)
        return self.p(control, half, condition).cnot(control, target, condition) \
            .p(target, negated(half), condition).cnot(control, target, condition).p(target, half, condition)

    cu1 = cp

    def cu3(self, control, target, theta, phi, lam, condition=None):
        """Controlled u3(theta, phi, lam) (the matrix of `u3` where the control is 1)."""
        total = added(lam, phi)
        self._phase(control, halved(total), condition)
        self._phase(target, halved(subtracted(lam, phi)), condition)
        self.cnot(control, target, condition)
        self._phase(target, negated(halved(total)), condition)
        self.ry(target, negated(halved(theta)), condition)
        self.cnot(control, target, condition)
        self.ry(target, halved(theta), condition)
        return self._phase(target, phi, condition)

    def cu(self, control, target, theta, phi, lam, gamma, condition=None):
        """Controlled e^(i gamma) u3(theta, phi, lam): P(gamma) on the control, then cu3."""
        self._phase(control, gamma, condition)
        return self.cu3(control, target, theta, phi, lam, condition)

    def csx(self, control, target, condition=None):
        """Controlled square root of X: H, controlled phase pi/2, H on the target."""
        return self.h(target, condition).cp(control, target, math.pi / 2, condition).h(target, condition)

    def rzz(self, qubit1, qubit2, theta, condition=None):
        """exp(-i theta/2 Z(x)Z) = diag(e^(-i theta/2), e^(i theta/2), e^(i theta/2), e^(-i theta/2)):
        CNOT, Rz(theta) on the second qubit, CNOT."""
        return self.cnot(qubit1, qubit2, condition).rz(qubit2, theta, condition).cnot(qubit1, qubit2, condition)

    def rxx(self, qubit1, qubit2, theta, condition=None):
        """exp(-i theta/2 X(x)X) = c I - i s X(x)X: rzz between H on both qubits."""
        self.h(qubit1, condition).h(qubit2, condition)
        self.rzz(qubit1, qubit2, theta, condition)
        return self.h(qubit1, condition).h(qubit2, condition)

    def ryy(self, qubit1, qubit2, theta, condition=None):
        """exp(-i theta/2 Y(x)Y) = c I - i s Y(x)Y: rzz between X90 on both qubits and
        its inverse (X90 then X)."""
        self.x90(qubit1, condition).x90(qubit2, condition)
        self.rzz(qubit1, qubit2, theta, condition)
        return self.sxdg(qubit1, condition).sxdg(qubit2, condition)

    # Three and more qubits.

    def ccz(self, control1, control2, target, condition=None):
        """Doubly controlled Z, diag(1, ..., 1, -1): CCX between H on the target."""
        return self.h(target, condition).ccx(control1, control2, target, condition).h(target, condition)

    def cswap(self, control, qubit1, qubit2, condition=None):
        """Controlled swap (Fredkin): CNOT, CCX, CNOT."""
        return self.cnot(qubit2, qubit1, condition).ccx(control, qubit1, qubit2, condition) \
            .cnot(qubit2, qubit1, condition)

    def rccx(self, control1, control2, target, condition=None):
        """Toffoli up to relative phases (qelib1's rccx, the same matrix): H, T and Td around CNOTs."""
        a, b, c = control1, control2, target
        return self._steps([("h", c), ("t", c), ("cnot", b, c), ("td", c), ("cnot", a, c), ("t", c),
                            ("cnot", b, c), ("td", c), ("h", c)], condition)

    def rc3x(self, control1, control2, control3, target, condition=None):
        """Triply controlled X up to relative phases (qelib1's rc3x, the same matrix)."""
        return self._steps(_rc3x_steps(control1, control2, control3, target), condition)

    def c3x(self, control1, control2, control3, target, condition=None):
        """Triply controlled X."""
        return self._triply_controlled(control1, control2, control3, target, math.pi / 4, condition)

    def c3sqrtx(self, control1, control2, control3, target, condition=None):
        """Triply controlled square root of X (1/2 [[1+i, 1-i], [1-i, 1+i]]).

        The body that qelib1.inc writes for c3sqrtx gives the inverse root;
        this is the gate its name and Qiskit's reading of it say.
        """
        return self._triply_controlled(control1, control2, control3, target, -math.pi / 8, condition)

    def c4x(self, control1, control2, control3, control4, target, condition=None):
        """Four times controlled X."""
        c1, c2, c3, c4 = control1, control2, control3, control4
        self.h(target, condition).cp(c4, target, -math.pi / 2, condition).h(target, condition)
        self.rc3x(c1, c2, c3, c4, condition)
        self.h(target, condition).cp(c4, target, math.pi / 2, condition).h(target, condition)
        inverse = {"t": "td", "td": "t"}
        self._steps([(inverse.get(name, name), *qubits) for name, *qubits in reversed(_rc3x_steps(c1, c2, c3, c4))],
                    condition)
        # The inverse root of X, controlled three times (see c3sqrtx).
        return self._triply_controlled(c1, c2, c3, target, math.pi / 8, condition)

    # Pieces of the above.

    def _phase(self, qubit, angle, condition):
        """P(angle), left out when the angle is the number 0 (P(0) is the identity)."""
        if _is_zero(angle):
            return self
        return self.p(qubit, angle, condition)

    def _steps(self, steps, condition):
        for name, *qubits in steps:
            getattr(self, name)(*qubits, condition=condition)
        return self

    def _triply_controlled(self, c1, c2, c3, target, angle, condition):
        """qelib1's c3x pattern: controlled phases of -angle, angle, ... on the
        target between H, with CNOTs among the controls. pi/4 gives X;
        -pi/8 the square root of X."""
        steps = [(c1, -1), "ab", (c2, 1), "ab", (c2, -1), "bc", (c3, 1), "ac", (c3, -1), "bc", (c3, 1), "ac",
                 (c3, -1)]
        pairs = {"ab": (c1, c2), "bc": (c2, c3), "ac": (c1, c3)}
        for step in steps:
            if isinstance(step, str):
                self.cnot(*pairs[step], condition)
            else:
                control, sign = step
                self.h(target, condition).cp(control, target, sign * angle, condition).h(target, condition)
        return self


def _rc3x_steps(a, b, c, d):
    return [("h", d), ("t", d), ("cnot", c, d), ("td", d), ("h", d),
            ("cnot", a, d), ("t", d), ("cnot", b, d), ("td", d), ("cnot", a, d), ("t", d), ("cnot", b, d), ("td", d),
            ("h", d), ("t", d), ("cnot", c, d), ("td", d), ("h", d)]
