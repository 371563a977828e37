"""The local task server: its command line, its checks of accounts and
sessions, its task queue with a pluggable executor, and a restart that keeps
sessions and tasks."""

import asyncio
import json
import re
import socket
import subprocess
import sys
import time

import pytest
import websockets

from task_server_fixture import task_server, task_server_accounts  # noqa: F401
from tessel.taskserver import ServerThread, TaskFailed, TaskServer, fixed_executor
from tessel.taskserver.__main__ import parse_arguments
from tessel.taskserver.server import BAD_REQUEST, BUSY, INVALID_SESSION, NOT_FOUND, OK, REFUSED
from tessel.taskserver.simulator import simulate
from tessel.taskserver.throttle import LoginThrottle

ACCOUNTS = {"alice": "secret", "bob": "hunter2"}


def run(scenario, **options):
    """Runs scenario(server) against a server on a free port of this event loop."""

    async def main():
        server = TaskServer(ACCOUNTS, port=0, **options)
        await server.start()
        try:
            return await asyncio.wait_for(scenario(server), 20)
        finally:
            await server.shutdown()

    return asyncio.run(main())


async def ask(websocket, **message):
    """Sends a request and returns its response; notifications that arrive
    first are kept for `receive`."""
    await websocket.send(json.dumps(message))
    kind = message["msg_id"][:-len("_request")] + "_response" if message["msg_id"].endswith("_request") else None
    return await receive(websocket, kind)


async def receive(websocket, msg_id=None):
    """The next message of that kind (or any, for None), kept ones first."""
    kept = KEPT.setdefault(id(websocket), [])
    for index, message in enumerate(kept):
        if msg_id is None or message.get("msg_id") == msg_id:
            return kept.pop(index)
    while True:
        message = json.loads(await websocket.recv())
        if msg_id is None or (isinstance(message, dict) and message.get("msg_id") == msg_id):
            return message
        kept.append(message)


KEPT = {}


async def login(websocket, account="alice", password="secret", **extra):
    return await ask(websocket, msg_id="user_login_request", account=account, password=password, **extra)


def url(server):
    return f"ws://127.0.0.1:{server.port}"


def task(session_id, task_id="1700000000", **extra):
    return {"msg_id": "push_task_request", "session_id": session_id, "task_id": task_id, "task_name": "t",
            "task_description": "", "task_qubits": 2, "task_gates": {"gates": []}, **extra}


def test_command_line_help_and_refused_arguments():
    module = [sys.executable, "-m", "tessel.taskserver"]
    shown = subprocess.run(module + ["--help"], capture_output=True, text=True, check=True)
    assert "--user NAME:PASSWORD" in shown.stdout and "--port" in shown.stdout
    for bad in (["--user", "alice"], ["--user", ":secret"], ["--port", "70000"], ["--execution", "[1, \"x\"]"],
                ["--task-delay", "-1"], ["--executor", "json"], ["--executor", "json:no_such_function"],
                ["--max-frame-size", "0"]):
        refused = subprocess.run(module + bad, capture_output=True, text=True)
        assert refused.returncode == 2, bad
        assert "error:" in refused.stderr


def test_the_executor_is_named_on_the_command_line():
    arguments = parse_arguments(["--executor", "tessel.taskserver.executor:fixed_executor", "--user", "a:b:c"])
    assert arguments.executor is fixed_executor
    assert arguments.users == [("a", "b:c")]


