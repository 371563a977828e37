"""A circuit's operations in program order, read back from the graph it builds.

The text diagram and the OpenQASM writer both read the graph (the contract
in docs/graph-contract.md) rather than the builder's bookkeeping.
"""

from dataclasses import dataclass, field

from ._graph import CALL, GATE


@dataclass
class Operation:
    name: str
    qubits: list
    params: list = field(default_factory=list)  # numbers; in a body, functions of the call's values
    pindex: list = field(default_factory=list)  # in a body: which call values feed the functions
    clbits: list = field(default_factory=list)  # written by a measurement
    condition: tuple = None  # (bits, comparison code, constant)
    call: bool = False  # a call of a definition


@dataclass
class Program:
    operations: list  # the circuit's own, in the order they were appended
    bodies: dict  # definition name: its operations in order


def read_program(circuit):
    graph = circuit.to_graph()
    vertices = graph.vs
    kinds = vertices["type"]
    incoming = [[] for _ in range(graph.vcount())]
    for edge, (_, target) in enumerate(graph.get_edgelist()):
        incoming[target].append(edge)  # ascending edge id: operand order
    edge_values = {name: graph.es[name] for name in ("clbit", "conbit")}

    def operation(v):
        attributes = vertices[v].attributes()
        clbits, conbits = ([edge_values[name][e] for e in incoming[v] if edge_values[name][e] is not None]
                           for name in ("clbit", "conbit"))
        condition = None
        if attributes["cmp"] is not None and conbits:
            condition = (conbits, attributes["cmp"], attributes["constant"])
        return Operation(name=attributes["name"], qubits=list(attributes["qubits"] or []),
                         params=list(attributes["params"] or []), pindex=list(attributes["pindex"] or []),
                         clbits=clbits, condition=condition, call=attributes["type"] == CALL)

    bodies, in_body = {}, set()
    for root, name in enumerate(vertices["def"]):
        if name is None:
            continue
        body = sorted(set(graph.subcomponent(root, mode="out")) - {root})
        in_body.update(body)
        in_body.add(root)
        bodies[name] = [operation(v) for v in body]
    top = [operation(v) for v in range(graph.vcount()) if v not in in_body and kinds[v] in (GATE, CALL, None)]
    return Program(top, bodies)
