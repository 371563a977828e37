"""The NMR backend's device session against the local task server, which
runs each task on this project's simulator: every answer is right or an
exception, and nothing of a session outlives its execute."""

import asyncio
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
import websockets

from tessel import NMR, BasicSimulator, Circuit, Definition
from tessel.taskserver import ServerThread, TaskFailed, TaskServer, fixed_executor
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


def failing_executor(task_gates, qubits):
    raise TaskFailed("the magnet is warming up")


@pytest.mark.parametrize("fault, message, written", [
    ({"refuse_logins": True}, "Login failed!", "Login failed!"),
    ({"refuse_tasks": True}, "The machine is not ready for the task.", "The machine is not ready"),
    ({"fail_tasks": True}, "Task failed! the task failed", r"The task \d+ failed! the task failed"),
    ({"executor": failing_executor}, "Task failed! the magnet is warming up",
     r"The task \d+ failed! the magnet is warming up"),
])
def test_failures_raise_and_the_next_execute_works(server, capfd, fault, message, written):
    for name, value in fault.items():
        setattr(server.server, name, value)
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        bell().run(NMR(), port=server.port, **LOGIN)
    assert re.search(written, capfd.readouterr().err)

    server.server.refuse_logins = server.server.refuse_tasks = server.server.fail_tasks = False
    server.server.executor = simulate
    assert bell().run(NMR(), port=server.port, **LOGIN).probabilities["11"] == pytest.approx(0.5)


def test_a_final_measure_is_the_read_out(server):
    c = Circuit(qubits=2, clbits=2)
    c.h(0).cnot(0, 1).measure([0, 1], [0, 1])
    result = c.run(NMR(), port=server.port, **LOGIN)
    assert result.probabilities == pytest.approx({"00": 0.5, "01": 0.0, "10": 0.0, "11": 0.5})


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
        with pytest.raises(RuntimeError, match="^Task failed!"):
            earlier().run(NMR(), port=server.port, **LOGIN)
        setattr(server.server, fault, False)
    else:
        earlier().run(NMR(), port=server.port, **LOGIN)
    server.server.query_delay = 2.0
    result = bell().run(NMR(), port=server.port, **LOGIN)
    assert requests(server.server, "pull_single_task_request")
    assert result.probabilities == pytest.approx({"00": 0.5, "01": 0.0, "10": 0.0, "11": 0.5})


@pytest.mark.slow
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


def when_pushed(server, action):
    """Runs action(server) on a thread once the server has the pushed task."""
    def wait_then_act():
        deadline = time.monotonic() + 20
        while not requests(server.server, "push_task_request") and time.monotonic() < deadline:
            time.sleep(0.02)
        action(server)

    thread = threading.Thread(target=wait_then_act, daemon=True)
    thread.start()
    return thread


def send(text):
    return lambda server: server.call(server.server.send(text))


@pytest.mark.parametrize("end", [
    lambda server: server.call(server.server.close(1000)),
    send('{"msg_id": "user_logout_response", "return_code": 0, "return_message": "logged out"}'),
])
def test_the_end_of_the_connection_or_session_before_the_result_is_an_error(server, capfd, end):
    server.server.task_delay = 30
    when_pushed(server, end)
    with pytest.raises(RuntimeError, match="^The connection ended before the task's result arrived"):
        bell().run(NMR(), port=server.port, **LOGIN)
    assert "The connection ended before the task's result arrived" in capfd.readouterr().err


def test_only_the_pushed_tasks_result_is_taken(server):
    server.server.task_delay = 1.0
    other = {"msg_id": "task_finished_post", "task_id": "1", "task_state": "S",
             "task_result": {"execution": [0, 0, 0, 1]}}
    failed = {"msg_id": "task_finished_post", "task_id": "2", "task_state": "F", "task_result": {"error": "x"}}
    when_pushed(server, lambda s: [send(json.dumps(m))(s) for m in (other, failed)])
    result = bell().run(NMR(), port=server.port, **LOGIN)
    assert result.probabilities == pytest.approx({"00": 0.5, "01": 0.0, "10": 0.0, "11": 0.5})


@pytest.mark.parametrize("execution", [[0.1] * 8, [0.5, 0.5], []])
def test_a_result_without_one_value_per_outcome_is_an_error(server, execution):
    server.server.executor = fixed_executor(execution)
    with pytest.raises(RuntimeError, match=f"^The task's result has {len(execution)} values, "
                                           "but a circuit of 2 qubits has 4 outcomes.$"):
        bell().run(NMR(), port=server.port, **LOGIN)


