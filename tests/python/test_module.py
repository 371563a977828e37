import os
import pydoc
import subprocess
import sys

import igraph
import pytest

import tessel_backends
from tessel import capsule


def test_module_doc_and_classes_in_order():
    assert tessel_backends.__doc__ == "Tessel Backends"
    text = pydoc.render_doc(tessel_backends, renderer=pydoc.plaintext)
    positions = [text.index(f"class {name}(") for name in ("BasicSimulator", "NMR", "Result")]
    assert positions == sorted(positions)


@pytest.mark.parametrize("cls", [tessel_backends.BasicSimulator, tessel_backends.NMR])
def test_execute_signature(cls):
    qualified = f"tessel_backends.{cls.__name__}"
    assert f"execute(self: {qualified}, arg0: capsule, arg1: dict) -> Result" in cls.execute.__doc__
    assert f"execute(self: {qualified}, arg0: igraph.Graph, arg1: dict) -> Result" in cls.execute.__doc__
    assert f"__init__(self: {qualified}) -> None" in cls.__init__.__doc__


def test_result_signatures():
    r = tessel_backends.Result
    assert ("get_random_reading(self: tessel_backends.Result, seed: Optional[int] = None) -> str"
            in r.get_random_reading.__doc__)
    for name in ("counts", "states", "probabilities", "state_vector", "probability_vector"):
        assert isinstance(getattr(r, name), property)


@pytest.mark.parametrize("cls", [tessel_backends.BasicSimulator, tessel_backends.NMR])
@pytest.mark.parametrize("args", [
    lambda g: (capsule(g), []),          # options must be a dict
    lambda g: (g, []),
    lambda g: (g.vs, {}),                # the graph must come as a Graph or its capsule
    lambda g: (capsule(g),),
])
def test_execute_checks_argument_types(cls, args):
    graph = igraph.Graph(directed=True)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        cls().execute(*args(graph))


# Each case runs in a child interpreter: were it to read a foreign pointer,
# the crash would end that process, not pytest's.
CAPSULE_SCRIPT = """
import datetime, sys
from tessel import Circuit
from tessel_backends import NMR, BasicSimulator

backend = {"BasicSimulator": BasicSimulator, "NMR": NMR}[sys.argv[1]]
parallel = sys.argv[2] == "parallel"
try:
    backend().execute(datetime.datetime_CAPI, {"parallel": parallel})
except TypeError as error:
    print("refused:", error)

# The graph object form keeps a graph that nothing else references alive.
if backend is BasicSimulator:
    for _ in range(3):
        junk = [object() for _ in range(10000)]
        result = backend().execute(Circuit(2).h(0).cnot(0, 1).to_graph(), {"parallel": parallel})
        print(sorted(result.probabilities))
print("alive")
"""


@pytest.mark.parametrize("parallel", ["sequential", "parallel"])
@pytest.mark.parametrize("backend", ["BasicSimulator", "NMR"])
def test_foreign_capsules_are_refused_and_graph_objects_stay_alive(backend, parallel):
    done = subprocess.run([sys.executable, "-c", CAPSULE_SCRIPT, backend, parallel], capture_output=True, text=True,
                          env=os.environ | {"PYTHONPATH": os.pathsep.join(sys.path)}, timeout=120)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == ('refused: the capsule "datetime.datetime_CAPI" does not hold a python-igraph graph: '
                        "pass the igraph.Graph itself, or the capsule of its __graph_as_capsule()")
    if backend == "BasicSimulator":
        assert lines[1:4] == ["['00', '11']"] * 3
    assert lines[-1] == "alive"
