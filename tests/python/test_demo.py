"""The demo that `make demo` runs, started the way the Makefile starts it."""

import os
import subprocess
import sys


def test_demo_runs_bell_and_teleportation():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run(["/usr/bin/python3", "-m", "tessel.demo"], env=env, cwd="/", capture_output=True,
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