async def push_as_bob(url):
    """Queues a task of another account, which the worker then runs."""
    async with websockets.connect(url) as websocket:
        await websocket.send(json.dumps({"msg_id": "user_login_request", "account": "bob", "password": "pw"}))
        session_id = json.loads(await websocket.recv())["session_id"]
        await websocket.send(json.dumps({
            "msg_id": "push_task_request", "session_id": session_id, "task_id": "1", "task_name": "t",
            "task_description": "", "task_qubits": 1, "task_gates": {"gates": []}}))
        await websocket.recv()


@pytest.mark.parametrize("queued_behind_another, outcome", [
    (True, r"the task (\d+) has been deleted on the server\.$"),
    (False, r"the server did not delete the task (\d+): the task is running$"),
])
def test_a_timeout_raises_timeout_error_and_deletes_the_task(capfd, queued_behind_another, outcome):
    accounts = {"alice": "secret", "bob": "pw"}
    with ServerThread(TaskServer(accounts, port=0, executor=simulate, task_delay=60)) as server:
        if queued_behind_another:
            server.call(push_as_bob(server.url))
        start = time.monotonic()
        with pytest.raises(TimeoutError) as raised:
            bell().run(NMR(), port=server.port, timeout=1.5, **LOGIN)
        elapsed = time.monotonic() - start
        message = str(raised.value)
        assert message.startswith("The timeout of 1.5 s passed before the task's result arrived; ")
        [push] = [p for p in requests(server.server, "push_task_request") if p["task_name"] == "taskX"]
        assert re.search(outcome, message).group(1) == push["task_id"]
        [delete] = requests(server.server, "delete_task_request")
        assert delete["task_id"] == push["task_id"]
        assert [t.account for t in server.server.state.tasks] == (["bob"] if queued_behind_another else ["alice"])
    assert 1.5 <= elapsed < 2
    assert message in capfd.readouterr().err


@pytest.fixture
def silent_server():
    """The port of a WebSocket server that takes connections and answers nothing."""
    async def silent(websocket):
        await websocket.wait_closed()

    async def start():
        return await websockets.serve(silent, "127.0.0.1", 0)

    async def stop(listener):
        listener.close()
        await listener.wait_closed()

    loop = asyncio.new_event_loop()
    thread = threading.Thread(target=loop.run_forever, daemon=True)
    thread.start()
    listener = asyncio.run_coroutine_threadsafe(start(), loop).result(10)
    try:
        yield listener.sockets[0].getsockname()[1]
    finally:
        asyncio.run_coroutine_threadsafe(stop(listener), loop).result(10)
        loop.call_soon_threadsafe(loop.stop)
        thread.join()
        loop.close()


def test_a_timeout_also_bounds_the_login(silent_server):
    start = time.monotonic()
    with pytest.raises(TimeoutError, match=r"^The timeout of 0\.5 s passed before the login was answered\.$"):
        bell().run(NMR(), port=silent_server, timeout=0.5)
    assert time.monotonic() - start < 1.5


@pytest.mark.parametrize("timeout, error, message", [
    (-1, ValueError, '"timeout" must be a number of seconds, 0 or more, not -1'),
    (float("nan"), ValueError, '"timeout" must be a number of seconds, 0 or more, not nan'),
    ("1", TypeError, 'option "timeout" must be a number, not str'),
])
def test_bad_timeouts_fail_before_any_output(capfd, timeout, error, message):
    with pytest.raises(error, match=re.escape(message)):
        bell().run(NMR(), timeout=timeout)
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize("options, error, message", [
    ({"port": 70000}, ValueError, "must be "), ({"port": 55444.0}, TypeError, "must be "),
    ({"ip": 5}, TypeError, "must be "), ({"print_circuit": "yes"}, TypeError, "must be "),
    ({"mqubits": [0, 2]}, IndexError, "names qubit 2, but the circuit has qubits 0 to 1"),
])
def test_options_that_do_not_convert_fail_before_any_output(capfd, options, error, message):
    with pytest.raises(error, match=f'^option "{next(iter(options))}" {message}'):
        bell().run(NMR(), **options)
    assert capfd.readouterr() == ("", "")


def qubit_five():
    c = Circuit(qubits=2)
    c.cnot(0, 1)
    g = c.to_graph()
    g.es[max(g.incident(g.vs.find(name="CNOT").index, mode="in"))]["qubit"] = 5
    return g


