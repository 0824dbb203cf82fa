"""A TCP relay on 127.0.0.1 that stands between a session and the simulated
server and misbehaves on request: delays, writes split into single bytes,
stalls, duplicated or reordered replies, dropped connections and a corrupted
stream frame.

It runs as a process of its own: most calls of the library keep the
interpreter lock while they wait, so a relay thread in the test's process
could not forward what they wait for. `FaultRelay` starts it and sends it
commands, one line each, answered by one line.

After its greeting line, it cuts the server's byte stream into binmsg frames (12-byte header: type
u16, 0 u16, whole length u32, reference u16, 0 u16, little-endian): a reply
carries the reference of its request, a stream frame (node data) reference 0.

Commands:
  delay S       every forwarded piece waits S seconds first (both ways)
  split N       the next N bytes of each direction go out one byte a write
  stall S       nothing goes to the client for S seconds
  duplicate     the next reply goes out twice (the copy after the next reply
                of another request, or 50 ms later)
  reorder       the next reply waits for the next one of another request and
                goes after it
  corrupt       the next demodulator stream frame announces one sample more
                than it carries
  retype PATH   every later demodulator stream frame of PATH comes as
                another value type, doubles with timestamp (the samples'
                timestamp and x): a whole, well-formed frame of the wrong type
  mangle PATH HOW
                every later stream frame of PATH is malformed as HOW says
                (one of MANGLES: a field of the data message, of a scope
                frame or of a vector frame, set to a value at its limits)
  shift PATH N  every later demodulator stream frame of PATH (* for every
                path) has its samples' timestamps moved by N ticks (0: as
                sent)
  skip PATH     the next demodulator stream frame of PATH is not sent: its
                samples are lost
  drop          closes every connection (both sides)
  clear         no more faults (a pending stall, split or delay ends)
  stats         JSON counts of what was done, and the path and sample count
                of the last corrupted frame
"""
import json
import os
import select
import socket
import struct
import sys
import threading
import time

from relay_process import COMMAND_TIMEOUT_S, LocalRelay, RelayProcess, serve

HEADER = struct.Struct("<HHIHH")
NODE_DATA = 15
DEMOD_SAMPLE = 3
# A held reply goes out alone when no second one follows within this.
REORDER_WAIT_S = 0.2
# The copies of a duplicated reply go out after the next reply of another
# request, or after this.
COPY_WAIT_S = 0.05


DOUBLE_TS = 32
DOUBLE_TS_RECORD = struct.Struct("<Qd")
DEMOD_RECORD_SIZE = 64


def frame_path(frame):
    """The lower-cased path of a data frame."""
    size = struct.unpack_from("<H", frame, HEADER.size + 6)[0]
    return frame[HEADER.size + 8:HEADER.size + 8 + size].decode(errors="replace").lower()


def retyped(frame):
    """A demodulator sample frame as a frame of doubles with timestamp (each
    sample's timestamp and x); None for any other frame."""
    value_type, count = struct.unpack_from("<HI", frame, HEADER.size)
    if value_type != DEMOD_SAMPLE:
        return None
    size = struct.unpack_from("<H", frame, HEADER.size + 6)[0]
    values = HEADER.size + 8 + size
    body = bytearray(struct.pack("<HI", DOUBLE_TS, count) + frame[HEADER.size + 6:values])
    for k in range(count):
        timestamp, x = struct.unpack_from("<Qd", frame, values + k * DEMOD_RECORD_SIZE)
        body += DOUBLE_TS_RECORD.pack(timestamp, x)
    kind, zero, _, reference, zero2 = HEADER.unpack_from(frame)
    return HEADER.pack(kind, zero, HEADER.size + len(body), reference, zero2) + bytes(body)


def shifted(frame, ticks):
    """A demodulator sample frame with every timestamp moved by `ticks`;
    None for any other frame."""
    value_type, count = struct.unpack_from("<HI", frame, HEADER.size)
    if value_type != DEMOD_SAMPLE:
        return None
    size = struct.unpack_from("<H", frame, HEADER.size + 6)[0]
    values = HEADER.size + 8 + size
    out = bytearray(frame)
    for k in range(count):
        at = values + k * DEMOD_RECORD_SIZE
        if at + 8 > len(out):
            break
        struct.pack_into("<Q", out, at, (struct.unpack_from("<Q", out, at)[0] + ticks) % (1 << 64))
    return bytes(out)


def corrupt_count(frame):
    """The frame with its sample count one higher: the records no longer fill
    the body. None when the frame is not a demodulator sample frame."""
    if len(frame) < HEADER.size + 6:
        return None
    value_type, count = struct.unpack_from("<HI", frame, HEADER.size)
    if value_type != DEMOD_SAMPLE or count == 0:
        return None
    out = bytearray(frame)
    struct.pack_into("<I", out, HEADER.size + 2, count + 1)
    return bytes(out)