def test_the_control_channel_serves_until_its_input_ends():
    server = subprocess.Popen([sys.executable, "-m", "tessel.taskserver", "--control", "--port", "0",
                               "--user", "alice:secret"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        port = json.loads(server.stdout.readline())["port"]

        async def client():
            async with websockets.connect(f"ws://127.0.0.1:{port}") as websocket:
                reply = await login(websocket)
                server.stdin.write(json.dumps({"command": "send", "fault": "non_string_msg_id"}) + "\n")
                server.stdin.write(json.dumps({"command": "no_such_command"}) + "\n")
                server.stdin.flush()
                return reply, await receive(websocket)

        reply, fault = asyncio.run(client())
        assert reply["return_code"] == OK
        assert fault == {"msg_id": 7, "return_code": 0}
        server.stdin.close()  # the end of its input ends the server
        events = [json.loads(line) for line in server.stdout]
        assert server.wait(10) == 0
        received = [e for e in events if e["event"] == "received"]
        assert json.loads(received[0]["text"])["msg_id"] == "user_login_request"
        assert {"event": "done", "command": "send"} in events
        assert any(e["event"] == "error" and "no_such_command" in e["message"] for e in events)
        assert events[-1] == {"event": "stopped"}
    finally:
        server.kill()
        server.wait()


@pytest.mark.parametrize("account, password, refuse_logins", [
    ("alice", "wrong", False),
    ("alice", "secre", False),
    ("mallory", "secret", False),
    ("alice", None, False),
    (["alice"], "secret", False),
    ("alice", "secret", True),
])
def test_logins_are_checked(account, password, refuse_logins):
    async def scenario(server):
        async with websockets.connect(url(server)) as websocket:
            reply = await ask(websocket, msg_id="user_login_request", account=account, password=password)
            assert reply["return_code"] == REFUSED
            assert "session_id" not in reply
            assert server.state.sessions == {}

    run(scenario, refuse_logins=refuse_logins)


def test_sessions_are_random_and_checked_on_every_request():
    async def scenario(server):
        async with websockets.connect(url(server)) as websocket:
            first = (await login(websocket))["session_id"]
            second = (await login(websocket, "bob", "hunter2"))["session_id"]
            assert re.fullmatch("[0-9a-f]{32}", first) and first != second
            for session_id in ("", first[:-1] + "0" if first[-1] != "0" else first[:-1] + "1", None, 7):
                reply = await ask(websocket, msg_id="get_task_queue_info_request", session_id=session_id)
                assert reply["msg_id"] == "get_task_queue_info_response"
                assert reply["return_code"] == INVALID_SESSION
            # A session acts only for its own account.
            reply = await ask(websocket, msg_id="user_logout_request", session_id=first, account="bob")
            assert reply["return_code"] == REFUSED
            reply = await ask(websocket, msg_id="user_logout_request", session_id=first, account="alice")
            assert reply["return_code"] == OK
            reply = await ask(websocket, **task(first))
            assert reply == {"msg_id": "push_task_response", "return_code": INVALID_SESSION,
                             "return_message": "unknown session"}
            # Heartbeats get no answer, valid or not; the next answer is the ping's.
            await websocket.send(json.dumps({"msg_id": "heartbeat", "session_id": first}))
            await websocket.send(json.dumps({"msg_id": "heartbeat", "session_id": second}))
            reply = await ask(websocket, msg_id="get_task_queue_info_request", session_id=second)
            assert reply["return_code"] == OK

    run(scenario)


def test_a_login_with_the_stored_session_resumes_it_for_its_own_account_only():
    async def scenario(server):
        async with websockets.connect(url(server)) as websocket:
            session_id = (await login(websocket))["session_id"]
        async with websockets.connect(url(server)) as websocket:
            assert (await login(websocket, session_id=session_id))["session_id"] == session_id
            assert (await login(websocket, "bob", "hunter2", session_id=session_id))["session_id"] != session_id
            assert (await login(websocket, session_id="forged"))["session_id"] != session_id

    run(scenario)


def test_tasks_run_in_order_through_the_pluggable_executor():
    seen = []

    def executor(task_gates, qubits):
        seen.append((task_gates, qubits))
        if task_gates.get("fail"):
            raise TaskFailed("no such gate")
        return [1, 0.5]

    async def scenario(server):
        async with websockets.connect(url(server)) as websocket:
            session_id = (await login(websocket))["session_id"]
            accepted = await ask(websocket, **task(session_id, "100"))
            assert accepted == {"msg_id": "push_task_response", "return_code": OK, "return_message": "task queued",
                                "task_id": "100"}
            failing = await ask(websocket, **task(session_id, "101", task_gates={"fail": True}))
            assert failing["task_id"] == "101"

            # The first runs (R), the second waits (W).
            started = await receive(websocket, "task_started_post")
            assert started == {"msg_id": "task_started_post", "task_id": "100", "task_state": "R"}
            reply = await ask(websocket, msg_id="get_task_queue_info_request", session_id=session_id)
            assert (reply["waiting"], reply["running"], reply["own_tasks"]) == (1, 1, ["100", "101"])
            reply = await ask(websocket, msg_id="delete_task_request", session_id=session_id, task_id="100")
            assert reply["return_code"] == BUSY

            finished = await receive(websocket, "task_finished_post")
            assert finished == {"msg_id": "task_finished_post", "task_id": "100", "task_state": "S",
                                "task_result": {"execution": [1.0, 0.5]}}
            failed = await receive(websocket, "task_finished_post")
            assert failed["task_state"] == "F" and failed["task_result"] == {"error": "no such gate"}
            assert seen == [({"gates": []}, 2), ({"fail": True}, 2)]

            reply = await ask(websocket, msg_id="get_number_of_task_records_request", session_id=session_id,
                              task_state="S")
            assert reply["number"] == 1
            reply = await ask(websocket, msg_id="pull_task_request", session_id=session_id, page_index=1,
                              task_state="")
            assert [t["task_id"] for t in reply["tasks"]] == ["100", "101"] and reply["total"] == 2
            reply = await ask(websocket, msg_id="pull_single_task_request", session_id=session_id,
                              account="alice", task_id="101")
            assert reply["task_state"] == "F" and reply["task_result"] == {"error": "no such gate"}
            reply = await ask(websocket, msg_id="delete_task_request", session_id=session_id, task_id="101")
            assert reply["return_code"] == OK
            reply = await ask(websocket, msg_id="pull_single_task_request", session_id=session_id,
                              account="alice", task_id="101")
            assert reply["return_code"] == NOT_FOUND

            # Malformed requests are answered, never crash the server.
            for bad in (task(session_id, "x1"), task(session_id, task_qubits="2"), task(session_id, task_gates=[])):
                assert (await ask(websocket, **bad))["return_code"] != OK
            await websocket.send("not json")
            assert (await receive(websocket, "error_response"))["return_code"] != OK
            await websocket.send(json.dumps({"msg_id": 7}))
            assert (await receive(websocket, "error_response"))["return_code"] != OK

    run(scenario, executor=executor, task_delay=0.2)


def test_a_restart_keeps_sessions_and_tasks(task_server):
    server = task_server.server
    server.task_delay = 0.3

    async def before():
        async with websockets.connect(task_server.url) as websocket:
            session_id = (await login(websocket))["session_id"]
            assert (await ask(websocket, **task(session_id)))["return_code"] == OK
            return session_id

    session_id = asyncio.run(before())
    port = task_server.port
    task_server.call(server.stop())

    async def refused():
        with pytest.raises(OSError):
            await websockets.connect(task_server.url, open_timeout=2)

    asyncio.run(refused())
    task_server.call(server.start())
    assert task_server.port == port

    async def after():
        async with websockets.connect(task_server.url) as websocket:
            assert (await login(websocket, session_id=session_id))["session_id"] == session_id
            for _ in range(50):
                reply = await ask(websocket, msg_id="pull_single_task_request", session_id=session_id,
                                  account="alice", task_id="1700000000")
                if reply["task_state"] == "S":
                    return reply
                await asyncio.sleep(0.1)

    reply = asyncio.run(after())
    assert reply["task_result"] == {"execution": [0.5, 0.0, 0.0, 0.5]}


def test_a_stopped_server_keeps_its_port_and_refuses_connections():
    async def scenario(server):
        await server.stop()
        with pytest.raises(OSError):
            await websockets.connect(url(server), open_timeout=2)
        with socket.socket() as other, pytest.raises(OSError):
            other.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            other.bind(("127.0.0.1", server.port))
            other.listen()
        port = server.port
        await server.start()
        assert server.port == port
        async with websockets.connect(url(server)) as websocket:
            assert (await login(websocket))["return_code"] == OK

    run(scenario)


def test_server_thread_runs_a_server_for_synchronous_callers():
    with ServerThread(TaskServer({}, port=0)) as running:
        assert running.server.listening and running.port > 0
    assert not running.server.listening


def test_nothing_is_kept_from_a_client_before_its_login_and_frames_have_a_size_limit():
    async def scenario(server):
        async with websockets.connect(url(server), max_size=None) as websocket:
            for _ in range(20):
                await websocket.send(json.dumps({"msg_id": "push_task_request", "pad": "x" * 100_000}))
                assert (await receive(websocket))["return_code"] == INVALID_SESSION
            await login(websocket, "alice", "wrong")
            assert server.received == [] and server.state.sessions == {} and server.state.tasks == []
            # The login that succeeds is the first frame kept, and what follows it.
            session_id = (await login(websocket))["session_id"]
            await ask(websocket, msg_id="get_task_queue_info_request", session_id=session_id)
            assert [json.loads(text)["msg_id"] for _, _, text in server.received] == [
                "user_login_request", "get_task_queue_info_request"]
        # A frame above the limit ends its connection, before or after a login.
        async with websockets.connect(url(server), max_size=None) as websocket:
            await websocket.send("x" * 300_000)
            with pytest.raises(websockets.ConnectionClosed) as closed:
                await websocket.recv()
            assert closed.value.rcvd.code == 1009
        assert len(server.received) == 2

    run(scenario, max_frame_size=200_000)


def test_every_record_of_a_client_is_bounded(monkeypatch):
    from tessel.taskserver import server as server_module, state as state_module
    monkeypatch.setattr(server_module, "RECEIVED_LIMIT", 5)
    monkeypatch.setattr(state_module, "SESSIONS_PER_ACCOUNT", 3)
    monkeypatch.setattr(state_module, "QUEUED_TASKS_PER_ACCOUNT", 2)
    monkeypatch.setattr(state_module, "TASKS_PER_ACCOUNT", 4)

    async def scenario(server):
        async with websockets.connect(url(server)) as websocket:
            sessions = [(await login(websocket))["session_id"] for _ in range(5)]
            assert sorted(server.state.sessions) == sorted(sessions[-3:])  # the oldest went
            assert len(server.received) == 5
            session_id = sessions[-1]
            replies = [await ask(websocket, **task(session_id, str(100 + i))) for i in range(3)]
            assert [r["return_code"] for r in replies] == [OK, OK, BUSY]  # two may wait
            for _ in range(2):
                await receive(websocket, "task_finished_post")
            for i in range(4):
                assert (await ask(websocket, **task(session_id, str(200 + i))))["return_code"] == OK
                await receive(websocket, "task_finished_post")
            # Finished tasks make room for new ones, the oldest first.
            assert [t.task_id for t in server.state.tasks] == ["200", "201", "202", "203"]
            assert all(t.gates is None for t in server.state.tasks)

    run(scenario, task_delay=0.2)


def test_a_session_in_use_is_never_dropped_to_make_room(monkeypatch):
    from tessel.taskserver import state as state_module
    monkeypatch.setattr(state_module, "SESSIONS_PER_ACCOUNT", 3)

    async def disconnected(server, session_id):
        while server.state.sessions[session_id].connection is not None:
            await asyncio.sleep(0.01)

    async def scenario(server):
        # A session whose task is pending while its client is away, and one
        # that an open connection holds.
        async with websockets.connect(url(server)) as websocket:
            pending = (await login(websocket))["session_id"]
            assert (await ask(websocket, **task(pending)))["return_code"] == OK
        await disconnected(server, pending)
        async with websockets.connect(url(server)) as holding, websockets.connect(url(server)) as churning:
            held = (await login(holding))["session_id"]
            # Logins one after another on one connection take each other's room only.
            churned = [(await login(churning))["session_id"] for _ in range(4)]
            assert sorted(server.state.sessions) == sorted([pending, held, churned[-1]])
            async with websockets.connect(url(server)) as late:
                refused = await login(late)
                assert (refused["return_code"], refused["return_message"]) == (
                    BUSY, "every session this account may have is in use")
                assert (await ask(holding, msg_id="get_task_queue_info_request", session_id=held))["return_code"] == OK
                async with websockets.connect(url(server)) as back:
                    assert (await login(back, session_id=pending))["session_id"] == pending
                    assert (await receive(back, "task_finished_post"))["task_id"] == "1700000000"
                await disconnected(server, pending)
                # Its task ended and its client gone, that session makes room.
                assert (await login(late))["return_code"] == OK
                assert pending not in server.state.sessions and held in server.state.sessions

    run(scenario, task_delay=0.8)


@pytest.mark.parametrize("logged_in", [False, True])
def test_deeply_nested_json_is_malformed_input(logged_in):
    deep = "[" * 100_000 + "]" * 100_000

    async def scenario(server):
        async with websockets.connect(url(server), max_size=None) as websocket:
            session_id = (await login(websocket))["session_id"] if logged_in else ""
            for text in (deep, '{"msg_id": "emit_pulse_request", "session_id": "%s", "pulse_id": "5", "pulse": %s}'
                         % (session_id, deep)):
                await websocket.send(text)
                reply = await receive(websocket, "error_response")
                assert (reply["return_code"], reply["return_message"]) == (BAD_REQUEST, "the text is not JSON")
            # The connection goes on.
            assert (await login(websocket))["return_code"] == OK

    run(scenario, max_frame_size=1_000_000)


def test_wrong_passwords_are_slowed_per_account_and_connection_but_no_one_else_waits():
    throttle = LoginThrottle(first=0.05, longest=0.4)

    async def scenario(server):
        async def guess(websocket, count):
            start = time.monotonic()
            for _ in range(count):
                assert (await login(websocket, "alice", "guess"))["return_code"] == REFUSED
            return time.monotonic() - start

        async def meanwhile():
            """Bob logs in and is answered at once, again and again."""
            async with websockets.connect(url(server)) as websocket:
                slowest = 0.0
                for _ in range(10):
                    start = time.monotonic()
                    assert (await login(websocket, "bob", "hunter2"))["return_code"] == OK
                    slowest = max(slowest, time.monotonic() - start)
                    await asyncio.sleep(0.05)
                return slowest

        async with websockets.connect(url(server)) as attacker:
            guessing, slowest_bob = await asyncio.gather(guess(attacker, 6), meanwhile())
            assert guessing >= 0.05 + 0.1 + 0.2 + 0.4 + 0.4 + 0.4
            assert slowest_bob < 0.2
        # Guesses on several connections at once take turns, the account's delay apart.
        others = [await websockets.connect(url(server)) for _ in range(3)]
        try:
            times = await asyncio.gather(*(guess(other, 1) for other in others))
            assert sorted(times)[-1] >= 2 * 0.4
            # The right password still gets in, in its turn, and clears the account's count.
            assert (await login(others[0]))["return_code"] == OK
            assert await guess(others[1], 1) < 0.2
        finally:
            for other in others:
                await other.close()

    run(scenario, throttle=throttle)


def test_a_final_measure_is_the_read_out_and_a_gate_after_one_fails_the_task_with_its_reason(caplog):
    def gate(kind, target, slot, control=-1):
        return {"angle": 0, "controlQubit": control, "controlQubit2": -1, "delay": 0, "qubitIndex": target,
                "timeslot": slot, "type": kind}

    bell_measured = {"gates": [gate("H", 0, 0), gate("CNOT", 1, 1, control=0), gate("MEASURE", 1, 2, control=0)]}
    measured_then_x = {"gates": [gate("MEASURE", 0, 0), gate("X", 0, 1)]}

    async def scenario(server):
        async with websockets.connect(url(server)) as websocket:
            session_id = (await login(websocket))["session_id"]
            await ask(websocket, **task(session_id, "1", task_gates=bell_measured))
            done = await receive(websocket, "task_finished_post")
            assert (done["task_state"], done["task_result"]["execution"]) == ("S", pytest.approx([0.5, 0, 0, 0.5]))
            await ask(websocket, **task(session_id, "2", task_qubits=1, task_gates=measured_then_x))
            failed = await receive(websocket, "task_finished_post")
            return failed

    with caplog.at_level("WARNING", logger="tessel.taskserver"):
        failed = run(scenario, executor=simulate)
    reason = "gate X in time slot 1 acts on qubit 0 after its MEASURE in time slot 0; the device measures only at the end"
    assert (failed["task_state"], failed["task_result"]) == ("F", {"error": reason})
    assert caplog.messages == [f"task 2 of alice failed: {reason}"]