def teleportation():
    c = Circuit(qubits=3, clbits=2)
    c.rx(0, 0.3).h(1).cnot(1, 2).cnot(0, 1).h(0).measure([0, 1], [0, 1])
    c.x(2, condition=(1, "==", 1)).z(2, condition=(0, "==", 1))
    return c.to_graph()


def built(qubits, steps, clbits=1):
    c = Circuit(qubits=qubits, clbits=clbits)
    steps(c)
    return c.to_graph()


@pytest.mark.parametrize("graph, message", [
    (qubit_five, "^Qubit 5"),
    (teleportation, '^Gate "X" .* has a condition, and the quantum computer runs no conditional gates.$'),
    (lambda: built(1, lambda c: c.x(0, condition=(0, "==", 1))), '^Gate "X" .* has a condition'),
    (lambda: built(1, lambda c: c.gate("SWAP", [0])), '^Gate "SWAP" .* is not one of the quantum computer\'s gates'),
    (lambda: built(1, lambda c: c.measure(0, 0).x(0)), '^Gate "X" .* after its measurement'),
    (lambda: built(4, lambda c: c.h(3)), "^Currently the quantum computer supports no more than 3 qubits.$"),
    (lambda: built(0, lambda c: None, clbits=0), "^The circuit has no qubits"),
])
def test_what_the_device_cannot_run_is_refused_before_connecting(server, capfd, graph, message):
    from tessel import execute
    started = time.monotonic()
    with pytest.raises(RuntimeError, match=message):
        execute(NMR(), graph(), port=server.port, **LOGIN)
    assert time.monotonic() - started < 0.5
    assert "Connect" not in capfd.readouterr().out
    assert not server.server.received


def run_script(body, environment=None, **popen):
    """Runs `body` in a fresh interpreter, so that the client library's
    process-wide state (a reconnect cycle left running) stays there."""
    script = textwrap.dedent(body)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), **(environment or {}))
    return subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=env, **popen)


@pytest.fixture
def closed_port():
    """A port of the test's own on which nothing listens: bound, never
    listening, so connections are refused and no one else can take it."""
    with socket.socket() as reserved:
        reserved.bind(("127.0.0.1", 0))
        yield reserved.getsockname()[1]


def finish_then_idle(call):
    """A script that makes `call`, prints "raised " and the error with the
    seconds it took, then idles: whatever the client printed after that came
    from something the failed execute left running."""
    return f"""
        import sys, time
        from tessel import Circuit, NMR
        c = Circuit(qubits=1)
        c.h(0)
        start = time.monotonic()
        try:
            {call}
        except Exception as error:
            sys.stdout.write(f"raised {{type(error).__name__}}: {{error}} after {{time.monotonic() - start:.2f}}\\n")
            sys.stdout.flush()
        time.sleep(3)
        sys.stdout.write("idle\\n")
    """


def idled_quietly(out, err):
    """The failure, then nothing: no countdown, no reconnect, no late event."""
    raised = out.index("raised ")
    assert out[out.index("\n", raised) + 1:] == "idle\n", out
    assert "Waiting for Reconnect" not in out and "maximum number of reconnections" not in err
    return float(out[raised:].split(" after ")[1].split()[0])


@pytest.mark.parametrize("host, reason", [
    ("127.0.0.1", "Connection refused"),
    ("no-such-host.invalid", "[Hh]ost not found"),
])
def test_a_server_that_cannot_be_reached_is_reported_at_once(closed_port, host, reason):
    port = closed_port
    process = run_script(finish_then_idle(f"c.run(NMR(), ip={host!r}, port={port})"))
    out, err = process.communicate(timeout=60)
    message = f"Connect to server failed! ws://{host}:{port}: "
    assert re.search(f"raised RuntimeError: {re.escape(message)}.*{reason}", out), out
    assert idled_quietly(out, err) < 1.0
    assert re.search(f"^{re.escape(message)}.*{reason}", err, re.MULTILINE), err


def test_a_failure_while_the_library_reconnects_stops_the_client(server):
    # The connection drops while the task runs; the library starts its
    # 20-second countdown; the timeout ends the execute in the middle of it.
    server.server.task_delay = 30
    when_pushed(server, lambda s: s.call(s.server.drop()))
    process = run_script(finish_then_idle(f"c.run(NMR(), port={server.port}, timeout=2, username='alice', "
                                          f"password='secret')"))
    out, err = process.communicate(timeout=60)
    assert "raised TimeoutError: The timeout of 2 s passed before the task's result arrived; " in out
    raised = out.index("raised ")
    assert "Waiting for Reconnect" in out[:raised]
    assert out[out.index("\n", raised) + 1:] == "idle\n", out
    assert float(out[raised:].split(" after ")[1].split()[0]) < 2.5


