"""A binmsg peer on 127.0.0.1 that streams two data messages of ten samples
after the client's first subscribe and then resets the connection in one of
the ways a reset comes about (or closes it before a request the samples need). Prints its port, serves one client and exits.
A process of its own, like ending_peer.py, whose framing it shares.

Usage: reset_peer.py WAY

  unread     stops reading at the first set after the samples; once the
             request after that lies unread in its receive buffer it closes,
             and the system answers with a reset
  halfreply  answers a get of an "order" node with half a reply frame, then
             resets
  idle       resets while the client sends nothing and nothing is on its way
  rightafter resets (SO_LINGER 0) right after sending the samples: what the
             system had not sent yet goes with the connection
  closeafter closes (orderly) right after sending the samples, before it
             answers the time-base read that the first poll of them makes

Requests before the end are answered as ending_peer.py answers them."""
import select
import socket
import struct
import sys

from ending_peer import HEADER, SAMPLES_PER_FRAME, demod_frame, frame, get_reply, path_of, read_exactly
from peer_main import WAIT_S, greet, one_client

FRAMES = 2
HALF_ANSWERED = b"/order"
# How long the idle peer waits for a request that should not come.
IDLE_S = 0.3


def reset(conn):
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.close()


def answer(conn, kind, reference, body):
    if kind == 4:
        conn.sendall(get_reply(reference, path_of(body)))
    elif kind in (11, 13):
        conn.sendall(frame(kind + 1, reference))
    else:
        conn.sendall(frame(16, reference, struct.pack("<H", 0x8010)))


def read_request(conn):
    header = read_exactly(conn, HEADER.size)
    if header is None:
        return None
    kind, _, length, reference, _ = HEADER.unpack(header)
    body = read_exactly(conn, length - HEADER.size) if length > HEADER.size else b""
    return None if body is None else (kind, reference, body)


def end(conn, way):
    if way == "rightafter":
        reset(conn)
    elif way == "closeafter":
        conn.shutdown(socket.SHUT_RDWR)
        conn.close()

    elif way == "idle":
        # Nothing comes: the client only polls.
        select.select([conn], [], [], IDLE_S)
        reset(conn)
    elif way == "unread":
        # Answers until a set comes, then waits for the request after it
        # without taking it: closing a socket with unread bytes makes the
        # system reset the connection.
        request = read_request(conn)
        while request is not None and request[0] not in (7, 8):
            answer(conn, *request)
            request = read_request(conn)
        readable, _, _ = select.select([conn], [], [], WAIT_S)
        if readable:
            conn.recv(1, socket.MSG_PEEK)
        conn.close()
    elif way == "halfreply":
        request = read_request(conn)
        while request is not None and not (request[0] == 4 and path_of(request[2]).lower().endswith(HALF_ANSWERED)):
            answer(conn, *request)
            request = read_request(conn)
        if request is not None:
            whole = frame(6, request[1], struct.pack("<I", 1))
            conn.sendall(whole[:len(whole) // 2])
        reset(conn)


def serve(conn, way):
    if not greet(conn, frame(1, 0)):
        return
    while True:
        request = read_request(conn)
        if request is None:
            return
        kind, reference, body = request
        answer(conn, kind, reference, body)
        if kind == 11:
            path = path_of(body)
            conn.sendall(b"".join(demod_frame(path, k * SAMPLES_PER_FRAME) for k in range(FRAMES)))
            break
    # The subscribe's time-base read comes before the end, answered.
    if way == "idle":
        conn.settimeout(IDLE_S)
        try:
            while (request := read_request(conn)) is not None:
                answer(conn, *request)
        except socket.timeout:
            pass
        conn.settimeout(WAIT_S)
    end(conn, way)


def main():
    way = sys.argv[1]
    with one_client() as conn:
        serve(conn, way)
    return 0


if __name__ == "__main__":
    sys.exit(main())
