"""An independent reading of small OpenQASM 2.0 programs: statements split
on ';' and braces, gate definitions expanded as macros, every gate applied
as its textbook matrix (textbook_gates.py) to a numpy state, measurements
branching. It shares nothing with tessel's reader, its gate mapping or the
builder.

simulate(text) returns (probability vector, final state or None when the
program measures), with the file's qubits in declaration order and qubit 0
the most significant bit of an index.
"""

import math

import numpy as np

from textbook_gates import GATES

_NAMES = {"pi": math.pi, "sin": math.sin, "cos": math.cos, "tan": math.tan, "exp": math.exp, "ln": math.log,
          "sqrt": math.sqrt}


def _value(text, env):
    return float(eval(text.replace("^", "**"), {"__builtins__": {}}, {**_NAMES, **env}))  # test data only


def _split_top(text, separator=","):
    """Splits at separators outside parentheses."""
    parts, depth, current = [], 0, ""
    for ch in text:
        depth += ch == "("
        depth -= ch == ")"
        if ch == separator and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += ch
    return parts + [current] if current.strip() else parts


def _statements(text):
    text = "\n".join(line.split("//")[0] for line in text.splitlines())
    out, i = [], 0
    while i < len(text):
        brace, semi = text.find("{", i), text.find(";", i)
        if brace != -1 and (semi == -1 or brace < semi):
            close = text.index("}", brace)
            out.append((text[i:brace].strip(), text[brace + 1:close]))
            i = close + 1
        elif semi != -1:
            out.append((text[i:semi].strip(), None))
            i = semi + 1
        else:
            break
    return [(s, body) for s, body in out if s]


def _head(statement):
    """(name, parameter text or None, the rest) of `name(params) rest` or `name rest`."""
    paren = statement.find("(")
    if paren != -1 and " " not in statement[:paren].strip():
        depth, k = 0, paren
        while True:
            depth += {"(": 1, ")": -1}.get(statement[k], 0)
            if depth == 0:
                break
            k += 1
        return statement[:paren].strip(), statement[paren + 1:k], statement[k + 1:]
    name, rest = statement.split(None, 1)
    return name, None, rest


def _call(statement):
    """(name, parameter texts, argument texts) of a gate application."""
    name, params, args = _head(statement)
    params = [p.strip() for p in _split_top(params)] if params else []
    return name, params, [a.strip() for a in args.split(",")]


class _Program:
    def __init__(self, text):
        self.qregs, self.cregs, self.macros, self.ops = {}, {}, {}, []
        self.nq = self.nc = 0
        for statement, body in _statements(text):
            word = statement.split()[0]
            if word in ("OPENQASM", "include"):
                continue
            if word in ("qreg", "creg"):
                name, size = statement.split(None, 1)[1].replace("]", "").split("[")
                registers = self.qregs if word == "qreg" else self.cregs
                offset = self.nq if word == "qreg" else self.nc
                registers[name.strip()] = (offset, int(size))
                if word == "qreg":
                    self.nq += int(size)
                else:
                    self.nc += int(size)
            elif word == "gate":
                name, formal, qubits = _head(statement[len("gate"):].strip())
                formal = [f.strip() for f in (formal or "").split(",") if f.strip()]
                self.macros[name] = (formal, [q.strip() for q in qubits.split(",")], [s for s, _ in _statements(body)])
            elif statement.startswith("if"):
                condition, rest = statement[statement.index("(") + 1:].split(")", 1)
                register, value = condition.split("==")
                self._operation(rest.strip(), (register.strip(), int(value)))
            else:
                self._operation(statement, None)

    def _bits(self, argument, registers):
        if "[" in argument:
            name, index = argument.replace("]", "").split("[")
            offset, _ = registers[name.strip()]
            return [offset + int(index)], False
        offset, size = registers[argument]
        return list(range(offset, offset + size)), True

    def _operation(self, statement, condition):
        word = statement.split()[0]
        if word == "barrier":
            return
        if word == "measure":
            source, target = statement[len("measure"):].split("->")
            qubits, _ = self._bits(source.strip(), self.qregs)
            clbits, _ = self._bits(target.strip(), self.cregs)
            for q, c in zip(qubits, clbits):
                self.ops.append(("measure", q, c, condition))
            return
        name, params, args = _call(statement)
        values = [_value(p, {}) for p in params]
        resolved = [self._bits(a, self.qregs) for a in args]
        size = max((len(bits) for bits, whole in resolved if whole), default=1)
        for k in range(size):
            qubits = [bits[k] if whole else bits[0] for bits, whole in resolved]
            for gate, gate_qubits, gate_values in self._expand(name, qubits, values):
                self.ops.append(("gate", gate, gate_qubits, gate_values, condition))

    def _expand(self, name, qubits, values):
        if name in GATES:
            return [(name, qubits, values)]
        formal, names, body = self.macros[name]
        env = dict(zip(formal, values))
        where = dict(zip(names, qubits))
        out = []
        for statement in body:
            if statement.split()[0] == "barrier":
                continue
            inner, params, args = _call(statement)
            out += self._expand(inner, [where[a] for a in args], [_value(p, env) for p in params])
        return out


def _apply(state, matrix, qubits):
    k = len(qubits)
    tensor = matrix.reshape((2,) * (2 * k))
    state = np.tensordot(tensor, state, axes=(list(range(k, 2 * k)), qubits))
    return np.moveaxis(state, list(range(k)), qubits)


def simulate(text):
    program = _Program(text)
    n = program.nq
    start = np.zeros((2,) * n, dtype=complex)
    start[(0,) * n] = 1
    branches = [(start, [0] * program.nc)]
    measured = False
    for op in program.ops:
        condition = op[-1]
        if op[0] == "measure":
            measured = True
            _, q, c, _ = op
            split = []
            for state, bits in branches:
                for outcome in (0, 1):
                    kept = state.copy()
                    index = [slice(None)] * n
                    index[q] = 1 - outcome
                    kept[tuple(index)] = 0
                    if np.any(np.abs(kept) > 1e-15):
                        split.append((kept, bits[:c] + [outcome] + bits[c + 1:]))
            branches = split
            continue
        _, name, qubits, values, _ = op
        matrix = GATES[name][2](*values)
        for i, (state, bits) in enumerate(branches):
            if condition is not None:
                offset, size = program.cregs[condition[0]]
                value = sum(bits[offset + j] << j for j in range(size))  # c[0] least significant
                if value != condition[1]:
                    continue
            branches[i] = (_apply(state, matrix, qubits), bits)
    probabilities = sum(np.abs(state.reshape(-1)) ** 2 for state, _ in branches)
    return probabilities, None if measured else branches[0][0].reshape(-1)
