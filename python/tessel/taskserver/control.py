"""The stdin/stdout control channel: a test process that spawned the server
writes one JSON command a line to its stdin and reads one JSON event a line
from its stdout. The server ends when its stdin closes, so it never outlives
the test that started it.

Commands:
  {"command": "send", "text": T}           a raw text frame to every connection
  {"command": "send", "fault": NAME}       one of FAULT_FRAMES
  {"command": "send", "large": N}          an unknown-kind frame of N bytes
  {"command": "close", "code": C}          close frames with code C
  {"command": "drop"}                      drop the TCP connections
  {"command": "freeze"}                    stop reading from the connections (a hung server)
  {"command": "stop"} / {"command": "start"}   stop listening, listen again
  {"command": "set", ...}                  refuse_logins, task_delay, fail_tasks, execution, handshake_delay
  {"command": "quit"}
"send", "close", "drop" and "freeze" take an optional "connection" number. Each command
is answered by {"event": "done", "command": ...} or {"event": "error", ...};
the server also reports "listening", "connected", "disconnected",
"received" (with the frame's "text" and "time") and "task" events.
"""

import asyncio
import json
import sys
import threading

from .executor import fixed_executor
from .server import FAULT_FRAMES, large_frame


def write_event(event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def _frame(command):
    if "fault" in command:
        return FAULT_FRAMES[command["fault"]]
    if "large" in command:
        return large_frame(int(command["large"]))
    return command["text"]


def _configure(server, command):
    if "refuse_logins" in command:
        server.refuse_logins = bool(command["refuse_logins"])
    if "fail_tasks" in command:
        server.fail_tasks = bool(command["fail_tasks"])
    if "task_delay" in command:
        server.task_delay = float(command["task_delay"])
    if "execution" in command:
        server.executor = fixed_executor(command["execution"])
    if "handshake_delay" in command:
        server.handshake_delay = float(command["handshake_delay"])


async def _execute(server, command):
    name = command.get("command")
    connection = command.get("connection")
    if name == "send":
        await server.send(_frame(command), connection)
    elif name == "close":
        await server.close(int(command["code"]), command.get("reason", ""), connection)
    elif name == "drop":
        await server.drop(connection)
    elif name == "freeze":
        await server.freeze(connection)
    elif name == "stop":
        await server.stop()
    elif name == "start":
        await server.start()
    elif name == "set":
        _configure(server, command)
    else:
        raise ValueError(f"unknown command {name!r}")


async def serve_with_control(server):
    loop = asyncio.get_running_loop()
    lines = asyncio.Queue()

    def read_stdin():
        for line in sys.stdin:
            loop.call_soon_threadsafe(lines.put_nowait, line)
        loop.call_soon_threadsafe(lines.put_nowait, None)

    threading.Thread(target=read_stdin, name="control", daemon=True).start()
    await server.start()
    try:
        while (line := await lines.get()) is not None:
            if not line.strip():
                continue
            try:
                command = json.loads(line)
                if command.get("command") == "quit":
                    break
                await _execute(server, command)
                write_event({"event": "done", "command": command.get("command")})
            except (ValueError, KeyError, TypeError, AttributeError) as error:
                write_event({"event": "error", "message": f"{type(error).__name__}: {error}"})
    finally:
        await server.shutdown()