def with_body(frame, body):
    """The frame with another body, its header's length to match."""
    kind, zero, _, reference, zero2 = HEADER.unpack_from(frame)
    return HEADER.pack(kind, zero, HEADER.size + len(body), reference, zero2) + bytes(body)


def values_at(body):
    """Where the values of a data message body begin (after type, count, path)."""
    return 8 + struct.unpack_from("<H", body, 6)[0]


def set_field(fmt, at, value):
    def change(body):
        if len(body) < at + struct.calcsize(fmt):
            return None
        struct.pack_into(fmt, body, at, value)
        return body
    return change


def cut(keep):
    """The body cut to `keep` bytes (negative: that many bytes fewer)."""
    def change(body):
        n = keep if keep >= 0 else len(body) + keep
        return body[:max(n, 0)] if 0 <= n < len(body) else None
    return change


def count_plus(n):
    def change(body):
        struct.pack_into("<I", body, 2, struct.unpack_from("<I", body, 2)[0] + n)
        return body
    return change


def path_byte(value):
    """A byte of the path (its second) replaced."""
    def change(body):
        if struct.unpack_from("<H", body, 6)[0] < 2:
            return None
        body[9] = value
        return body
    return change


def value_byte(value):
    """The last byte of a text value replaced (byte arrays: length u32, bytes)."""
    def change(body):
        if len(body) <= values_at(body):
            return None
        body[-1] = value
        return body
    return change


def scope_frames_at(body):
    """Where the scope frames begin and their size, from the message's format word."""
    at = values_at(body)
    v = struct.unpack_from("<H", body, at)[0]
    if v < 8:
        return at + 12, struct.unpack_from("<H", body, at + 10)[0]
    return at + 2, v


def scope_field(offset, fmt, value):
    """A field of every scope frame's header set to `value`."""
    def change(body):
        first, size = scope_frames_at(body)
        frames = struct.unpack_from("<I", body, 2)[0]
        if size <= offset or len(body) < first + frames * size:
            return None
        for k in range(frames):
            at = first + k * size + offset
            if fmt == "<I24":  # the low 24 bits of a word
                word = struct.unpack_from("<I", body, at)[0]
                struct.pack_into("<I", body, at, (word & 0xFF000000) | value)
            else:
                struct.pack_into(fmt, body, at, value)
        return body
    return change


def vector_field(offset, fmt, value):
    """A field of a vector frame (from its timestamp) set to `value`."""
    def change(body):
        return set_field(fmt, values_at(body) + offset, value)(body)
    return change


# Malformed data messages, by name: each a change of the body (a bytearray
# from the value type on), None when it does not apply to the frame.
MANGLES = {
    "count+1": count_plus(1),
    "count-max": set_field("<I", 2, 0xFFFFFFFF),
    "count-zero": set_field("<I", 2, 0),
    "size-cut": cut(-3),
    "size-header": cut(5),
    "path-length-max": set_field("<H", 6, 0xFFFF),
    "path-not-utf8": path_byte(0xFF),
    "path-nul": path_byte(0x00),
    "type-unknown": set_field("<H", 0, 999),
    "type-max": set_field("<H", 0, 0xFFFF),
    "type-double": set_field("<H", 0, 1),
    "value-not-utf8": value_byte(0xFF),
    "scope-length-2^31": scope_field(20, "<I", 0x80000000),
    "scope-length-max": scope_field(20, "<I", 0xFFFFFFFF),
    "scope-frames-max": scope_field(4, "<I24", 0xFFFFFF),
    "scope-words-max": scope_field(36, "<I", 0xFFFFFFFF),
    "vector-payload-7": vector_field(8, "<H", 7),
    "vector-payload-max": vector_field(8, "<H", 0xFFFF),
    "vector-element-type-99": vector_field(18, "<I", 99),
    "vector-length-max": vector_field(22, "<I", 0xFFFFFFFF),
}


def mangled(frame, how):
    """The stream frame malformed as `how` says; None when that does not apply."""
    body = MANGLES[how](bytearray(frame[HEADER.size:]))
    return None if body is None else with_body(frame, body)


class Faults:
    """What the relay does next; shared by every connection."""

    def __init__(self):
        self.lock = threading.Lock()
        self.clear()
        self.stats = {"duplicated": 0, "reordered": 0, "corrupted": 0, "dropped": 0, "split_bytes": 0,
                      "stalls": 0, "connections": 0, "retyped": 0, "shifted": 0, "skipped": 0,
                      "mangled": 0}

    def clear(self):
        self.delay = 0.0
        self.split_up = 0
        self.split_down = 0
        self.stall_until = 0.0
        self.duplicate = False
        self.reorder = False
        self.corrupt = False
        self.retype = set()
        self.mangle = {}
        self.shift = {}
        self.skip = set()

    def count(self, key, n=1):
        with self.lock:
            self.stats[key] += n


