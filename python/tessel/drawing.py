"""A text diagram of a circuit: one wire per qubit, time running left to right.

    q0: ─H──●──M→c0─────────
            │
    q1: ────X──M→c1─────────

    q2: ───────────────X────
                     c1==1

(c.h(0).cnot(0, 1).measure(0, 0).measure(1, 1).x(2, condition=(1, "==", 1))
on three qubits.) Multi-qubit gates join their qubits with a vertical line:
● marks a control; a call shows the definition's name with the position of
each qubit in the call.

Gates sit as early as their qubits allow; a conditional gate gets a column
of its own, with its condition written under the wires.
"""

from ._graph import COMPARISONS
from ._program import read_program
from .gate_table import GATES, MEASURE

# A table gate on more than one qubit controls its last qubit from the
# others; its target shows this mark, or the gate's name where none is set.
_TARGET_MARKS = {"CNOT": "X", "ZCON": "Z", "CCX": "X"}
_COMPARISON_TEXT = {code: text for text, code in COMPARISONS.items()}


def draw(circuit):
    count = circuit.num_qubits
    if count == 0:
        return "(no qubits)"
    columns = _place(read_program(circuit).operations, count)
    return "\n".join(line.rstrip() for line in _render(columns, count))


class _Column:
    def __init__(self):
        self.labels = {}  # qubit: label
        self.spans = []  # (lowest, highest) qubit joined by a vertical line
        self.condition = None

    def width(self):
        return max([len(label) for label in self.labels.values()] + [len(self.condition or ""), 1])


def _place(operations, count):
    columns, next_free = [], [0] * count
    for op in operations:
        labels = _labels(op)
        span = (min(op.qubits), max(op.qubits)) if len(op.qubits) > 1 and op.name != MEASURE else None
        rows = range(span[0], span[1] + 1) if span else list(labels)
        condition = _condition_text(op.condition)
        if condition:  # a column of its own, after everything before it
            rows = range(count)
        at = max((next_free[r] for r in rows), default=0)
        while len(columns) <= at:
            columns.append(_Column())
        column = columns[at]
        column.labels.update(labels)
        if span:
            column.spans.append(span)
        column.condition = condition
        for r in rows:
            next_free[r] = at + 1
    return columns


def _labels(op):
    if op.name == MEASURE:
        return {q: f"M→c{c}" for q, c in zip(op.qubits, op.clbits)}
    values = f"({','.join(_number(v) for v in op.params)})" if op.params else ""
    if op.call:
        if len(op.qubits) == 1:
            return {op.qubits[0]: op.name + values}
        return {q: f"{op.name}[{k}]" + (values if k == 0 else "") for k, q in enumerate(op.qubits)}
    if op.name in GATES and GATES[op.name][0] > 1 and len(op.qubits) > 1:
        *controls, target = op.qubits
        return {**{c: "●" for c in controls}, target: _TARGET_MARKS.get(op.name, op.name)}
    return {q: op.name + values for q in op.qubits}


def _number(value):
    return f"{value:.4g}"


def _condition_text(condition):
    if condition is None:
        return None
    bits, comparison, constant = condition
    register = f"c{bits[0]}" if len(bits) == 1 else f"c[{','.join(str(b) for b in bits)}]"
    return f"{register}{_COMPARISON_TEXT.get(comparison, '?')}{constant}"


def _render(columns, count):
    widths = [column.width() for column in columns]
    prefixes = [f"q{q}: " for q in range(count)]
    indent = max(len(p) for p in prefixes)
    lines = []
    for q in range(count):
        wire, between = prefixes[q].ljust(indent), " " * indent
        for column, width in zip(columns, widths):
            middle = 1 + (width - 1) // 2  # where a vertical line meets the cell
            label = column.labels.get(q)
            crossing = any(lo < q < hi for lo, hi in column.spans)
            if label is not None:
                wire += "─" + label.center(width, "─") + "─"
            elif crossing:
                wire += "─" * middle + "┼" + "─" * (width + 1 - middle)
            else:
                wire += "─" * (width + 2)
            joined = any(lo <= q < hi for lo, hi in column.spans)
            between += (" " * middle + "│" + " " * (width + 1 - middle)) if joined else " " * (width + 2)
        lines.append(wire + "─")
        if q < count - 1:
            lines.append(between)
    if any(column.condition for column in columns):
        lines.append(" " * indent + "".join((column.condition or "").center(width + 2)
                                            for column, width in zip(columns, widths)))
    return lines
