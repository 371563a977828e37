import pydoc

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
    assert f"__init__(self: {qualified}) -> None" in cls.__init__.__doc__


def test_result_signatures():
    r = tessel_backends.Result
    assert "get_random_reading(self: tessel_backends.Result) -> str" in r.get_random_reading.__doc__
    for name in ("counts", "states", "probabilities"):
        assert isinstance(getattr(r, name), property)


@pytest.mark.parametrize("cls", [tessel_backends.BasicSimulator, tessel_backends.NMR])
@pytest.mark.parametrize("args", [
    lambda g: (capsule(g), []),          # options must be a dict
    lambda g: (g, {}),                   # the graph must come as a capsule
    lambda g: (capsule(g),),
])
def test_execute_checks_argument_types(cls, args):
    graph = igraph.Graph(directed=True)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        cls().execute(*args(graph))
