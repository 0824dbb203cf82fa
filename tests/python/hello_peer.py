"""A peer on 127.0.0.1 that stands where a data server should, for one
client: prints its port, then
  revision N        says the hello of a data server of revision N;
  sends HEX         sends the bytes HEX (another service, or garbage) and closes;
  error CODE HEX    says a good hello and, after the client's reply, refuses
                    the connection with the error CODE and the text bytes HEX.
It then waits for the client to close. A process of its own, so that it needs
no interpreter lock of the client's."""
import struct
import sys

from peer_main import HELLO, one_client, read_line

MSG_ERROR = 16


def frame(kind, reference, body=b""):
    return struct.pack("<HHIHH", kind, 0, 12 + len(body), reference, 0) + body


def serve(conn, mode, args):
    if mode == "revision":
        conn.sendall(b"qxDataServer V23.02 revision %s\n" % args[0].encode())
    elif mode == "sends":
        conn.sendall(bytes.fromhex(args[0]))
        return
    elif mode == "error":
        text = bytes.fromhex(args[1])
        conn.sendall(HELLO)
        read_line(conn)
        conn.sendall(frame(MSG_ERROR, 0, struct.pack("<HI", int(args[0], 0), len(text)) + text))
    while conn.recv(4096):
        pass


def main():
    # One client: a second protocol's try is refused at once.
    with one_client(refuse_others=True) as conn:
        try:
            serve(conn, sys.argv[1], sys.argv[2:])
        except OSError:
            pass  # the client went first
    return 0


if __name__ == "__main__":
    sys.exit(main())
