"""The NMR backend's device session against the local task server, which
runs each task on this project's simulator. Sessions poll once a second, so
each takes a few seconds: the cases are few and each checks much."""

import json
import os
import re
import signal
import socket
import subprocess
import sys
import textwrap
import threading
import time

import pytest

from tessel import NMR, BasicSimulator, Circuit
from tessel.taskserver import ServerThread, TaskServer
from tessel.taskserver.simulator import simulate

ACCOUNTS = {"alice": "secret"}
LOGIN = {"username": "alice", "password": "secret"}


def bell():
    c = Circuit(qubits=2)
    c.h(0).cnot(0, 1)
    return c


def requests(server, msg_id):
    found = []
    for _, _, text in server.received:
        message = json.loads(text)
        if message.get("msg_id") == msg_id:
            found.append(message)
    return found


@pytest.fixture
def server():
    with ServerThread(TaskServer(ACCOUNTS, port=0, executor=simulate)) as running:
        yield running


def test_a_circuit_runs_on_the_device_and_gives_the_simulators_probabilities(server, capfd):
    result = bell().run(NMR(), port=server.port, print_circuit=True, task_name="bell", mqubits=(1, 0), **LOGIN)
    simulated = bell().run(BasicSimulator()).probabilities
    assert result.probabilities == {key: simulated.get(key, 0.0) for key in ("00", "01", "10", "11")}
    assert (result.counts, result.states) == ({}, [])

    out = capfd.readouterr().out
    payload = out.index('{"gates":[{"angle":0,')
    assert payload < out.index("Connect to server successfully!") < out.index("The connection has been closed!")
    assert '"measures":[1,0]}' in out
    [push] = requests(server.server, "push_task_request")
    assert (push["task_name"], push["task_description"], push["task_qubits"]) == ("bell", "", 2)
    assert push["task_gates"]["measures"] == [1, 0]
    assert "secret" not in out


def test_defaults_go_to_port_55444_with_an_empty_login():
    with socket.socket() as probe:
        if probe.connect_ex(("127.0.0.1", 55444)) == 0:
            pytest.skip("something already listens on port 55444")
    with ServerThread(TaskServer({"": ""}, port=55444, executor=simulate)) as running:
        result = bell().run(NMR())
        [login] = requests(running.server, "user_login_request")
        [push] = requests(running.server, "push_task_request")
    assert (login["account"], login["password"]) == ("", "")
    assert (push["task_name"], push["task_description"]) == ("taskX", "")
    assert sorted(result.probabilities) == ["00", "01", "10", "11"]


def four_qubits():
    c = Circuit(qubits=4)
    c.h(3)
    return c


@pytest.mark.parametrize("fault, circuit, message, written", [
    ({"refuse_logins": True}, bell, "Login failed!", "Login failed!"),
    ({"refuse_tasks": True}, bell, "The machine is not ready for the task.", "The machine is not ready"),
    ({"fail_tasks": True}, bell, "Task failed!", r"The task \d+ failed!"),
    ({}, four_qubits, "Currently the quantum computer supports no more than 3 qubits.", "no more than 3 qubits"),
])
def test_failures_raise_and_the_next_execute_works(server, capfd, fault, circuit, message, written):
    for name, value in fault.items():
        setattr(server.server, name, value)
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        circuit().run(NMR(), port=server.port, **LOGIN)
    assert re.search(written, capfd.readouterr().err)
    if circuit is four_qubits:  # refused only after the login
        assert requests(server.server, "user_login_request") and not requests(server.server, "push_task_request")

    for name in fault:
        setattr(server.server, name, False)
    assert bell().run(NMR(), port=server.port, **LOGIN).probabilities["11"] == pytest.approx(0.5)


def x_on_one_qubit():
    c = Circuit(qubits=1)
    c.x(0)
    return c


@pytest.mark.parametrize("earlier, fault", [(bell, "fail_tasks"), (x_on_one_qubit, None)])
def test_a_resumed_login_does_not_hand_this_execute_the_earlier_task(server, earlier, fault):
    # The next execute's login resumes the stored session, and the library
    # asks for the last task it saw accepted: the earlier one. A slow answer
    # comes after this execute pushed its own task, and must not end it.
    if fault:
        setattr(server.server, fault, True)
        with pytest.raises(RuntimeError, match="^Task failed!$"):
            earlier().run(NMR(), port=server.port, **LOGIN)
        setattr(server.server, fault, False)
    else:
        earlier().run(NMR(), port=server.port, **LOGIN)
    server.server.query_delay = 2.0
    result = bell().run(NMR(), port=server.port, **LOGIN)
    assert requests(server.server, "pull_single_task_request")
    assert result.probabilities == pytest.approx({"00": 0.5, "01": 0.0, "10": 0.0, "11": 0.5})


