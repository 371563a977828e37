"""A local task server for the TesselInterface client library.

It speaks the server side of the client's WebSocket/JSON protocol: logins
checked against the accounts it was given, random session ids checked on
every request and resumable after a dropped connection, a task queue with the
states W, R, S and F run by a pluggable executor, pulses, task lists and
queue queries. Tests drive its faults (refused logins, delayed and failed
tasks, malformed frames, close codes, dropped connections, a stop and
restart) through its methods or its stdin control channel.

    python3 -m tessel.taskserver --user alice:secret
"""

from .executor import TaskFailed, fixed_executor
from .server import DEFAULT_HOST, DEFAULT_PORT, TaskServer
from .thread import ServerThread

__all__ = ["DEFAULT_HOST", "DEFAULT_PORT", "ServerThread", "TaskFailed", "TaskServer", "fixed_executor"]
