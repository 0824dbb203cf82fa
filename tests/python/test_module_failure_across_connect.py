"""A module's failure that no call has raised yet survives connect(), against
the simulated server as its own process: the worker fails (a read-only grid
node the server refuses to set, or the server killed and started again), the script calls
connect(), and the module's next call raises that failure."""
import pytest

from conftest import SimServer
from module_life import enable_lockin, named_threads, server_args, settle, settled_named_threads, sweeper


def read_only_grid_node(sw, server):
    # A node the device lacks is refused by execute itself; one it has but
    # will not set fails the worker at its first point.
    sw.set("gridnode", "system/properties/timebase")
    sw.execute()
    return server, "read-only"


def server_killed_and_started_again(sw, server):
    # Endless, so that the kill meets a running sweep: the whole sweep takes
    # a tenth of a second, and a finished one idles without touching its
    # connection, so it would never see the server go however long one waits.
    sw.set("endless", 1)
    sw.execute()
    assert settle(lambda: sw.progress()[0] > 0), "the sweep did no work"
    server.process.kill()
    server.process.wait(timeout=10)
    return SimServer("--speed", "20", *server_args(), port=server.port), "lost"


@pytest.fixture
def servers():
    started = []
    yield started
    for server in started:
        server.stop()


def failed_sweep(core, failure, servers):
    """A sweeper whose worker failed and ended, no call having raised the
    failure yet: the session, the sweeper, the failure's text and the threads
    from before the sweeper."""
    servers.append(SimServer("--speed", "20", *server_args()))
    daq = core.qxDAQServer("127.0.0.1", servers[-1].port, 6)
    enable_lockin(daq)
    before = settled_named_threads()
    sw = sweeper(daq)
    fresh = {tid: name for tid, name in settled_named_threads().items() if tid not in before}
    server, expected = failure(sw, servers[-1])
    servers.append(server)
    # A worker's thread ends once it has handed its failure over; no call of
    # the module may look before that. Told apart by id: a thread of the same
    # name that an earlier module left does not stand in for this one's.
    assert settle(lambda: fresh.keys() - named_threads().keys()), \
        f"no worker of the sweep ended: the sweep's threads {fresh}, now {named_threads()}"
    return daq, sw, expected, before


@pytest.mark.parametrize("failure", [read_only_grid_node, server_killed_and_started_again])
def test_connect_keeps_a_module_failure_for_the_modules_next_call(core, failure, servers):
    daq, sw, expected, _ = failed_sweep(core, failure, servers)
    daq.connect()
    with pytest.raises(core.errors.CoreError, match=expected):
        sw.finished()
    sw.clear()


@pytest.mark.parametrize("failure", [read_only_grid_node, server_killed_and_started_again])
def test_a_module_dropped_with_a_failure_no_call_raised_ends_its_threads(core, failure, servers):
    daq, sw, _, before = failed_sweep(core, failure, servers)
    del sw  # no call has raised the failure when the module goes; the session `daq` stays
    def left():
        return {tid: name for tid, name in named_threads().items() if tid not in before}
    assert settle(lambda: not left()), f"threads left: {left()}"
