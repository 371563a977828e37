"""Vertex and edge records that become a python-igraph graph in one step."""

import igraph

VERTEX_ATTRIBUTES = ("type", "name", "qubits", "params", "pindex", "cmp", "constant", "def")
EDGE_ATTRIBUTES = ("qubit", "clbit", "conbit")

# Vertex kinds, the values of "type".
GATE, CALL, BODY, REGISTER, QUBIT, CLBIT = 0, 1, 3, 4, 5, 6
# A vertex that the backends pass over: it only ties registers together.
TIE = 2

COMPARISONS = {"==": 0, "!=": 1, "<": 2, ">": 3, "<=": 4, ">=": 5}


class GraphRecord:
    """Vertices and edges in creation order; ids are list positions.

    Each vertex is a row of its VERTEX_ATTRIBUTES values and each edge one of
    its EDGE_ATTRIBUTES values, so that the records become a graph's
    attribute columns in one transposition and the graph in one call."""

    def __init__(self):
        self.vertices = []
        self.edges = []
        self.edge_values = []

    def add_vertex(self, type=None, name=None, qubits=None, params=None, pindex=None, cmp=None,  # noqa: A002
                   constant=None, **more):
        self.vertices.append((type, name, qubits, params, pindex, cmp, constant, more.get("def")))
        return len(self.vertices) - 1

    def add_edge(self, source, target, qubit=None, clbit=None, conbit=None):
        self.edges.append((source, target))
        self.edge_values.append((qubit, clbit, conbit))

    def append(self, other):
        """Copies another record's vertices and edges, renumbered after ours."""
        offset = len(self.vertices)
        self.vertices.extend(other.vertices)
        self.edges.extend((s + offset, t + offset) for s, t in other.edges)
        self.edge_values.extend(other.edge_values)

    def to_graph(self, **graph_attributes):
        def columns(rows, names):
            values = list(zip(*rows)) if rows else [()] * len(names)
            return {name: list(column) for name, column in zip(names, values)}

        return igraph.Graph(n=len(self.vertices), edges=self.edges, directed=True, graph_attrs=graph_attributes,
                            vertex_attrs=columns(self.vertices, VERTEX_ATTRIBUTES),
                            edge_attrs=columns(self.edge_values, EDGE_ATTRIBUTES))


def parts_interleave(graph, registers):
    """Whether the connected parts of the graph that hold these registers
    interleave: the registers of some part are not one run of the order given."""
    if len(registers) < 2:
        return False
    membership = graph.connected_components(mode="weak").membership
    finished, current = set(), None
    for register in registers:
        part = membership[register]
        if part != current:
            if part in finished:
                return True
            finished.add(current)
            current = part
    return False


def tie_registers(graph, registers):
    """A copy of the graph in which one vertex of kind TIE hangs off each of
    these registers, so that they are one connected part."""
    tied = graph.copy()
    tie = tied.vcount()
    tied.add_vertices(1, attributes={"type": [TIE]})
    tied.add_edges([(register, tie) for register in registers])
    return tied


def capsule(graph):
    """The capsule that hands a python-igraph graph to a backend's execute.

    The capsule only points into the graph and does not keep it alive: keep
    the graph referenced for as long as the capsule is in use. The backends
    also take the Graph itself, which they hold for the whole call; execute()
    below hands them that. A backend copies the graph when its execute starts,
    so what Python code run during the execution (a parameter function, say)
    does to the graph does not reach the run.
    """
    return getattr(graph, "__graph_as_capsule")()


def execute(backend, graph, **options):
    """Runs a python-igraph circuit graph on a backend; keywords are its options.

    The backend is handed the Graph itself, which it keeps alive for the
    whole call."""
    return backend.execute(graph, options)
