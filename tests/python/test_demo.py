"""The demo that `make demo` runs, started the way the Makefile starts it."""

import os
import subprocess
import sys

DEMO = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "examples",
                    "demo.py")


def test_demo_runs_the_simulator_and_the_nmr_backend():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run(["/usr/bin/python3", DEMO], env=env, cwd="/", capture_output=True,
                          text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    out = done.stdout
    assert "Counts: {'00': 500, '11': 500}" in out
    assert "Probabilities: {'0': 0.25, '1': 0.75}" in out
    assert "Counts: {'0': 250, '1': 750}" in out
    # Each circuit's print comes after its heading and before its results.
    first = out.index("== Bell pair")
    assert first < out.index('"gate name" : "CNOT"') < out.index("Counts: {'00'")
    assert out.count('"circuit number"') == 2
    # The NMR backend's Bell probabilities beside the simulator's, equal.
    assert out.index("Connect to server successfully!") > out.index("== Bell pair (no measurement) on the NMR")
    for key, value in (("00", "0.4999999999809753"), ("01", "0"), ("10", "0"), ("11", "0.4999999999809753")):
        assert f"{key:>5} {value:>20} {value:>20}" in out
    # The Bell pair's histogram, saved as a real PNG where the demo says.
    saved = out.split("Histogram of the counts saved to ", 1)[1].splitlines()[0]
    with open(saved, "rb") as picture:
        assert picture.read(8) == b"\x89PNG\r\n\x1a\n"
