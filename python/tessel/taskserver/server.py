"""The WebSocket side of the local task server: one JSON object per text
frame, requests keyed by "msg_id", every request but the login checked
against its "session_id".

Nothing a client sends is kept before its login succeeds, frames have a size
limit, and every record the server keeps per client is bounded (see
ServerState and RECEIVED_LIMIT)."""

import asyncio
import collections
import contextlib
import json
import logging
import socket
import threading
import time
from dataclasses import dataclass
from typing import Any

import websockets

from .executor import TaskFailed, fixed_executor
from .state import FAILED, FINISHED, RUNNING, STATE_FILTERS, WAITING, ServerState, Task
from .throttle import LoginThrottle

DEFAULT_HOST = "127.0.0.1"
DEFAULT_PORT = 55444
PAGE_SIZE = 10
# The largest frame a client may send: far above the largest real task (a
# three-qubit task of thousands of gates is a few hundred KiB as the client
# prints it). A larger frame ends its connection with close code 1009.
DEFAULT_MAX_FRAME_SIZE = 8 * 1024 * 1024
# Frames a connection may have read ahead of the one being handled.
MAX_QUEUED_FRAMES = 4
# Frames, and their characters, kept in TaskServer.received; the oldest go first.
RECEIVED_LIMIT = 10_000
RECEIVED_CHARACTERS_LIMIT = 64 * 1024 * 1024
DELETED = "D"  # a waiting task removed from the queue; never reported

# "return_code" values.
OK, REFUSED, INVALID_SESSION, BAD_REQUEST, NOT_FOUND, BUSY = 0, 1, 2, 3, 4, 5

# Frames that tests send to a client to check how it takes bad input.
FAULT_FRAMES = {
    "malformed_json": '{"msg_id": "push_task_response", "return_code": ',
    "not_an_object": '["msg_id", "push_task_response"]',
    "unknown_msg_id": '{"msg_id": "no_such_message", "return_code": 0}',
    "non_string_msg_id": '{"msg_id": 7, "return_code": 0}',
    "wrong_types": '{"msg_id": "push_task_response", "task_id": 17, "return_code": "0", "return_message": []}',
}


def large_frame(size):
    """An unknown-kind message of at least `size` bytes."""
    return json.dumps({"msg_id": "bulk_post", "data": "x" * size})


log = logging.getLogger("tessel.taskserver")


def response(kind, code, message, **members):
    return {"msg_id": kind, "return_code": code, "return_message": message, **members}


@dataclass
class Client:
    """One connection: its number, and what its logins have done so far."""
    number: int
    websocket: Any
    logged_in: bool = False
    failed_logins: int = 0


def _is_digits(value):
    return isinstance(value, str) and value.isascii() and value.isdigit()


def _is_count(value):
    return type(value) is int and value >= 0


def _bound_socket(family, address):
    """A socket bound to the address without listening, or None where it
    cannot be bound. It is bound without SO_REUSEADDR, which makes it
    exclusive: a listener that sets the option (as asyncio's servers do)
    cannot share the port with it. Where the dropped connections left the
    port in TIME_WAIT the bind fails, but then the kernel does not hand the
    port to a bind on port 0 either."""
    reserved = socket.socket(family, socket.SOCK_STREAM)
    try:
        reserved.bind(address)
    except OSError:
        reserved.close()
        return None
    return reserved