def test_after_a_reconnect_the_resumed_login_delivers_this_executes_task(server):
    # The connection drops while the task runs; the library reconnects after
    # its 20-second countdown, and the answer to its query ends the wait.
    server.server.task_delay = 3
    dropper = threading.Timer(2.5, lambda: server.call(server.server.drop()))
    dropper.start()
    try:
        result = bell().run(NMR(), port=server.port, **LOGIN)
    finally:
        dropper.cancel()
    [query] = requests(server.server, "pull_single_task_request")
    [push] = requests(server.server, "push_task_request")
    assert query["task_id"] == push["task_id"]
    assert result.probabilities == pytest.approx({"00": 0.5, "01": 0.0, "10": 0.0, "11": 0.5})


def test_a_close_while_the_task_is_pending_gives_an_empty_result(server):
    server.server.task_delay = 30
    closer = threading.Timer(2.5, lambda: server.call(server.server.close(1000)))
    closer.start()
    try:
        result = bell().run(NMR(), port=server.port, **LOGIN)
    finally:
        closer.cancel()
    assert result.probabilities == {}


@pytest.mark.parametrize("options, error", [({"port": 70000}, ValueError), ({"port": 55444.0}, TypeError),
                                            ({"ip": 5}, TypeError), ({"print_circuit": "yes"}, TypeError)])
def test_options_that_do_not_convert_fail_before_any_output(capfd, options, error):
    with pytest.raises(error, match=f'^option "{next(iter(options))}" must be '):
        bell().run(NMR(), **options)
    assert capfd.readouterr() == ("", "")


def test_bad_circuits_fail_before_connecting(capfd):
    c = Circuit(qubits=2)
    c.cnot(0, 1)
    g = c.to_graph()
    g.es[max(g.incident(g.vs.find(name="CNOT").index, mode="in"))]["qubit"] = 5
    from tessel import execute
    with pytest.raises(RuntimeError, match="Qubit 5"):
        execute(NMR(), g)
    assert "Connect" not in capfd.readouterr().out


def run_script(body, **popen):
    """Runs `body` in a fresh interpreter, so that the client library's
    process-wide state (a reconnect cycle left running) stays there."""
    script = textwrap.dedent(body)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=env, **popen)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_no_login_within_twenty_seconds_times_out():
    process = run_script(f"""
        import sys, time
        from tessel import Circuit, NMR
        c = Circuit(qubits=1)
        c.h(0)
        start = time.monotonic()
        try:
            c.run(NMR(), port={free_port()})
        except RuntimeError as error:
            # One write: the client's reconnect cycle may still be printing,
            # and print() would write each argument on its own.
            sys.stdout.write(f"raised {{error}} {{round(time.monotonic() - start)}}\\n")
    """)
    out, err = process.communicate(timeout=60)
    assert "raised Login timeout! 20" in out
    assert "Login timeout!" in err


def test_ctrl_c_ends_the_wait(server):
    server.server.task_delay = 60
    # A shell that starts a job in the background (CI, nohup ... &) hands it
    # SIGINT ignored, and Python then leaves it so: take it back explicitly.
    process = run_script(f"""
        import signal
        signal.signal(signal.SIGINT, signal.default_int_handler)
        from tessel import Circuit, NMR
        c = Circuit(qubits=1)
        c.h(0)
        try:
            c.run(NMR(), port={server.port}, username="alice", password="secret")
        except KeyboardInterrupt:
            print("interrupted", flush=True)
    """)
    deadline = time.monotonic() + 20
    while not requests(server.server, "push_task_request") and time.monotonic() < deadline:
        time.sleep(0.1)
    sent = time.monotonic()
    process.send_signal(signal.SIGINT)
    out, _ = process.communicate(timeout=10)
    assert "interrupted" in out
    assert time.monotonic() - sent < 3
