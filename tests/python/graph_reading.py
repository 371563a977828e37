"""Reads a circuit graph back the way the backends read it, for tests that
compare what two circuits hand to a backend."""


def evaluate(functions, pindex, values):
    """A body gate's values: each function takes as many pindex entries as it
    has positional parameters; the entry -1 passes all the call's values."""
    out, k = [], 0
    for f in functions or []:
        n = f.__code__.co_argcount
        if n == 0:
            out.append(f())
            continue
        out.append(f(list(values)) if pindex[k] == -1 else f(*[values[int(i)] for i in pindex[k:k + n]]))
        k += n
    return out


def incoming(graph, vertex, attribute):
    return [graph.es[e][attribute] for e in sorted(graph.incident(vertex, mode="in"))
            if graph.es[e][attribute] is not None]


def body(graph, name):
    """The vertices of a definition's body, in the order they were appended."""
    root = graph.vs.find(**{"def": name}).index
    return sorted(set(graph.subcomponent(root, mode="out")) - {root})
