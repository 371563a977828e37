"""Arithmetic over a definition's call values, kept as a small expression tree.

A definition body's gate parameter is a Python function of the call's values.
When it is built from an expression (by the OpenQASM importer, or by a
standard gate that halves or negates a parameter), the expression is kept
beside the function, so that the circuit can be written back as OpenQASM and
read in again to the same bits.
"""

import math
from dataclasses import dataclass

# The functions that OpenQASM 2 expressions may call.
FUNCTIONS = {"sin": math.sin, "cos": math.cos, "tan": math.tan, "exp": math.exp, "ln": math.log, "sqrt": math.sqrt}

# Where a parameter function keeps the expression it was built from.
EXPRESSION_ATTRIBUTE = "_tessel_expression"


@dataclass(frozen=True)
class Const:
    value: float


@dataclass(frozen=True)
class Pi:
    pass


@dataclass(frozen=True)
class Ref:
    """The call's value at an index."""
    index: int


@dataclass(frozen=True)
class Neg:
    operand: object


@dataclass(frozen=True)
class Binary:
    op: str  # + - * / ^
    left: object
    right: object


@dataclass(frozen=True)
class Call:
    function: str  # a key of FUNCTIONS
    argument: object


def _power(base, exponent):
    value = base ** exponent
    if isinstance(value, complex):
        raise ValueError(f"{base!r} ^ {exponent!r} is not a real number")
    return value


_BINARY = {
    "+": lambda a, b: a + b,
    "-": lambda a, b: a - b,
    "*": lambda a, b: a * b,
    "/": lambda a, b: a / b,
    "^": _power,
}


def compile_expression(node):
    """A function of the list of call values that computes the expression."""
    if isinstance(node, Const):
        value = node.value
        return lambda values: value
    if isinstance(node, Pi):
        return lambda values: math.pi
    if isinstance(node, Ref):
        index = node.index
        return lambda values: values[index]
    if isinstance(node, Neg):
        operand = compile_expression(node.operand)
        return lambda values: -operand(values)
    if isinstance(node, Binary):
        apply, left, right = _BINARY[node.op], compile_expression(node.left), compile_expression(node.right)
        return lambda values: apply(left(values), right(values))
    if isinstance(node, Call):
        function, argument = FUNCTIONS[node.function], compile_expression(node.argument)
        return lambda values: function(argument(values))
    raise TypeError(f"not an expression: {node!r}")


def evaluate(node, values=()):
    return compile_expression(node)(values)


def references(node):
    """The indices of the call values that the expression reads."""
    if isinstance(node, Ref):
        return {node.index}
    if isinstance(node, Neg):
        return references(node.operand)
    if isinstance(node, Binary):
        return references(node.left) | references(node.right)
    if isinstance(node, Call):
        return references(node.argument)
    return set()


def format_number(value):
    """An OpenQASM real that reads back as exactly this float."""
    if not math.isfinite(value):
        raise ValueError(f"{value!r} cannot be written in OpenQASM")
    text = repr(float(value))
    mantissa, e, exponent = text.partition("e")
    if "." not in mantissa:  # 1e-05: OpenQASM wants a point in a real
        mantissa += ".0"
    return mantissa + e + exponent


def render(node, names):
    """OpenQASM text of the expression; `names` name the call values."""
    if isinstance(node, Const):
        return format_number(node.value)
    if isinstance(node, Pi):
        return "pi"
    if isinstance(node, Ref):
        return names[node.index]
    if isinstance(node, Neg):
        return "-" + _operand(node.operand, names)
    if isinstance(node, Binary):
        return f"{_operand(node.left, names)} {node.op} {_operand(node.right, names)}"
    if isinstance(node, Call):
        return f"{node.function}({render(node.argument, names)})"
    raise TypeError(f"not an expression: {node!r}")


def _operand(node, names):
    # Every compound operand in parentheses, and negative numbers too: the
    # text then reads back as this very tree, whatever the precedences.
    text = render(node, names)
    atomic = isinstance(node, (Pi, Ref, Call)) or (isinstance(node, Const) and not text.startswith("-"))
    return text if atomic else f"({text})"
