"""Runs a TaskServer on an event loop of its own thread, for synchronous
callers such as pytest tests that drive a blocking client."""

import asyncio
import threading


class ServerThread:
    def __init__(self, server):
        self.server = server
        self._loop = asyncio.new_event_loop()
        self._thread = threading.Thread(target=self._loop.run_forever, name="taskserver", daemon=True)

    def __enter__(self):
        self._thread.start()
        self.call(self.server.start())
        return self

    def __exit__(self, *exc_info):
        try:
            self.call(self.server.shutdown())
        finally:
            self._loop.call_soon_threadsafe(self._loop.stop)
            self._thread.join()
            self._loop.close()

    def call(self, coroutine, timeout=30):
        """Runs one of the server's coroutines (start, stop, send, close, drop) and returns its result."""
        return asyncio.run_coroutine_threadsafe(coroutine, self._loop).result(timeout)

    @property
    def port(self):
        return self.server.port

    @property
    def url(self):
        return f"ws://{self.server.host}:{self.server.port}"
