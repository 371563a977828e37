"""The main job of `make demo`: run a Bell pair and a teleportation on the
local simulator, save a histogram of the Bell pair's counts, then run a
circuit on the NMR backend against a local task server, and show what comes
back.

It uses the package as any program would: after `make install`, run it
from any folder with /usr/bin/python3 and its path; straight after
`make build`, from the project root:

    PYTHONPATH=build/python:python /usr/bin/python3 examples/demo.py
"""

import math
import os
import secrets
import subprocess
import sys
import tempfile

from tessel import NMR, BasicSimulator, Circuit, plot_counts


def show(title, circuit, **options):
    print(f"== {title}")
    print(circuit)
    print("Circuit as the simulator runs it:")
    result = circuit.run(BasicSimulator(), print_circuit=True, **options)
    print("Probabilities:", {key: round(p, 6) for key, p in result.probabilities.items()})
    print("Counts:", result.counts)
    if result.states:
        print("Final state:", [complex(round(a.real, 6), round(a.imag, 6)) for a in result.states])
    print()
    return result


def bell():
    c = Circuit(qubits=2, clbits=2)
    c.h(0).cnot(0, 1).measure([0, 1], [0, 1])
    return c


def teleportation(theta):
    """Sends Ry(theta)|0> from qubit 0 to qubit 2 through a Bell pair, with the
    corrections conditioned on the two measured bits."""
    c = Circuit(qubits=3, clbits=2)
    c.ry(0, theta)
    c.h(1).cnot(1, 2)
    c.cnot(0, 1).h(0)
    c.measure([0, 1], [0, 1])
    c.x(2, condition=(1, "==", 1))
    c.z(2, condition=(0, "==", 1))
    return c


def local_task_server(password):
    """Starts `python3 -m tessel.taskserver` on a free port; returns the process and its port."""
    server = subprocess.Popen(
        [sys.executable, "-m", "tessel.taskserver", "--port", "0", "--user", f"demo:{password}"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = server.stdout.readline()  # "Tessel task server listening on ws://127.0.0.1:PORT"
    if "listening on" not in line:
        server.kill()
        raise RuntimeError("the local task server did not start")
    return server, int(line.rsplit(":", 1)[1])


def nmr_beside_simulator():
    print("== Bell pair (no measurement) on the NMR backend, against a local task server")
    circuit = Circuit(qubits=2)
    circuit.h(0).cnot(0, 1)
    password = secrets.token_urlsafe(16)  # a throwaway account for this run only
    server, port = local_task_server(password)
    try:
        sys.stdout.flush()
        device = circuit.run(NMR(), port=port, username="demo", password=password, task_name="demo-bell")
    finally:
        server.terminate()
        server.wait()
    simulated = circuit.run(BasicSimulator()).probabilities
    print(f"{'key':>5} {'NMR backend':>20} {'BasicSimulator':>20}")
    for key, p in device.probabilities.items():
        print(f"{key:>5} {p:>20.16g} {simulated.get(key, 0.0):>20.16g}")
    print()


def save_histogram(result, name):
    """Saves a bar chart of the counts as a PNG in the temporary folder; returns its path."""
    path = os.path.join(tempfile.gettempdir(), name)
    try:
        plot_counts(result, title="Bell pair, 1000 shots").savefig(path)
    except ImportError as error:  # matplotlib is optional
        print(f"No histogram: {error}")
        return None
    print(f"Histogram of the counts saved to {path}")
    print()
    return path


def main():
    result = show("Bell pair, both qubits measured", bell(), shots=1000)
    save_histogram(result, "tessel-demo-bell-counts.png")
    theta = 2 * math.pi / 3
    result = show("Teleportation of Ry(2*pi/3)|0> onto qubit 2", teleportation(theta), shots=1000, mqubits=[2])
    print(f"Qubit 2 reads 1 with probability {result.probabilities.get('1', 0.0):.6f}; "
          f"expected sin^2(theta/2) = {math.sin(theta / 2) ** 2:.6f}")
    print()
    nmr_beside_simulator()


if __name__ == "__main__":
    main()