@pytest.mark.slow
def test_no_login_within_twenty_seconds_times_out(silent_server):
    process = run_script(finish_then_idle(f"c.run(NMR(), port={silent_server})"))
    out, err = process.communicate(timeout=60)
    assert "raised RuntimeError: Login timeout! after 20." in out
    assert "Login timeout!" in err
    idled_quietly(out, err)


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


def test_the_printed_payload_goes_through_sys_stdout(capsys, closed_port):
    with pytest.raises(RuntimeError, match="Connection refused"):
        bell().run(NMR(), port=closed_port, print_circuit=True)
    assert capsys.readouterr().out.startswith('{"gates":[{"angle":0,')


def test_a_waiting_execute_keeps_its_session_while_other_logins_come_and_go(server, monkeypatch):
    from tessel.taskserver import state as state_module
    monkeypatch.setattr(state_module, "SESSIONS_PER_ACCOUNT", 2)
    server.server.task_delay = 0.5

    async def logins():
        async with websockets.connect(server.url) as websocket:
            for _ in range(4):
                await websocket.send(json.dumps({"msg_id": "user_login_request", **{
                    "account": LOGIN["username"], "password": LOGIN["password"]}}))
                assert json.loads(await websocket.recv())["return_code"] == 0

    when_pushed(server, lambda s: s.call(logins()))
    result = bell().run(NMR(), port=server.port, timeout=10, **LOGIN)
    assert result.probabilities == pytest.approx({"00": 0.5, "01": 0.0, "10": 0.0, "11": 0.5})


@pytest.mark.parametrize("ending, raised", [
    ("timeout=0.5", r"TimeoutError: The timeout of 0\.5 s passed while another execute held the session\."),
    ("", "KeyboardInterrupt"),
])
def test_the_timeout_and_ctrl_c_end_the_wait_for_the_session_another_thread_holds(server, ending, raised):
    server.server.task_delay = 30
    login = f"port={server.port}, username='alice', password='secret'"
    process = run_script(f"""
        import os, signal, sys, threading, time
        signal.signal(signal.SIGINT, signal.default_int_handler)
        from tessel import Circuit, NMR
        c = Circuit(qubits=1)
        c.h(0)
        threading.Thread(target=lambda: c.run(NMR(), {login}), daemon=True).start()
        sys.stdin.readline()  # that execute's task is on the server
        print("waiting", flush=True)
        start = time.monotonic()
        try:
            c.run(NMR(), {login}, {ending})
        except BaseException as error:
            print(f"raised {{type(error).__name__}}: {{error}} after {{time.monotonic() - start:.2f}}", flush=True)
        os._exit(0)
    """, stdin=subprocess.PIPE)
    when_pushed(server, lambda s: None).join()
    process.stdin.write("\n")
    process.stdin.flush()
    while process.stdout.readline() not in ("waiting\n", ""):
        pass
    if not ending:
        time.sleep(0.3)
        process.send_signal(signal.SIGINT)
    out, _ = process.communicate(timeout=20)
    found = re.search(f"raised {raised}.* after ([0-9.]+)", out)
    assert found, out
    assert float(found.group(1)) < 1.0


def test_when_the_reconnects_fail_the_error_names_the_address_and_the_reason(server):
    # The client library's test build counts each reconnect down in 0.3 s
    # rather than 20; loaded first, it serves the module's calls.
    import tessel_backends
    library = os.path.join(os.path.dirname(tessel_backends.__file__), os.pardir, "interface",
                           "libTesselInterface_testing.so")
    if not os.path.exists(library):
        pytest.skip("the client library's test build is not there")
    preload = " ".join(filter(None, [os.environ.get("LD_PRELOAD"), library]))
    server.server.task_delay = 30
    when_pushed(server, lambda s: s.call(s.server.stop()))  # as if the server went down mid-task
    process = run_script(finish_then_idle(f"c.run(NMR(), port={server.port}, username='alice', password='secret')"),
                         environment={"LD_PRELOAD": preload})
    out, err = process.communicate(timeout=30)
    assert "Waiting for Reconnect...(3/3) Time out:  3 " in out
    message = f"Connect to server failed! ws://127.0.0.1:{server.port}: Connection refused"
    assert f"raised RuntimeError: {message} after " in out, out
    assert message in err.splitlines()
