"""Parameters of definition bodies: values computed from a call's values.

A `Param` is what the backends run: a Python function and the indices of the
call values it takes (-1 alone: all of them as one list). The standard gates
compute angles from angles (half of one, the sum of two); `negated`,
`halved`, `added` and `subtracted` do that for numbers and Params alike.
"""

import numbers

from .expressions import EXPRESSION_ATTRIBUTE, Binary, Const, Neg, Ref, compile_expression


class Param:
    """A value of a definition body's gate, computed from its call's values.

    `expression`, when given, is the expression tree (tessel.expressions) that
    the function computes; the function is marked with it so that the body can
    be written as OpenQASM.
    """

    def __init__(self, function, indices, expression=None):
        self.function = function
        self.indices = list(indices)
        self.expression = expression
        if expression is not None:
            setattr(function, EXPRESSION_ATTRIBUTE, expression)

    def evaluate(self, values):
        """The value for a call with these values."""
        if self.indices == [-1]:
            return self.function(list(values))
        return self.function(*[values[i] for i in self.indices])


def value_param(index):
    """The call's value at an index, as it is."""
    return Param(lambda value: value, [index], Ref(index))


def expression_param(node):
    """A Param that computes an expression tree over the call's values."""
    if isinstance(node, Ref):
        return value_param(node.index)
    return Param(compile_expression(node), [-1], node)


def constant_function(value):
    """A body gate's fixed number, as the backends take it: a function of no values."""
    function = lambda: value  # noqa: E731
    setattr(function, EXPRESSION_ATTRIBUTE, Const(value))
    return function


def _combine(compute, build, *values):
    if not any(isinstance(v, Param) for v in values):
        return compute(*values)
    nodes = [v.expression if isinstance(v, Param) else Const(float(v)) for v in values]
    if all(node is not None for node in nodes):
        return expression_param(build(*nodes))
    return Param(lambda call_values: compute(*[v.evaluate(call_values) if isinstance(v, Param) else v
                                               for v in values]), [-1])


def _check(value):
    if isinstance(value, Param):
        return value
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"parameters must be numbers or Params, not {type(value).__name__}")
    return value


def negated(value):
    return _combine(lambda a: -a, Neg, _check(value))


def halved(value):
    return _combine(lambda a: a / 2, lambda a: Binary("/", a, Const(2.0)), _check(value))


def added(a, b):
    return _combine(lambda x, y: x + y, lambda x, y: Binary("+", x, y), _check(a), _check(b))


def subtracted(a, b):
    return _combine(lambda x, y: x - y, lambda x, y: Binary("-", x, y), _check(a), _check(b))
