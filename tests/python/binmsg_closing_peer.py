"""A binmsg peer on 127.0.0.1 that says hello, answers the revision check and
ends the connection at the next request. Prints its port, serves one client
and exits. Runs as a process of its own, so that it needs no interpreter lock
of the client's."""
import socket
import struct
import sys

WAIT_S = 20.0


def frame(kind, reference, body=b""):
    return struct.pack("<HHIHH", kind, 0, 12 + len(body), reference, 0) + body


def serve(listener):
    conn, _ = listener.accept()
    with conn:
        conn.settimeout(WAIT_S)
        conn.sendall(b"qxDataServer V23.02 revision 230241338\n")
        line = b""
        while not line.endswith(b"\n"):
            line += conn.recv(1)
        conn.sendall(frame(1, 0))
        header = conn.recv(12, socket.MSG_WAITALL)
        _, _, length, reference, _ = struct.unpack("<HHIHH", header)
        body = conn.recv(length - 12, socket.MSG_WAITALL) if length > 12 else b""
        path = body[2:2 + struct.unpack("<H", body[:2])[0]]
        value = struct.pack("<HIH", 2, 1, len(path)) + path + struct.pack("<q", 230241338)
        conn.sendall(frame(6, reference, struct.pack("<I", 1)) + frame(15, reference, value))
        # The next request is read in full, so that the close is a plain one.
        header = conn.recv(12, socket.MSG_WAITALL)
        length = struct.unpack("<HHIHH", header)[2]
        if length > 12:
            conn.recv(length - 12, socket.MSG_WAITALL)
        conn.shutdown(socket.SHUT_RDWR)


def main():
    with socket.socket() as listener:
        listener.settimeout(WAIT_S)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        print(listener.getsockname()[1], flush=True)
        serve(listener)
    return 0


if __name__ == "__main__":
    sys.exit(main())