class TaskServer:
    """The server. Its coroutines run on one event loop; `listener`, if given,
    receives an event dict for every connection, received frame and task state."""

    def __init__(self, accounts, host=DEFAULT_HOST, port=DEFAULT_PORT, executor=None, *,
                 task_delay=0.0, query_delay=0.0, fail_tasks=False, refuse_logins=False, refuse_tasks=False,
                 listener=None, max_frame_size=DEFAULT_MAX_FRAME_SIZE, throttle=None):
        self.state = ServerState(accounts)
        self.host, self.port = host, port
        self.executor = executor or fixed_executor()
        self.task_delay = task_delay
        # Seconds before a single-task query is answered, as on a busy
        # server; the connection's later requests wait behind it.
        self.query_delay = query_delay
        # Seconds before the opening handshake of a connection is answered.
        self.handshake_delay = 0.0
        self.fail_tasks = fail_tasks
        self.refuse_logins = refuse_logins
        self.refuse_tasks = refuse_tasks
        self.max_frame_size = max_frame_size
        self.throttle = throttle or LoginThrottle()
        self._received = collections.deque()
        self._received_characters = 0
        self._received_lock = threading.Lock()  # tests read it from their own thread
        self._listener = listener
        self._server = None
        self._reserved = None  # the port's socket while stopped: bound, not listening
        self._connections = {}
        self._next_connection = 0
        self._queue = None
        self._worker = None
        self._handlers = {
            "user_login_request": self._login,
            "user_logout_request": self._logout,
            "push_task_request": self._push_task,
            "emit_pulse_request": self._emit_pulse,
            "pull_task_request": self._pull_tasks,
            "pull_single_task_request": self._pull_single_task,
            "delete_task_request": self._delete_task,
            "get_number_of_task_records_request": self._count_tasks,
            "get_task_queue_info_request": self._queue_info,
            "heartbeat": self._heartbeat,
        }

    @property
    def listening(self):
        return self._server is not None

    def _emit(self, event, **data):
        if self._listener is not None:
            self._listener({"event": event, **data})

    # Life cycle and faults.

    async def start(self):
        """Listens (again) on the port; 0 picks a free one, kept for restarts."""
        if self._server is not None:
            return
        options = dict(ping_interval=None, max_size=self.max_frame_size, max_queue=MAX_QUEUED_FRAMES,
                       compression=None, process_request=self._before_handshake)
        if self._reserved is not None:
            reserved, self._reserved = self._reserved, None
            reserved.listen(socket.SOMAXCONN)
            self._server = await websockets.serve(self._serve, sock=reserved, **options)
        else:
            self._server = await websockets.serve(self._serve, self.host, self.port, **options)
        self.port = self._server.sockets[0].getsockname()[1]
        if self._worker is None:
            self._queue = asyncio.Queue()
            self._worker = asyncio.create_task(self._run_tasks())
        self._emit("listening", port=self.port)

    async def stop(self):
        """Stops listening and drops every connection, as a crashed server
        would. Accounts, sessions and tasks stay; queued tasks go on running.
        The port stays bound without listening, so that connections to it are
        refused until the next start and no other program can take it."""
        if self._server is None:
            return
        await self.drop()
        sockets = self._server.sockets
        listened = (sockets[0].family, sockets[0].getsockname()) if len(sockets) == 1 else None
        self._server.close()
        await self._server.wait_closed()
        self._server = None
        if listened is not None:
            self._reserved = _bound_socket(*listened)
        self._emit("stopped")

    async def shutdown(self):
        await self.stop()
        if self._reserved is not None:
            self._reserved.close()
            self._reserved = None
        if self._worker is not None:
            self._worker.cancel()
            with contextlib.suppress(asyncio.CancelledError):
                await self._worker
            self._worker = None

    def _targets(self, connection):
        if connection is None:
            return list(self._connections.values())
        return [self._connections[connection]] if connection in self._connections else []

    async def send(self, text, connection=None):
        """Sends a raw text frame to one connection, or to all."""
        for websocket in self._targets(connection):
            with contextlib.suppress(websockets.ConnectionClosed):
                await websocket.send(text)

    async def close(self, code, reason="", connection=None):
        """Closes connections with a close frame carrying `code`."""
        await asyncio.gather(*(websocket.close(code, reason) for websocket in self._targets(connection)))

    async def drop(self, connection=None):
        """Drops connections at the TCP level, without a close frame."""
        for websocket in self._targets(connection):
            websocket.transport.abort()

    async def freeze(self, connection=None):
        """Stops reading from connections, as a hung server would: the TCP
        connection stays, but nothing sent to it, a close frame included, is
        ever answered."""
        for websocket in self._targets(connection):
            websocket.transport.pause_reading()

    # Connections and requests.

    async def _before_handshake(self, path, headers):
        if self.handshake_delay:
            await asyncio.sleep(self.handshake_delay)
        return None  # go on with the handshake

    async def _serve(self, websocket):
        client = Client(self._next_connection, websocket)
        self._next_connection += 1
        self._connections[client.number] = websocket
        self._emit("connected", connection=client.number)
        try:
            async for text in websocket:
                if isinstance(text, str):
                    now = time.monotonic()
                    self._emit("received", connection=client.number, time=now, text=text)
                    if client.logged_in:
                        self._keep(now, client.number, text)
                    await self._handle(client, text, now)
        except websockets.ConnectionClosed:
            pass
        finally:
            del self._connections[client.number]
            self.state.disconnected(websocket)
            self._emit("disconnected", connection=client.number, code=websocket.close_code)

    @property
    def received(self):
        """(monotonic seconds, connection number, text) of the latest frames of
        logged-in connections, their successful logins included."""
        with self._received_lock:
            return list(self._received)

    def _keep(self, now, number, text):
        with self._received_lock:
            self._received.append((now, number, text))
            self._received_characters += len(text)
            while len(self._received) > RECEIVED_LIMIT or self._received_characters > RECEIVED_CHARACTERS_LIMIT:
                self._received_characters -= len(self._received.popleft()[2])

    async def _answer(self, websocket, message):
        try:
            text = json.dumps(message)
        except (RecursionError, ValueError):  # a value a client sent, nested too deep to write back
            text = json.dumps(response(message.get("msg_id", "error_response"), BAD_REQUEST,
                                       "the answer cannot be written: a value is nested too deep"))
        with contextlib.suppress(websockets.ConnectionClosed):
            await websocket.send(text)

    async def _handle(self, client, text, now):
        websocket = client.websocket
        try:
            message = json.loads(text)
        except (ValueError, RecursionError):  # not JSON, or nested deeper than the parser goes
            return await self._answer(websocket, response("error_response", BAD_REQUEST, "the text is not JSON"))
        kind = message.get("msg_id") if isinstance(message, dict) else None
        handler = self._handlers.get(kind) if isinstance(kind, str) else None
        if handler is None:
            return await self._answer(websocket, response("error_response", BAD_REQUEST, "unknown msg_id"))
        if kind == "user_login_request":
            return await self._login(client, message, text, now)
        session = self.state.session(message.get("session_id"))
        if session is None:
            if kind != "heartbeat":
                reply_kind = kind[:-len("_request")] + "_response"
                await self._answer(websocket, response(reply_kind, INVALID_SESSION, "unknown session"))
            return None
        return await handler(websocket, message, session)

    async def _login(self, client, message, text, now):
        websocket = client.websocket
        account, password = message.get("account"), message.get("password")
        if self.refuse_logins:
            return await self._answer(websocket, response("user_login_response", REFUSED, "login refused"))
        if isinstance(account, str):
            await asyncio.sleep(self.throttle.reserve_check(account))
        if not self.state.password_matches(account, password):
            client.failed_logins += 1
            await asyncio.sleep(self.throttle.failed(account, client.failed_logins))
            return await self._answer(websocket, response("user_login_response", REFUSED, "login refused"))
        self.throttle.succeeded(account)
        client.failed_logins = 0
        session = self.state.login(account, message.get("session_id"), websocket)
        if session is None:
            return await self._answer(websocket, response("user_login_response", BUSY,
                                                          "every session this account may have is in use"))
        if not client.logged_in:
            client.logged_in = True
            self._keep(now, client.number, text)
        await self._answer(websocket, response("user_login_response", OK, "logged in",
                                               session_id=session.session_id))

    async def _logout(self, websocket, message, session):
        if message.get("account") != session.account:
            return await self._answer(websocket, response("user_logout_response", REFUSED, "not this session's account"))
        self.state.logout(session)
        await self._answer(websocket, response("user_logout_response", OK, "logged out"))

    async def _heartbeat(self, websocket, message, session):
        pass  # the session check every request gets is all a heartbeat needs

    async def _push_task(self, websocket, message, session):
        task_id, qubits, gates = message.get("task_id"), message.get("task_qubits"), message.get("task_gates")
        name, description = message.get("task_name", ""), message.get("task_description", "")
        if not (_is_digits(task_id) and _is_count(qubits) and isinstance(gates, dict)
                and isinstance(name, str) and isinstance(description, str)):
            return await self._answer(websocket, response("push_task_response", BAD_REQUEST,
                                                          "task_id, task_qubits or task_gates missing or invalid"))
        if self.refuse_tasks:
            return await self._answer(websocket, response("push_task_response", BUSY, "the machine is not ready",
                                                          task_id=task_id))
        task = Task(task_id, session.account, session.session_id, name, description, qubits, gates)
        if not self.state.add_task(task):
            return await self._answer(websocket, response("push_task_response", BUSY,
                                                          "too many tasks of this account are waiting",
                                                          task_id=task_id))
        await self._answer(websocket, response("push_task_response", OK, "task queued", task_id=task_id))
        self._emit("task", task_id=task_id, state=task.state)
        self._queue.put_nowait(task)

    async def _emit_pulse(self, websocket, message, session):
        pulse_id = message.get("pulse_id")
        if not _is_digits(pulse_id):
            return await self._answer(websocket, response("emit_pulse_response", BAD_REQUEST, "pulse_id missing"))
        await self._answer(websocket, response("emit_pulse_response", OK, "pulse accepted", pulse_id=pulse_id))
        result = {key: message.get(key) for key in ("channel", "sample_points", "pulse")}
        await self._notify(session, {"msg_id": "emit_pulse_finished_post", "pulse_id": pulse_id,
                                     "pulse_result": result})

    async def _pull_tasks(self, websocket, message, session):
        page, state = message.get("page_index"), message.get("task_state")
        if not (_is_count(page) and page >= 1 and state in STATE_FILTERS):
            return await self._answer(websocket, response("pull_task_response", BAD_REQUEST,
                                                          "page_index from 1 and a task_state W, R, S, F or empty"))
        tasks = self.state.tasks_of(session.account, state)
        page_tasks = tasks[(page - 1) * PAGE_SIZE:page * PAGE_SIZE]
        summaries = [{"task_id": t.task_id, "task_name": t.name, "task_state": t.state} for t in page_tasks]
        await self._answer(websocket, response("pull_task_response", OK, "ok", page_index=page,
                                               total=len(tasks), tasks=summaries))

    async def _pull_single_task(self, websocket, message, session):
        if self.query_delay:
            await asyncio.sleep(self.query_delay)
        if message.get("account") != session.account:
            return await self._answer(websocket, response("pull_single_task_response", REFUSED,
                                                          "not this session's account"))
        task = self.state.find_task(session.account, message.get("task_id"))
        if task is None:
            return await self._answer(websocket, response("pull_single_task_response", NOT_FOUND, "no such task"))
        members = {"task_id": task.task_id, "task_state": task.state}
        if task.result is not None:
            members["task_result"] = task.result
        await self._answer(websocket, response("pull_single_task_response", OK, "ok", **members))

    async def _delete_task(self, websocket, message, session):
        task = self.state.find_task(session.account, message.get("task_id"))
        if task is None:
            return await self._answer(websocket, response("delete_task_response", NOT_FOUND, "no such task"))
        if task.state == RUNNING:
            return await self._answer(websocket, response("delete_task_response", BUSY, "the task is running",
                                                          task_id=task.task_id))
        self.state.tasks.remove(task)
        task.state = DELETED
        await self._answer(websocket, response("delete_task_response", OK, "deleted", task_id=task.task_id))

    async def _count_tasks(self, websocket, message, session):
        state = message.get("task_state")
        if state not in STATE_FILTERS:
            return await self._answer(websocket, response("get_number_of_task_records_response", BAD_REQUEST,
                                                          "task_state W, R, S, F or empty"))
        number = len(self.state.tasks_of(session.account, state))
        await self._answer(websocket, response("get_number_of_task_records_response", OK, "ok",
                                               task_state=state, number=number))

    async def _queue_info(self, websocket, message, session):
        queued = self.state.queued()
        await self._answer(websocket, response(
            "get_task_queue_info_response", OK, "ok",
            waiting=sum(t.state == WAITING for t in queued), running=sum(t.state == RUNNING for t in queued),
            own_tasks=[t.task_id for t in queued if t.account == session.account]))

    # Tasks.

    async def _notify(self, session, message):
        """Sends to the session's current connection; lost while it has none."""
        if session is not None and session.connection is not None:
            await self._answer(session.connection, message)

    async def _run_tasks(self):
        while True:
            task = await self._queue.get()
            if task.state != WAITING:
                continue
            task.state = RUNNING
            self._emit("task", task_id=task.task_id, state=task.state)
            session = self.state.session(task.session_id)
            await self._notify(session, {"msg_id": "task_started_post", "task_id": task.task_id,
                                         "task_state": RUNNING})
            task.state, task.result = await self._execute(task)
            task.gates = None  # run; only its result is asked for from now on
            if task.state == FAILED:
                reason = task.result["error"]
                log.warning("task %s of %s failed: %s", task.task_id, task.account, reason)
                self._emit("task", task_id=task.task_id, state=task.state, reason=reason)
            else:
                self._emit("task", task_id=task.task_id, state=task.state)
            session = self.state.session(task.session_id)
            await self._notify(session, {"msg_id": "task_finished_post", "task_id": task.task_id,
                                         "task_state": task.state, "task_result": task.result})

    async def _execute(self, task):
        if self.task_delay:
            await asyncio.sleep(self.task_delay)
        try:
            if self.fail_tasks:
                raise TaskFailed("the task failed")
            execution = await asyncio.to_thread(self.executor, task.gates, task.qubits)
            return FINISHED, {"execution": [float(value) for value in execution]}
        except Exception as error:  # any executor failure fails the task, never the server
            return FAILED, {"error": str(error) or type(error).__name__}
