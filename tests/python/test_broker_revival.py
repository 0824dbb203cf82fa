"""A session through the orchestrator outlives the server behind it: after
the simulated server was killed and started again on the same port,
connect() on the same server object rebuilds the session (orchestrator and
kernels); while nothing listens it raises. It never reports success on the
dead session."""
import socket

import pytest

from conftest import START_TIMEOUT_S, Orchestrated, SimServer

DEVICE = "dev4567"
NODE = f"/{DEVICE}/system/sim/double"


def brisk_server(port=0):
    return Orchestrated("--device", f"BriskLI:{DEVICE}", port=port)


def test_connect_revives_a_broker_session_after_the_server_came_back(core, servers):
    servers.append(brisk_server())
    port = servers[0].port
    d = core.qxDAQServer("127.0.0.1", port, 6)
    d.setDouble(NODE, 0.25)
    assert d.getDouble(NODE) == 0.25

    servers[-1].kill()
    with pytest.raises(ConnectionError):
        d.getDouble(NODE)
    servers.append(brisk_server(port))
    d.connect()
    assert d.getDouble(NODE) == 1.5  # the new server's value: a new session
    d.setDouble(NODE, 0.5)
    assert d.getDouble(NODE) == 0.5

    # While nothing listens, connect() says so. The session learns of the
    # orchestrator's end on its own loop thread; a call that fails on the dead
    # kernel comes back after that loop has seen the end of both sockets.
    servers[-1].kill()
    with pytest.raises(ConnectionError):
        d.getDouble(NODE)
    with pytest.raises(ConnectionError):
        d.connect()
    servers.append(brisk_server(port))
    d.connect()
    assert d.getDouble(NODE) == 1.5


# connect() comes right after SIGKILL, before the process is reaped: the
# session's loop thread has not seen the end of its sockets yet.
REPEATS = 5


def test_connect_right_after_the_server_died_raises_or_revives(core, servers):
    servers.append(brisk_server())
    port = servers[0].port
    d = core.qxDAQServer("127.0.0.1", port, 6)
    for _ in range(REPEATS):
        d.setDouble(NODE, 0.25)
        assert d.getDouble(NODE) == 0.25
        # No call in between that could let the session see the end first.
        servers[-1].kill(wait=False)
        with pytest.raises(ConnectionError):
            d.connect()
        servers[-1].process.wait(timeout=START_TIMEOUT_S)
        servers.append(brisk_server(port))
        d.connect()
        assert d.getDouble(NODE) == 1.5

    # Started again before connect() asks: the dead session is rebuilt, not kept.
    for _ in range(REPEATS):
        d.setDouble(NODE, 0.25)
        servers[-1].kill()
        servers.append(brisk_server(port))
        d.connect()
        assert d.getDouble(NODE) == 1.5


# Between a kill and the start after it, any socket of another process could
# take the freed port (a busy test run makes thousands): the start then
# failed. Here one tries to, while the server starts again on its port.
@pytest.mark.parametrize("kind", [SimServer, Orchestrated], ids=["binmsg", "orchestrator"])
def test_the_port_of_a_killed_server_stays_free_for_its_start_again(servers, kind):
    servers.append(kind("--device", f"BriskLI:{DEVICE}"))
    port = servers[-1].port
    servers[-1].process.kill()
    servers[-1].process.wait(timeout=START_TIMEOUT_S)
    intruder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        try:
            intruder.bind(("127.0.0.1", port))
        except OSError:
            pass  # the port is held
        servers.append(kind("--device", f"BriskLI:{DEVICE}", port=port))
    finally:
        intruder.close()
    assert servers[-1].port == port
