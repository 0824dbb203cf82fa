"""What the test relays share: the process side (`LocalRelay`, which pairs
each client with a connection to the server, and a loop that answers one
line of stdin with one line of stdout) and the test side (`RelayProcess`,
which starts a relay script and talks to it)."""

import queue
import socket
import subprocess
import sys
import threading
import time

START_TIMEOUT_S = 10.0
COMMAND_TIMEOUT_S = 10.0


def local_listener():
    """A listening socket on 127.0.0.1 on a port the kernel chose."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    return listener


class LocalRelay:
    """Listens on 127.0.0.1 (`port`) and connects each client to the server
    on `upstream_port` (None: no server yet, the client is closed), then
    hands the pair to `relayed(client, upstream)`. A subclass sets what
    `relayed` uses before it calls this __init__: clients come at once."""

    def __init__(self, upstream_port=None):
        self.upstream_port = upstream_port
        self.lock = threading.Lock()
        self.listener = local_listener()
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def relayed(self, client, upstream):
        raise NotImplementedError

    def accept(self):
        # One failed accept (a client that reset its connection before it was
        # taken, a descriptor limit met for a moment) must not end the loop:
        # every later client would then wait for a hello that never comes.
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError as error:
                print(f"relay: accept failed: {error}", file=sys.stderr, flush=True)
                time.sleep(0.01)
                continue
            try:
                upstream = socket.create_connection(("127.0.0.1", self.upstream_port), timeout=START_TIMEOUT_S)
                upstream.settimeout(None)
                if upstream.getsockname()[1] == self.upstream_port:
                    # Connected to itself while no server listened (a local
                    # port the kernel chose from the same range); it would
                    # also keep a restarted server from its port.
                    upstream.close()
                    raise ConnectionRefusedError("connected to itself")
            except (OSError, TypeError):  # TypeError: no server yet
                client.close()
                continue
            self.relayed(client, upstream)


def serve(relay):
    """The relay process's main loop: its port first, then one answer line
    for each command line, until stdin closes."""
    print(relay.port, flush=True)
    for line in sys.stdin:
        if line.strip():
            print(relay.command(line), flush=True)


class RelayProcess:
    """A relay script run as its own process (the library's calls may keep
    the interpreter lock while they wait, so a relay thread in the test's
    process could not forward what they wait for); `port` is the one it
    printed first."""

    def __init__(self, script, *args):
        self.process = subprocess.Popen([sys.executable, script, *map(str, args)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self._lines = queue.Queue()
        threading.Thread(target=self._read_lines, daemon=True).start()
        self.port = int(self._line(START_TIMEOUT_S))

    def _read_lines(self):
        for line in self.process.stdout:
            self._lines.put(line.strip())
        self._lines.put("")

    def _line(self, timeout):
        try:
            line = self._lines.get(timeout=timeout)
        except queue.Empty:
            raise RuntimeError("the relay did not answer in time") from None
        if not line:
            raise RuntimeError("the relay has ended")
        return line

    def ask(self, text, timeout):
        """Sends one command line; its answer line, waited for up to `timeout`."""
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()
        return self._line(timeout)

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=COMMAND_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=COMMAND_TIMEOUT_S)
