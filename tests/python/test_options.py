"""Option value conversions shared by both backends, through the probe."""

import pytest

from tessel_graph_probe import option

CAST_ERROR = (r"^Unable to cast Python instance to C\+\+ type \(#define PYBIND11_DETAILED_ERROR_MESSAGES "
              r"or compile in debug mode for details\)$")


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


@pytest.mark.parametrize("kind, value", [
    ("bool", "yes"),
    ("int", 10.0),
    ("int", "10"),
    ("uint16", 70000),
    ("uint16", -1),
    ("uint16", 55444.0),
    ("str", 5),
    ("int_set", ["a"]),
    ("int_list", [1.5]),
])
def test_values_that_do_not_convert(kind, value):
    with pytest.raises(RuntimeError, match=CAST_ERROR):
        option({"key": value}, "key", kind)


def test_a_non_sequence_where_a_sequence_is_expected():
    with pytest.raises(TypeError):
        option({"key": 5}, "key", "int_set")
