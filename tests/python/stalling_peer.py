"""A binmsg peer on 127.0.0.1 for messages about what a server sent or did
not answer. Prints its port, serves one client and exits. Runs as a process
of its own, so that it needs no interpreter lock of the client's.

Usage: stalling_peer.py MODE [N]

Gets are answered as ending_peer.py answers them (the revision check, the
time base), and requests other than sets and subscribes with an error reply
(code 0x8010), so that a session connects and subscribes. Sets of every kind
are read and never answered. Then, by MODE:
  silent      the first N subscribes (default 0) are answered, later ones are
              read and never answered: a server that stopped answering, whose
              socket still takes what the client sends.
  longpath    the first subscribe is answered, then one data message of a
              256-byte path is sent.
  bigvalues   the first subscribe is answered, then one data message of the
              subscribed path holding 4 MiB + 64 bytes of values.
"""
import socket
import struct
import sys

from ending_peer import DEMOD, HEADER, frame, get_reply, node_data, path_of, read_exactly
from peer_main import greet, one_client

VALUE_AREA_BYTES = 4 << 20
SETS = {7, 8, 9, 19, 20, 21, 48, 49}
LONG_PATH = b"/dev2345/demods/0/" + b"p" * (256 - len(b"/dev2345/demods/0/"))


def oversized(mode, path):
    if mode == "longpath":
        return frame(15, 0, node_data(1, 1, LONG_PATH, struct.pack("<d", 1.0)))
    # Demodulator samples of 64 bytes, one more than the value area holds.
    values = bytes(VALUE_AREA_BYTES + DEMOD.size)
    return frame(15, 0, node_data(3, len(values) // DEMOD.size, path, values))


def serve(conn, mode, answered):
    if not greet(conn, frame(1, 0)):
        return
    subscribes = 0
    while True:
        try:
            header = read_exactly(conn, HEADER.size)
        except socket.timeout:
            return
        if header is None:
            return
        kind, _, length, reference, _ = HEADER.unpack(header)
        body = read_exactly(conn, length - HEADER.size) if length > HEADER.size else b""
        if body is None:
            return
        if kind == 4:
            conn.sendall(get_reply(reference, path_of(body)))
        elif kind == 11:
            if subscribes < answered:
                conn.sendall(frame(12, reference))
                if mode != "silent":
                    conn.sendall(oversized(mode, path_of(body)))
            subscribes += 1
        elif kind not in SETS:
            conn.sendall(frame(16, reference, struct.pack("<H", 0x8010)))


def main():
    mode = sys.argv[1]
    answered = int(sys.argv[2]) if len(sys.argv) > 2 else (0 if mode == "silent" else 1)
    with one_client() as conn:
        serve(conn, mode, answered)
    return 0


if __name__ == "__main__":
    sys.exit(main())
