"""Accounts, sessions, tasks and pulses of the local task server. They live in
the server object, not in a connection, so they survive dropped connections
and a stop and restart of the listener. Each account's sessions and tasks are
bounded: the oldest session that no client still uses, and the oldest
finished task, make room for new ones; a login that finds every session in
use, and a push beyond the waiting tasks an account may have, are refused."""

import hmac
import secrets
from dataclasses import dataclass
from typing import Any, Optional

WAITING, RUNNING, FINISHED, FAILED = "W", "R", "S", "F"
TASK_STATES = (WAITING, RUNNING, FINISHED, FAILED)
STATE_FILTERS = ("",) + TASK_STATES  # "" matches every state

SESSIONS_PER_ACCOUNT = 64
TASKS_PER_ACCOUNT = 1000  # finished ones included
QUEUED_TASKS_PER_ACCOUNT = 32  # waiting or running


@dataclass
class Session:
    session_id: str
    account: str
    connection: Any = None  # where this session's notifications go; None while disconnected


@dataclass
class Task:
    task_id: str
    account: str
    session_id: str
    name: str
    description: str
    qubits: int
    gates: Any
    state: str = WAITING
    result: Optional[dict] = None  # the "task_result" value once the task has ended


class ServerState:
    def __init__(self, accounts):
        self.accounts = dict(accounts)
        self.sessions = {}
        self.held = {}  # connection -> the id of the session its latest login gave it
        self.tasks = []  # arrival order; ids may repeat (the client's ids are seconds)

    def password_matches(self, account, password):
        expected = self.accounts.get(account) if isinstance(account, str) else None
        if expected is None or not isinstance(password, str):
            return False
        return hmac.compare_digest(expected.encode(), password.encode())

    def login(self, account, resumed_id, connection):
        """The account's session: the stored one when the login carries its id,
        else a new one; None when the account has no room for a new one."""
        session = self.session(resumed_id)
        if session is None or session.account != account:
            own = [s for s in self.sessions.values() if s.account == account]
            if len(own) >= SESSIONS_PER_ACCOUNT:
                # A client still waits on a session that an open connection
                # holds or whose task has not ended: only others may go, the
                # one this connection leaves for the new one among them.
                pending = {t.session_id for t in self.tasks if t.state in (WAITING, RUNNING)}
                unused = [s for s in own if s.session_id not in pending and not self._held(s, connection)]
                surplus = len(own) + 1 - SESSIONS_PER_ACCOUNT
                if len(unused) < surplus:
                    return None
                for old in unused[:surplus]:  # oldest first
                    del self.sessions[old.session_id]
            session = Session(secrets.token_hex(16), account)
            self.sessions[session.session_id] = session
        session.connection = connection
        self.held[connection] = session.session_id
        return session

    def _held(self, session, leaving):
        """Whether an open connection other than `leaving` has this as its session."""
        connection = session.connection
        return connection is not None and connection is not leaving and self.held.get(connection) == session.session_id

    def session(self, session_id):
        return self.sessions.get(session_id) if isinstance(session_id, str) else None

    def logout(self, session):
        self.sessions.pop(session.session_id, None)

    def disconnected(self, connection):
        self.held.pop(connection, None)
        for session in self.sessions.values():
            if session.connection is connection:
                session.connection = None

    def add_task(self, task):
        """Queues the task, dropping the account's oldest finished tasks beyond
        its limit; False when the account already has too many queued."""
        own = self.tasks_of(task.account)
        if sum(t.state in (WAITING, RUNNING) for t in own) >= QUEUED_TASKS_PER_ACCOUNT:
            return False
        surplus = len(own) + 1 - TASKS_PER_ACCOUNT
        for old in [t for t in own if t.state in (FINISHED, FAILED)][:max(0, surplus)]:
            self.tasks.remove(old)
        self.tasks.append(task)
        return True

    def tasks_of(self, account, state=""):
        return [task for task in self.tasks if task.account == account and (not state or task.state == state)]

    def find_task(self, account, task_id):
        """The latest task of the account with that id, or None."""
        matches = [task for task in self.tasks if task.account == account and task.task_id == task_id]
        return matches[-1] if matches else None

    def queued(self):
        return [task for task in self.tasks if task.state in (WAITING, RUNNING)]
