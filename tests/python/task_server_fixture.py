"""pytest fixtures: a task server on a free port of 127.0.0.1, run on its own
thread. Import them into a test module or conftest:

    from task_server_fixture import task_server, task_server_accounts  # noqa: F401

Override `task_server_accounts` to log in with other accounts; drive faults
with task_server.call(task_server.server.drop()) and the like."""

import pytest

from tessel.taskserver import ServerThread, TaskServer


@pytest.fixture
def task_server_accounts():
    return {"alice": "secret"}


@pytest.fixture
def task_server(task_server_accounts):
    with ServerThread(TaskServer(task_server_accounts, port=0)) as running:
        yield running