class Connection:
    def __init__(self, relay, client, upstream):
        self.relay = relay
        self.faults = relay.faults
        self.client = client
        self.upstream = upstream
        self.closed = threading.Event()
        self.pumps_lock = threading.Lock()
        self.pumps = 2
        self.held = None
        self.held_since = 0.0
        self.copies = []
        self.copies_since = 0.0
        for s in (client, upstream):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=self.pump_up, daemon=True).start()
        threading.Thread(target=self.pump_down, daemon=True).start()

    def close(self):
        """Ends both directions: the shutdown wakes a pump blocked on either
        socket. The sockets are closed by the last pump to end, so that no
        pump reads a descriptor closed (and perhaps reused) under it."""
        if self.closed.is_set():
            return
        self.closed.set()
        for s in (self.client, self.upstream):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def pump_ended(self):
        self.close()
        with self.pumps_lock:
            self.pumps -= 1
            last = self.pumps == 0
        if last:
            self.client.close()
            self.upstream.close()

    def send(self, sock, data, direction):
        f = self.faults
        if f.delay > 0:
            time.sleep(f.delay)
        while time.monotonic() < f.stall_until and direction == "down" and not self.closed.is_set():
            time.sleep(0.01)
        with f.lock:
            attr = "split_" + direction
            n = min(getattr(f, attr), len(data))
            setattr(f, attr, getattr(f, attr) - n)
        if n:
            f.count("split_bytes", n)
        for i in range(n):
            sock.sendall(data[i:i + 1])
        sock.sendall(data[n:])

    def pump_up(self):
        try:
            while True:
                data = self.client.recv(65536)
                if not data:
                    break
                self.send(self.upstream, data, "up")
        except OSError:
            pass
        self.pump_ended()

    def frames_to_send(self, frame):
        """What goes to the client for one frame from the server."""
        f = self.faults
        _, _, _, reference, _ = HEADER.unpack_from(frame)
        out = []
        if self.copies:
            if reference == HEADER.unpack_from(self.copies[0])[3]:
                self.copies.append(frame)
                return [frame]
            if reference != 0:
                out, self.copies = self.copies, []
        if self.held is not None and reference != 0:
            held_reference = HEADER.unpack_from(self.held)[3]
            # The frames of one reply (a get's status and data) keep their
            # order: only replies of different requests change places.
            if reference == held_reference:
                out += [self.held, frame]
            else:
                out += [frame, self.held]
                f.count("reordered")
            self.held = None
            return out
        if f.mangle and reference == 0 and HEADER.unpack_from(frame)[0] == NODE_DATA:
            how = f.mangle.get(frame_path(frame))
            changed = mangled(frame, how) if how else None
            if changed is not None:
                f.count("mangled")
                return out + [changed]
        if f.retype and reference == 0 and HEADER.unpack_from(frame)[0] == NODE_DATA and \
                frame_path(frame) in f.retype:
            changed = retyped(frame)
            if changed is not None:
                f.count("retyped")
                return out + [changed]
        if f.skip and reference == 0 and HEADER.unpack_from(frame)[0] == NODE_DATA and \
                struct.unpack_from("<H", frame, HEADER.size)[0] == DEMOD_SAMPLE:
            with f.lock:
                taken = frame_path(frame) in f.skip
                f.skip.discard(frame_path(frame))
            if taken:
                f.count("skipped")
                return out
        if f.shift and reference == 0 and HEADER.unpack_from(frame)[0] == NODE_DATA:
            ticks = f.shift.get(frame_path(frame), f.shift.get("*", 0))
            changed = shifted(frame, ticks) if ticks else None
            if changed is not None:
                f.count("shifted")
                frame = changed
        with f.lock:
            take_corrupt = f.corrupt and reference == 0 and corrupt_count(frame) is not None
            if take_corrupt:
                f.corrupt = False
            take_duplicate = f.duplicate and reference != 0
            if take_duplicate:
                f.duplicate = False
            take_reorder = f.reorder and reference != 0 and not take_duplicate
            if take_reorder:
                f.reorder = False
        if take_corrupt:
            f.count("corrupted")
            count = struct.unpack_from("<I", frame, HEADER.size + 2)[0]
            size = struct.unpack_from("<H", frame, HEADER.size + 6)[0]
            path = frame[HEADER.size + 8:HEADER.size + 8 + size].decode(errors="replace")
            with f.lock:
                f.stats["last_corrupted"] = {"path": path, "samples": count}
            return out + [corrupt_count(frame)]
        if take_duplicate:
            # The whole reply goes again (a get's status and data): copies
            # of its frames follow once it is complete.
            f.count("duplicated")
            self.copies, self.copies_since = [frame], time.monotonic()
            return out + [frame]
        if take_reorder:
            self.held, self.held_since = frame, time.monotonic()
            return out
        return out + [frame]

    def pump_down(self):
        buffer = bytearray()
        greeted = False
        try:
            while True:
                readable, _, _ = select.select([self.upstream], [], [], 0.05)
                if readable:
                    data = self.upstream.recv(262144)
                    if not data:
                        break
                    buffer += data
                out = []
                if not greeted:
                    # The server's greeting is a line of text.
                    end = buffer.find(b"\n")
                    if end < 0:
                        continue
                    out.append(bytes(buffer[:end + 1]))
                    del buffer[:end + 1]
                    greeted = True
                while len(buffer) >= HEADER.size:
                    length = HEADER.unpack_from(buffer)[2]
                    if length < HEADER.size:
                        # No frames to be found any more: pass the bytes on.
                        out.append(bytes(buffer))
                        buffer.clear()
                        break
                    if len(buffer) < length:
                        break
                    out += self.frames_to_send(bytes(buffer[:length]))
                    del buffer[:length]
                if self.held is not None and time.monotonic() - self.held_since > REORDER_WAIT_S:
                    out.append(self.held)
                    self.held = None
                if self.copies and time.monotonic() - self.copies_since > COPY_WAIT_S:
                    out += self.copies
                    self.copies = []
                if out:
                    self.send(self.client, b"".join(out), "down")
        except (OSError, ValueError):  # ValueError: a socket closed under select
            pass
        self.pump_ended()


