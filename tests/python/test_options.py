"""Option value conversions shared by both backends, through the probe."""

import numpy as np
import pytest

from tessel import NMR, BasicSimulator, Circuit
from tessel_graph_probe import option


@pytest.mark.parametrize("kind, value, expected", [
    ("bool", True, True),
    ("bool", None, False),
    ("bool", 0, False),
    ("bool", 2, True),
    ("int", 10, 10),
    ("int", -3, -3),
    ("uint16", 65535, 65535),
    ("str", "127.0.0.1", "127.0.0.1"),
    ("str", b"bytes", "bytes"),
    ("int_set", [2, 0, 2], {0, 2}),
    ("int_set", (1, 0), {0, 1}),
    ("int_set", {3}, {3}),
    ("int_list", (1, 0, 1), [1, 0, 1]),
    ("int_list", range(3), [0, 1, 2]),
])
def test_conversions(kind, value, expected):
    assert option({"key": value}, "key", kind) == expected


@pytest.mark.parametrize("kind, default", [
    ("bool", False), ("int", -1), ("uint16", 65535), ("str", "default"), ("int_set", set()), ("int_list", []),
])
def test_absent_keys_keep_the_default(kind, default):
    assert option({"other": object()}, "key", kind) == default


class Truthy:
    def __bool__(self):
        return True


@pytest.mark.parametrize("kind, value, error, message", [
    ("bool", "yes", TypeError, 'option "key" must be a bool, not str'),
    ("bool", [], TypeError, 'option "key" must be a bool, not list'),
    ("int", 10.0, TypeError, 'option "key" must be an int, not float'),
    ("int", "10", TypeError, 'option "key" must be an int, not str'),
    ("int", 2**31, ValueError, 'option "key" must be an int from -2147483648 to 2147483647, not 2147483648'),
    ("uint16", 70000, ValueError, 'option "key" must be an int from 0 to 65535, not 70000'),
    ("uint16", -1, ValueError, 'option "key" must be an int from 0 to 65535, not -1'),
    ("uint16", 55444.0, TypeError, 'option "key" must be an int, not float'),
    ("uint16", "55444", TypeError, 'option "key" must be an int, not str'),
    ("str", 5, TypeError, 'option "key" must be a str, not int'),
    ("int_set", "01", TypeError, 'option "key" must be a sequence of ints, not str'),
    ("int_set", 5, TypeError, 'option "key" must be a sequence of ints, not int'),
    ("int_set", ["a"], TypeError, 'option "key" must be a sequence of ints, not list holding str at item 0'),
    ("int_list", (0, 1.5), TypeError, 'option "key" must be a sequence of ints, not tuple holding float at item 1'),
    ("int_list", [0, 2**40], ValueError,
     'option "key" must be a sequence of ints from -2147483648 to 2147483647, not 1099511627776 at item 1'),
])
def test_values_that_do_not_convert(kind, value, error, message):
    with pytest.raises(error) as raised:
        option({"key": value}, "key", kind)
    assert str(raised.value) == message


def test_objects_convert_as_pybind11_converts_them():
    # A number-protocol truth slot (__bool__) makes a bool; plain truth does not.
    assert option({"key": np.bool_(True)}, "key", "bool") is True
    assert option({"key": Truthy()}, "key", "bool") is True
    with pytest.raises(TypeError, match="must be a bool, not object"):
        option({"key": object()}, "key", "bool")
    # __index__ makes an int, and a numpy integer is one.
    assert option({"key": np.int64(7)}, "key", "int") == 7
    assert option({"key": np.uint16(80)}, "key", "uint16") == 80
    with pytest.raises(TypeError, match="must be an int, not numpy.float64"):
        option({"key": np.float64(1.0)}, "key", "int")


def test_errors_raised_while_iterating_propagate():
    def failing():
        yield 1
        raise KeyError("from the generator")

    with pytest.raises(KeyError, match="from the generator"):
        option({"key": failing()}, "key", "int_set")


# Wrong types and values reach Python from both backends before anything runs
# (the NMR backend would connect to its server next).
@pytest.mark.parametrize("backend", [BasicSimulator, NMR])
@pytest.mark.parametrize("options, error, message", [
    ({"print_circuit": "yes"}, TypeError, 'option "print_circuit" must be a bool, not str'),
    ({"mqubits": "01"}, TypeError, 'option "mqubits" must be a sequence of ints, not str'),
])
def test_both_backends_name_the_option(backend, options, error, message):
    with pytest.raises(error, match=f"^{message}$"):
        backend().execute(Circuit(2).h(0).to_graph(), options)
    assert BasicSimulator().execute(Circuit(1).x(0).to_graph(), {}).probabilities == {"1": 1.0}


@pytest.mark.parametrize("options, error, message", [
    ({"port": "55444"}, TypeError, 'option "port" must be an int, not str'),
    ({"port": 70000}, ValueError, 'option "port" must be an int from 0 to 65535, not 70000'),
    ({"username": 123}, TypeError, 'option "username" must be a str, not int'),
    ({"ip": None}, TypeError, 'option "ip" must be a str, not NoneType'),
])
def test_device_options(options, error, message):
    with pytest.raises(error, match=f"^{message}$"):
        NMR().execute(Circuit(2).h(0).to_graph(), options)
