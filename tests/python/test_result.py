import math
from collections import Counter

import pytest

from tessel_backends import Result


def test_new_result_is_empty():
    r = Result()
    assert (r.probabilities, r.counts, r.states) == ({}, {}, [])


@pytest.mark.parametrize("name, value", [
    ("counts", {"00": 3, "11": 5}),
    ("probabilities", {"0": 0.25, "1": 0.75}),
    ("states", [1 + 0j, 0.5j, -0.25 + 0j]),
])
def test_attribute_reads_are_copies(name, value):
    r = Result()
    setattr(r, name, value)
    copy = getattr(r, name)
    assert copy == value
    if isinstance(copy, dict):
        copy["extra"] = 1
    else:
        copy.append(9j)
    assert getattr(r, name) == value


CHANGES = {
    "set": lambda d: d.__setitem__("00", 7),
    "add": lambda d: d.__setitem__("extra", 1),
    "delete": lambda d: d.__delitem__("00"),
    "pop": lambda d: d.pop("11"),
    "popitem": lambda d: d.popitem(),
    "clear": lambda d: d.clear(),
    "update": lambda d: d.update({"11": 0}),
    "setdefault": lambda d: d.setdefault("01", 2),
}


@pytest.mark.parametrize("change", CHANGES.values(), ids=CHANGES.keys())
@pytest.mark.parametrize("name, value", [("counts", {"00": 3, "11": 5}), ("probabilities", {"00": 0.25, "11": 0.75})])
def test_a_changed_read_reaches_neither_the_result_nor_another_read(name, value, change):
    r = Result()
    setattr(r, name, value)
    change(getattr(r, name))  # a read that nothing keeps
    assert getattr(r, name) == value
    kept, other = getattr(r, name), getattr(r, name)
    change(kept)
    assert other == value and getattr(r, name) == value
    assert all(getattr(r, name)[key] == value[key] for key in value)  # key by key, as loops read
    change(other)
    assert kept != value and getattr(r, name) == value
    setattr(r, name, {"1": 1})
    assert getattr(r, name) == {"1": 1} and kept != value and other != value


@pytest.mark.parametrize("name, bad", [
    ("counts", {"00": "three"}),
    ("counts", [1, 2]),
    ("probabilities", {1: 0.5}),
    ("states", ["a"]),
])
def test_assignment_of_wrong_types_is_refused(name, bad):
    r = Result()
    with pytest.raises(TypeError):
        setattr(r, name, bad)
    assert getattr(r, name) in ({}, [])


def _frequencies_match(probabilities, draws):
    """Each key's count lies within 6 standard deviations of its expectation:
    a sampler with the wrong distribution cannot pass by luck, a right one
    fails about once in 10^8 runs."""
    r = Result()
    r.probabilities = probabilities
    seen = Counter(r.get_random_reading() for _ in range(draws))
    assert set(seen) <= {k for k, p in probabilities.items() if p > 0}
    total = sum(probabilities.values())
    for key, p in probabilities.items():
        q = p / total
        expected, sigma = draws * q, math.sqrt(draws * q * (1 - q))
        assert abs(seen[key] - expected) <= 6 * sigma + 1e-9, (key, seen[key], expected)
    assert r.probabilities == probabilities  # drawing never changes the dict


def test_frequencies_follow_the_probabilities():
    _frequencies_match({"00": 0.1, "01": 0.2, "10": 0.3, "11": 0.4}, 100_000)


def test_ten_qubit_keys_never_fall_back_to_the_first_key():
    probabilities = {format(i, "010b"): 0.0 for i in range(1024)}
    probabilities["1111111111"] = 0.5
    probabilities["1000000001"] = 0.5
    _frequencies_match(probabilities, 20_000)


def test_unnormalised_values_are_weights():
    _frequencies_match({"a": 1.0, "b": 3.0}, 40_000)


def test_single_and_empty_keys():
    r = Result()
    r.probabilities = {"": 1.0}
    assert r.get_random_reading() == ""
    r.probabilities = {"0": 1.0}
    assert {r.get_random_reading() for _ in range(100)} == {"0"}
    assert r.probabilities == {"0": 1.0}


@pytest.mark.parametrize("probabilities", [{}, {"0": 0.0}, {"0": -0.5, "1": 1.0}, {"0": math.nan}])
def test_nothing_to_draw_from_raises(probabilities):
    r = Result()
    r.probabilities = probabilities
    with pytest.raises(RuntimeError, match="get_random_reading"):
        r.get_random_reading()