class Relay(LocalRelay):
    def __init__(self, upstream_port):
        self.faults = Faults()
        self.connections = []
        super().__init__(upstream_port)

    def relayed(self, client, upstream):
        self.faults.count("connections")
        with self.lock:
            self.connections = [c for c in self.connections if not c.closed.is_set()]
            self.connections.append(Connection(self, client, upstream))

    def drop(self):
        with self.lock:
            connections, self.connections = self.connections, []
        for c in connections:
            c.close()
        self.faults.count("dropped", len(connections))

    def command(self, line):
        words = line.split()
        f = self.faults
        name, args = words[0], words[1:]
        if name == "delay":
            f.delay = float(args[0])
        elif name == "split":
            with f.lock:
                f.split_up = f.split_down = int(args[0])
        elif name == "stall":
            f.stall_until = time.monotonic() + float(args[0])
            f.count("stalls")
        elif name in ("duplicate", "reorder", "corrupt"):
            setattr(f, name, True)
        elif name == "retype":
            with f.lock:
                f.retype = f.retype | {args[0].lower()}
        elif name == "mangle":
            if args[1] not in MANGLES:
                return "unknown command"
            with f.lock:
                f.mangle = {**f.mangle, args[0].lower(): args[1]}
        elif name == "shift":
            with f.lock:
                f.shift = {**f.shift, args[0].lower(): int(args[1])}
        elif name == "skip":
            with f.lock:
                f.skip = f.skip | {args[0].lower()}
        elif name == "drop":
            self.drop()
        elif name == "clear":
            with f.lock:
                f.clear()
        elif name == "stats":
            with f.lock:
                return json.dumps(f.stats)
        else:
            return "unknown command"
        return "ok"


def main():
    serve(Relay(int(sys.argv[1])))


class FaultRelay(RelayProcess):
    """The relay process in front of the server on `upstream_port`; `port`
    is where sessions connect."""

    def __init__(self, upstream_port):
        super().__init__(os.path.abspath(__file__), upstream_port)

    def command(self, text):
        answer = self.ask(text, COMMAND_TIMEOUT_S)
        if answer == "unknown command":
            raise ValueError(f"relay command {text!r}")
        return answer

    def delay(self, seconds):
        self.command(f"delay {seconds}")

    def split(self, count):
        self.command(f"split {count}")

    def stall(self, seconds):
        self.command(f"stall {seconds}")

    def duplicate_next_reply(self):
        self.command("duplicate")

    def reorder_next_replies(self):
        self.command("reorder")

    def corrupt_next_stream_frame(self):
        self.command("corrupt")

    def retype_stream(self, path):
        self.command(f"retype {path}")

    def mangle_stream(self, path, how):
        self.command(f"mangle {path} {how}")

    def shift_timestamps(self, path, ticks):
        self.command(f"shift {path} {ticks}")

    def skip_next_frame(self, path):
        self.command(f"skip {path}")

    def drop_connections(self):
        self.command("drop")

    def clear(self):
        self.command("clear")

    def stats(self):
        return json.loads(self.command("stats"))


if __name__ == "__main__":
    main()
