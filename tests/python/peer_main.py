"""What the stand-in peers share: one client served on 127.0.0.1, and the
data server's greeting. Each peer runs as a process of its own, so that it
needs no interpreter lock of the client's; it prints its port first."""
import contextlib
import socket

WAIT_S = 20.0
HELLO = b"qxDataServer V23.02 revision 230241338\n"


@contextlib.contextmanager
def one_client(port=0, refuse_others=False):
    """Listens on `port` (0: one the kernel chooses), prints it, and yields
    the first client's connection (every wait bounded by WAIT_S), closed
    afterwards. With `refuse_others` the listener closes once the client is
    in, so that a second try is refused at once."""
    with socket.socket() as listener:
        listener.settimeout(WAIT_S)
        # A peer may be restarted on the port of one just ended: its
        # connection, still in TIME_WAIT, must have allowed that too.
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", port))
        listener.listen(1)
        print(listener.getsockname()[1], flush=True)
        conn, _ = listener.accept()
        if refuse_others:
            listener.close()
        with conn:
            conn.settimeout(WAIT_S)
            yield conn


def read_line(conn):
    """One line from the client, up to its end of line (or of the stream)."""
    line = b""
    while not line.endswith(b"\n"):
        got = conn.recv(1)
        if not got:
            break
        line += got
    return line


def greet(conn, ack):
    """The data server's hello, the client's line, then `ack`; False when
    the client went before its line was whole."""
    conn.sendall(HELLO)
    if not read_line(conn).endswith(b"\n"):
        return False
    conn.sendall(ack)
    return True
