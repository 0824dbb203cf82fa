"""A stream frame corrupted on its way from the simulated server (a process
of its own) through a relay of ours: the poll that meets it fails naming
the path and value type, and the samples received before it are not lost."""
import socket
import subprocess
import sys
import struct
import threading

import numpy as np
import pytest

from conftest import DEV, SimServer

SAMPLE = f"/{DEV}/demods/0/sample"
NODE_DATA = 15
HEADER = struct.Struct("<HHIHH")
CORRUPT_AT = 300  # data frames passed intact before the corrupted one
WAIT_S = 10.0


class CorruptingRelay:
    """Passes the client's bytes on as they are; of the server's, the hello
    line as it is, then frames, the CORRUPT_AT-th data frame of SAMPLE with
    its value count raised by one."""

    def __init__(self, server_port):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.server_port = server_port
        self.first_timestamp = None
        self.corrupted = threading.Event()
        self.passed = 0
        self.threads = [threading.Thread(target=self._run, daemon=True)]
        self.threads[0].start()

    def _run(self):
        # Every connection of the client is relayed (a session may open more than one).
        self.listener.settimeout(WAIT_S)
        self.sockets = []
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", self.server_port), timeout=WAIT_S)
            for s in (client, server):
                s.settimeout(None)
            self.sockets += [client, server]
            for target, args in ((self._pass, (client, server)), (self._down, (server, client))):
                thread = threading.Thread(target=target, args=args, daemon=True)
                thread.start()
                self.threads.append(thread)

    @staticmethod
    def _pass(source, target):
        try:
            while data := source.recv(65536):
                target.sendall(data)
        except OSError:
            pass

    def _down(self, server, client):
        buffer = b""
        try:
            while b"\n" not in buffer:
                buffer += server.recv(65536)
            line, buffer = buffer.split(b"\n", 1)
            client.sendall(line + b"\n")
            while True:
                while len(buffer) >= HEADER.size and len(buffer) >= HEADER.unpack_from(buffer)[2]:
                    kind, _, length, reference, _ = HEADER.unpack_from(buffer)
                    frame, buffer = bytearray(buffer[:length]), buffer[length:]
                    if kind == NODE_DATA and reference == 0:
                        count, = struct.unpack_from("<I", frame, 14)
                        path_length, = struct.unpack_from("<H", frame, 18)
                        if frame[20:20 + path_length].decode().lower() == SAMPLE:
                            if self.first_timestamp is None:
                                self.first_timestamp, = struct.unpack_from("<Q", frame, 20 + path_length)
                                print(f"first {self.first_timestamp}", flush=True)
                            self.passed += 1
                            if self.passed == CORRUPT_AT:
                                struct.pack_into("<I", frame, 14, count + 1)
                                self.corrupted.set()
                                print("corrupted", flush=True)
                    client.sendall(frame)
                data = server.recv(65536)
                if not data:
                    return
                buffer += data
        except OSError:
            pass

    def close(self):
        self.listener.close()
        for s in getattr(self, "sockets", ()):
            s.close()


class RelayProcess:
    """The relay in a process of its own: the client's calls hold the
    interpreter while they wait, which would stall a relay thread here."""

    def __init__(self, server_port):
        self.process = subprocess.Popen([sys.executable, __file__, str(server_port)], stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())

    def report(self):
        """The first timestamp passed and whether a frame was corrupted."""
        first = self.process.stdout.readline().split()
        corrupted = self.process.stdout.readline().strip() == "corrupted"
        return int(first[1]), corrupted

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=WAIT_S)


@pytest.fixture
def relay():
    server = SimServer()
    r = RelayProcess(server.port)
    yield r
    r.stop()
    server.stop()


def test_corrupt_frame_fails_the_poll_but_keeps_the_samples_before_it(core, relay):
    daq = core.qxDAQServer("127.0.0.1", relay.port, 6)
    daq.setInt(f"/{DEV}/demods/0/enable", 1)
    daq.syncSetDouble(f"/{DEV}/demods/0/rate", 100e3)
    daq.subscribe(SAMPLE)
    with pytest.raises(core.errors.CoreError) as info:
        daq.poll(WAIT_S, 100, 0, True)
    first_timestamp, corrupted = relay.report()
    assert corrupted
    assert f"path '{SAMPLE}' with value type" in str(info.value)
    kept = daq.poll(0.05, 100, 0, True)[SAMPLE]
    timestamps = np.asarray(kept["timestamp"], dtype=np.uint64)
    assert int(timestamps[0]) == first_timestamp
    daq.unsubscribe("*")


if __name__ == "__main__":
    relay = CorruptingRelay(int(sys.argv[1]))
    print(relay.port, flush=True)
    relay.threads[0].join()
    # The connections accepted go on until they close (or the test ends this process).
    for thread in relay.threads[1:]:
        thread.join()
