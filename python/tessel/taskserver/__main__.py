"""Command line of the local task server: python3 -m tessel.taskserver --help"""

import argparse
import asyncio
import importlib
import json
import sys

from .control import serve_with_control, write_event
from .executor import fixed_executor
from .server import DEFAULT_HOST, DEFAULT_MAX_FRAME_SIZE, DEFAULT_PORT, TaskServer
from .simulator import simulate


def _account(text):
    name, colon, password = text.partition(":")
    if not colon or not name:
        raise argparse.ArgumentTypeError(f"expected NAME:PASSWORD, got {text!r}")
    return name, password


def _port(text):
    port = int(text)
    if not 0 <= port <= 65535:
        raise argparse.ArgumentTypeError("a port from 0 to 65535")
    return port


def _execution(text):
    try:
        values = json.loads(text)
        if not isinstance(values, list) or not all(isinstance(v, (int, float)) for v in values):
            raise ValueError
    except ValueError:
        raise argparse.ArgumentTypeError("a JSON list of numbers, such as [0.5,0,0,0.5]") from None
    return values


def _executor(text):
    module_name, colon, name = text.partition(":")
    if not colon:
        raise argparse.ArgumentTypeError(f"expected MODULE:FUNCTION, got {text!r}")
    try:
        executor = getattr(importlib.import_module(module_name), name)
    except (ImportError, AttributeError) as error:
        raise argparse.ArgumentTypeError(f"cannot load {text!r}: {error}") from None
    if not callable(executor):
        raise argparse.ArgumentTypeError(f"{text!r} is not callable")
    return executor


def _frame_size(text):
    size = int(text)
    if size < 1:
        raise argparse.ArgumentTypeError("a number of bytes, 1 or more")
    return size


def _non_negative(text):
    value = float(text)
    if value < 0:
        raise argparse.ArgumentTypeError("a number of seconds, 0 or more")
    return value


def parse_arguments(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m tessel.taskserver",
        description="Local task server for the TesselInterface client library.")
    parser.add_argument("--host", default=DEFAULT_HOST, help="address to listen on (default %(default)s)")
    parser.add_argument("--port", type=_port, default=DEFAULT_PORT,
                        help="port to listen on; 0 picks a free one (default %(default)s)")
    parser.add_argument("--user", dest="users", type=_account, action="append", default=[],
                        metavar="NAME:PASSWORD", help="an account that may log in; repeat for more")
    parser.add_argument("--execution", type=_execution, default=None, metavar="JSON",
                        help='the "execution" list every task returns, instead of simulating it')
    parser.add_argument("--executor", type=_executor, default=None, metavar="MODULE:FUNCTION",
                        help="run tasks with FUNCTION(task_gates, qubits) -> execution list (overrides --execution; "
                             "default: simulate up to 3 qubits with BasicSimulator)")
    parser.add_argument("--task-delay", type=_non_negative, default=0.0, metavar="SECONDS",
                        help="how long each task runs before it finishes")
    parser.add_argument("--fail-tasks", action="store_true", help="every task ends in state F")
    parser.add_argument("--refuse-logins", action="store_true", help="refuse every login")
    parser.add_argument("--refuse-tasks", action="store_true", help="answer every push as a machine that is not ready")
    parser.add_argument("--max-frame-size", type=_frame_size, default=DEFAULT_MAX_FRAME_SIZE, metavar="BYTES",
                        help="the largest frame a client may send; a larger one ends its connection "
                             "(default %(default)s)")
    parser.add_argument("--control", action="store_true",
                        help="read JSON commands from stdin and write JSON events to stdout (for tests)")
    return parser.parse_args(argv)


def main(argv=None):
    args = parse_arguments(argv)
    if not args.users:
        print("warning: no --user given, so no login can succeed", file=sys.stderr)
    executor = args.executor
    if executor is None:
        executor = fixed_executor(args.execution) if args.execution is not None else simulate
    server = TaskServer(dict(args.users), args.host, args.port, executor, task_delay=args.task_delay,
                        fail_tasks=args.fail_tasks, refuse_logins=args.refuse_logins, refuse_tasks=args.refuse_tasks,
                        listener=write_event if args.control else None, max_frame_size=args.max_frame_size)
    if args.control:
        asyncio.run(serve_with_control(server))
        return 0

    async def serve_forever():
        await server.start()
        print(f"Tessel task server listening on ws://{server.host}:{server.port}", flush=True)
        await asyncio.Future()

    try:
        asyncio.run(serve_forever())
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
