"""A TCP relay on 127.0.0.1 in front of a Cap'n Proto kernel that ends the
link on command, in the ways a link can end. It passes the kernel's banner
on, then whole Cap'n Proto messages only (segment table, then segments), so
that it knows where each one ends.

It runs as a process of its own (the library's calls may keep the
interpreter lock while they wait); `LinkRelay` starts it and sends it
commands, one line each, answered by one line.

Commands:
  upstream PORT  the kernel to connect to, for every later client
  end HOW        ends every link open now, END_AFTER_S after the command
                 (whole messages go on until then; nothing later is read
                 from the kernel):
                   close      an orderly close (FIN) both ways
                   reset      a reset (RST: SO_LINGER 0, then close)
                   midframe   the first half of the kernel's next message,
                              then an orderly close
                   halfclose  the client's receiving side only (FIN); what
                              the client sends is read and dropped
                   silent     nothing goes either way any more, and nothing
                              is closed: a half-open link
                 answered "ended HOW" once done; later clients are relayed
                 as before
  last T0 STEP   the greatest 8-byte aligned little-endian u64 of the
                 messages passed to the links ended last that is T0 plus a
                 multiple of STEP (below 2^40 ticks on): the first-sample
                 time stamp of the last vector that went to the client;
                 "none" when there is none
"""
import os
import select
import socket
import struct
import threading
import time

from relay_process import COMMAND_TIMEOUT_S, LocalRelay, RelayProcess, serve

BANNER_BYTES = 256
END_AFTER_S = 0.2
ENDINGS = ("close", "reset", "midframe", "halfclose", "silent")


def message_size(buffer):
    """The size of the Cap'n Proto message at the start of `buffer`; None
    while its segment table is incomplete."""
    if len(buffer) < 4:
        return None
    segments = struct.unpack_from("<I", buffer)[0] + 1
    table = 4 + 4 * segments
    table += table % 8
    if len(buffer) < table:
        return None
    return table + 8 * sum(struct.unpack_from(f"<{segments}I", buffer, 4))


class Link:
    def __init__(self, client, upstream):
        self.client = client
        self.upstream = upstream
        self.sent = []  # whole messages passed to the client
        self.ending = None
        self.end_at = 0.0
        self.ended = threading.Event()
        for s in (client, upstream):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.up = threading.Thread(target=self.pump_up, daemon=True)
        self.up.start()
        threading.Thread(target=self.pump_down, daemon=True).start()

    def pump_up(self):
        # Never blocked for long in a read: a socket is closed only once this
        # pump has let it go (a close under a blocked read would wait for it).
        try:
            while not self.due():
                readable, _, _ = select.select([self.client], [], [], 0.05)
                if not readable:
                    continue
                data = self.client.recv(65536)
                if not data:
                    break
                self.upstream.sendall(data)
        except (OSError, ValueError):
            pass
        if self.ending is None:
            self.close_both()

    def close_both(self):
        for s in (self.client, self.upstream):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def due(self):
        return self.ending is not None and time.monotonic() >= self.end_at

    def wants_more(self, buffer):
        """Whether the pump reads on: until the end is due, and for a cut in
        the middle of a message until one more whole message is in."""
        if not self.due():
            return True
        size = message_size(buffer)
        return self.ending == "midframe" and (size is None or len(buffer) < size)

    def pump_down(self):
        buffer = bytearray()
        banner = BANNER_BYTES
        try:
            while self.wants_more(buffer):
                readable, _, _ = select.select([self.upstream], [], [], 0.01)
                if not readable:
                    continue
                data = self.upstream.recv(262144)
                if not data:
                    break
                buffer += data
                if banner:
                    n = min(banner, len(buffer))
                    self.client.sendall(bytes(buffer[:n]))
                    del buffer[:n]
                    banner -= n
                while not self.due() and message_size(buffer) is not None and len(buffer) >= message_size(buffer):
                    size = message_size(buffer)
                    message = bytes(buffer[:size])
                    del buffer[:size]
                    self.client.sendall(message)
                    self.sent.append(message)
        except (OSError, ValueError):
            pass
        if self.ending is None:
            # Ended by either side before any command: nothing is left to end.
            self.close_both()
            self.ended.set()
            return
        self.finish(self.ending, buffer)

    def finish(self, how, buffer):
        self.up.join()
        try:
            if how == "reset":
                self.client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.client.close()
            elif how == "midframe":
                size = message_size(buffer)
                self.client.sendall(bytes(buffer[:max(size // 2, 1)]))
                self.client.shutdown(socket.SHUT_RDWR)
                self.client.close()
            elif how == "halfclose":
                self.client.shutdown(socket.SHUT_WR)
            elif how == "close":
                self.client.shutdown(socket.SHUT_RDWR)
                self.client.close()
        except OSError:
            pass
        if how != "silent":
            self.upstream.close()
        self.ended.set()
        if how == "halfclose":
            # Reads on (and drops) what the client sends, until it goes.
            try:
                while self.client.recv(65536):
                    pass
            except OSError:
                pass
            self.client.close()


class Relay(LocalRelay):
    def __init__(self):
        self.links = []
        self.ended_links = []
        super().__init__()

    def relayed(self, client, upstream):
        with self.lock:
            self.links.append(Link(client, upstream))

    def end(self, how):
        with self.lock:
            links, self.links = self.links, []
        for link in links:
            link.end_at = time.monotonic() + END_AFTER_S
            link.ending = how
        for link in links:
            if not link.ended.wait(COMMAND_TIMEOUT_S):
                return "end timed out"
        self.ended_links = links
        return f"ended {how}"

    def last(self, first, step):
        best = None
        for link in self.ended_links:
            for message in link.sent:
                for (value,) in struct.iter_unpack("<Q", message[:len(message) - len(message) % 8]):
                    if first <= value < first + (1 << 40) and (value - first) % step == 0:
                        best = value if best is None else max(best, value)
        return "none" if best is None else str(best)

    def command(self, line):
        words = line.split()
        if words[0] == "upstream":
            self.upstream_port = int(words[1])
            return "ok"
        if words[0] == "end" and words[1] in ENDINGS:
            return self.end(words[1])
        if words[0] == "last":
            return self.last(int(words[1]), int(words[2]))
        return "unknown command"


def main():
    serve(Relay())


class LinkRelay(RelayProcess):
    """The relay process; `port` is where clients connect."""

    def __init__(self):
        super().__init__(os.path.abspath(__file__))

    def command(self, text):
        answer = self.ask(text, COMMAND_TIMEOUT_S + 1)
        if answer in ("unknown command", "end timed out"):
            raise RuntimeError(f"relay command {text!r}: {answer}")
        return answer

    def upstream(self, port):
        self.command(f"upstream {port}")

    def end(self, how):
        self.command(f"end {how}")

    def last_time_stamp(self, first, step):
        answer = self.command(f"last {first} {step}")
        return None if answer == "none" else int(answer)


if __name__ == "__main__":
    main()
