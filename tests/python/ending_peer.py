"""A binmsg peer on 127.0.0.1 that streams a little and then ends the
connection in one of the ways a connection can end. Prints its port, serves
one client and exits. Runs as a process of its own, so that it needs no
interpreter lock of the client's.

Usage: ending_peer.py ENDING [FRAMES [PORT [AFTER]]]

After the client's first subscribe it sends FRAMES (default 1) data messages
of ten demodulator samples each for the subscribed path (timestamps 0, 100,
200, ... counting on across the messages), answers requests for END_AFTER_S
more (AFTER "answer", the default) or reads them without an answer, but for
the time base (AFTER "silent": a call that waits meets the end before any
poll does), and ends:
  close      an orderly close (FIN)
  reset      a reset (RST)
  midframe   half a frame (a header announcing more), then an orderly close
  halfclose  its sending side only (the client reads the end; the peer still
             reads what the client sends)
  kill       the process kills itself (the system ends the connection)

Gets are answered with the integer 1 (value type 2), the revision with the
hello's, the clock and time base ("clockbase", "timebase") with 1.8e9; subscribes and unsubscribes with their replies;
every other request with an error reply (code 0x8010)."""
import os
import signal
import socket
import struct
import sys
import time

from peer_main import WAIT_S, greet, one_client

END_AFTER_S = 0.3
SAMPLES_PER_FRAME = 10
TICKS_PER_SAMPLE = 100
REVISION = 230241338
TIME_BASES = (b"clockbase", b"timebase")
HEADER = struct.Struct("<HHIHH")
# timestamp, x, y, frequency, phase, dio, trigger, auxin0, auxin1
DEMOD = struct.Struct("<Q4dII2d")


def frame(kind, reference, body=b""):
    return HEADER.pack(kind, 0, HEADER.size + len(body), reference, 0) + body


def path_of(body):
    size = struct.unpack_from("<H", body)[0]
    return body[2:2 + size]


def node_data(value_type, count, path, values):
    return struct.pack("<HIH", value_type, count, len(path)) + path + values


def demod_frame(path, first):
    """A data message of ten demodulator samples; x counts the samples."""
    values = b"".join(DEMOD.pack((first + i) * TICKS_PER_SAMPLE, float(first + i), 0.0, 1e5, 0.0, 0, 0, 0.0, 0.0)
                      for i in range(SAMPLES_PER_FRAME))
    return frame(15, 0, node_data(3, SAMPLES_PER_FRAME, path, values))


def read_exactly(conn, size):
    data = b""
    while len(data) < size:
        piece = conn.recv(size - len(data))
        if not piece:
            return None
        data += piece
    return data


def end(conn, ending):
    if ending == "reset":
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        conn.close()
    elif ending == "midframe":
        conn.sendall(HEADER.pack(15, 0, 1000, 0, 0) + bytes(100))
        conn.shutdown(socket.SHUT_RDWR)
        conn.close()
    elif ending == "halfclose":
        conn.shutdown(socket.SHUT_WR)
        # Reads on until the client goes (or the wait ends).
        while True:
            try:
                if not conn.recv(65536):
                    break
            except OSError:
                break
        conn.close()
    elif ending == "kill":
        os.kill(os.getpid(), signal.SIGKILL)
    else:
        conn.shutdown(socket.SHUT_RDWR)
        conn.close()


def get_reply(reference, path):
    """The reply to a get of `path`, and the value it reads."""
    if path.lower().endswith(TIME_BASES):
        value = node_data(1, 1, path, struct.pack("<d", 1.8e9))
    else:
        value = node_data(2, 1, path, struct.pack("<q", REVISION if path.lower().endswith(b"revision") else 1))
    return frame(6, reference, struct.pack("<I", 1)) + frame(15, reference, value)


def serve(conn, ending, frames, silent):
    if not greet(conn, frame(1, 0)):
        return
    end_at = None
    while True:
        # Requests are answered until the end is due.
        conn.settimeout(WAIT_S if end_at is None else max(end_at - time.monotonic(), 0.001))
        try:
            header = read_exactly(conn, HEADER.size)
        except socket.timeout:
            end(conn, ending)
            return
        if header is None:
            return
        kind, _, length, reference, _ = HEADER.unpack(header)
        conn.settimeout(WAIT_S)
        body = read_exactly(conn, length - HEADER.size) if length > HEADER.size else b""
        if body is None:
            return
        if end_at is not None and silent and not (kind == 4 and path_of(body).lower().endswith(TIME_BASES)):
            continue
        if kind == 4:
            conn.sendall(get_reply(reference, path_of(body)))
        elif kind in (11, 13):
            conn.sendall(frame(kind + 1, reference))
            if kind == 11 and end_at is None:
                path = path_of(body)
                conn.sendall(b"".join(demod_frame(path, k * SAMPLES_PER_FRAME) for k in range(frames)))
                end_at = time.monotonic() + END_AFTER_S
        else:
            conn.sendall(frame(16, reference, struct.pack("<H", 0x8010)))


def main():
    ending = sys.argv[1]
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    port = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    silent = len(sys.argv) > 4 and sys.argv[4] == "silent"
    with one_client(port) as conn:
        serve(conn, ending, frames, silent)
    return 0


if __name__ == "__main__":
    sys.exit(main())
