"""Sessions through the orchestrator: the automatic connection finds binmsg
refused at the orchestrator's port and falls back to the broker, which
reaches every device through its kernel."""
import json
import threading

import pytest

from conftest import SimServer
from sweep_analysis import wait_finished

# Dealt out in turn: one device per kernel. Cap'n Proto kernels stream the
# demodulators of the Brisk family only; the orchestrator names the binmsg
# server for the Varn device, so its samples arrive too.
BRISK = "dev4567"
BRISK2 = "dev4568"
VARN = "dev2345"
DEVICES = ["--device", f"BriskLI:{BRISK}", "--device", f"BriskLI:{BRISK2}", "--device", f"VarnLI:{VARN}"]
START_TIMEOUT_S = 10.0


class Orchestrated(SimServer):
    """simserver behind an orchestrator: `port` is the orchestrator's, the
    devices are dealt out over `kernels` Cap'n Proto kernels."""

    def __init__(self, kernels, *args):
        import subprocess
        super().__init__("--orchestrator", "--kernels", str(kernels), "--kernel-control-stdin", *DEVICES, *args,
                         stdin=subprocess.PIPE)
        self.binmsg_port = int(self.read_line(START_TIMEOUT_S).split()[1])
        self.kernel_ports = [int(p) for p in self.read_line(START_TIMEOUT_S).split()[1:]]

    def control(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        answer = self.read_line(START_TIMEOUT_S)
        assert answer is not None and answer.split()[0] in ("stopped", "started"), answer


@pytest.fixture
def one_kernel():
    s = Orchestrated(1)
    yield s
    s.stop()


@pytest.fixture
def three_kernels():
    s = Orchestrated(3)
    yield s
    s.stop()


def shape(value):
    """Keys and element types of a polled value, without the values."""
    if isinstance(value, dict):
        return {k: shape(v) for k, v in value.items()}
    if isinstance(value, list):
        return [shape(value[0])] if value else []
    return type(value).__name__ + str(getattr(value, "dtype", ""))


def brisk_stream(core, port):
    """BriskLI demodulator vectors of the first polls of a fresh session."""
    d = core.qxDAQServer("127.0.0.1", port, 6)
    path = f"/{BRISK}/demods/0/sample"
    d.setInt(f"/{BRISK}/demods/0/enable", 1)
    d.subscribe(path)
    data = {}
    for _ in range(50):
        data = d.poll(0.05, 100, 0, True)
        if path in data:
            break
    d.unsubscribe(path)
    return data.get(path)


def test_broker_session_reads_sets_back_clamped_and_streams_like_binmsg(core, one_kernel):
    broker = core.qxDAQServer("127.0.0.1", one_kernel.port, 6)
    binmsg = core.qxDAQServer("127.0.0.1", one_kernel.binmsg_port, 6)
    node = f"/{BRISK}/system/sim/double"
    assert broker.getDouble(node) == binmsg.getDouble(node)
    # The kernel clamps; the value it applied comes back.
    assert broker.syncSetDouble(node, 2e6) == 1e6
    assert binmsg.getDouble(node) == 1e6
    over_broker = brisk_stream(core, one_kernel.port)
    over_binmsg = brisk_stream(core, one_kernel.binmsg_port)
    assert over_broker and over_binmsg
    first_broker, first_binmsg = over_broker[0], over_binmsg[0]
    assert shape(first_broker) == shape(first_binmsg)
    # Same device settings on both roads; the time and the vector lengths
    # (values gathered since the subscription) differ.
    settled = {k: v for k, v in first_binmsg["properties"].items() if k != "timestamp"}
    assert {k: v for k, v in first_broker["properties"].items() if k != "timestamp"} == settled


def test_session_over_three_kernels(core, three_kernels):
    d = core.qxDAQServer("127.0.0.1", three_kernels.port, 6)
    for device in (BRISK, BRISK2, VARN):
        d.setDouble(f"/{device}/system/sim/double", 0.75)
        assert d.getDouble(f"/{device}/system/sim/double") == 0.75
    listing = json.loads(d.listNodesJSON("/dev*/system/sim/double"))
    assert sorted(k.lower().split("/")[1] for k in listing) == sorted([BRISK, BRISK2, VARN])
    # Subscriptions on two kernels reach one poll.
    paths = [f"/{BRISK}/demods/0/sample", f"/{BRISK2}/demods/0/sample"]
    for p in paths:
        d.setInt(p.replace("sample", "enable"), 1)
    d.subscribe(paths)
    seen = set()
    for _ in range(50):
        seen |= set(d.poll(0.05, 100, 0, True))
        if seen >= set(paths):
            break
    d.unsubscribe(paths)
    assert seen >= set(paths)


def test_a_module_gets_its_own_broker_session(core, three_kernels):
    d = core.qxDAQServer("127.0.0.1", three_kernels.port, 6)
    sweeper = d.sweep()
    try:
        sweeper.set("device", VARN)
        sweeper.set("start", 1000.0)
        assert sweeper.getString("device") == VARN
        assert sweeper.getDouble("start") == 1000.0
    finally:
        sweeper.clear()


def test_a_stopped_kernel_is_a_connection_error_until_it_is_back(core, three_kernels):
    d = core.qxDAQServer("127.0.0.1", three_kernels.port, 6)
    node = f"/{BRISK2}/system/sim/double"  # the second kernel's
    assert d.getDouble(node) == 1.5
    three_kernels.control("stop 1")
    with pytest.raises(ConnectionError):
        d.getDouble(node)
    assert d.getDouble(f"/{BRISK}/system/sim/double") == 1.5
    three_kernels.control("start 1")
    assert d.getDouble(node) == 1.5


def test_the_tree_of_a_lost_kernel_names_its_address(core, three_kernels):
    d = core.qxDAQServer("127.0.0.1", three_kernels.port, 6)
    assert d.getInt("/qx/about/revision") > 0  # the orchestrator's own kernel, the first
    three_kernels.control("stop 0")
    with pytest.raises(ConnectionError):
        d.getInt("/qx/about/revision")
    with pytest.raises(ConnectionError) as lost:
        d.getInt("/qx/about/revision")
    assert (f"The connection to the kernel at 127.0.0.1:{three_kernels.kernel_ports[0]} "
            "that served /qx/about/revision was lost.") in str(lost.value)
    assert d.getDouble(f"/{BRISK2}/system/sim/double") == 1.5


def test_a_kernel_stopped_during_a_poll_ends_it_cleanly(core, three_kernels):
    d = core.qxDAQServer("127.0.0.1", three_kernels.port, 6)
    path = f"/{BRISK2}/demods/0/sample"
    d.setInt(f"/{BRISK2}/demods/0/enable", 1)
    d.subscribe(path)
    errors = []

    def poll():
        try:
            for _ in range(10):
                d.poll(0.05, 50, 0, True)
        except Exception as e:  # a lost kernel may surface in the poll
            errors.append(e)

    poller = threading.Thread(target=poll)
    poller.start()
    three_kernels.control("stop 1")
    poller.join(timeout=30)
    assert not poller.is_alive()
    assert all(isinstance(e, ConnectionError) for e in errors)
    three_kernels.control("start 1")
    assert d.getDouble(f"/{BRISK2}/system/sim/double") == 1.5


@pytest.mark.parametrize("capnp_only", [False, True], ids=["binmsg_kernel_named", "capnp_only"])
def test_a_varn_device_streams_through_the_broker_unless_capnp_is_forced(core, capnp_only):
    server = Orchestrated(1, *(["--capnp-only"] if capnp_only else []))
    try:
        d = core.qxDAQServer("127.0.0.1", server.port, 6)
        path = f"/{VARN}/demods/0/sample"
        d.setInt(f"/{VARN}/demods/0/enable", 1)
        if capnp_only:
            with pytest.raises(core.errors.CoreError, match="has no value this protocol can carry"):
                d.subscribe(path)
            return
        d.subscribe(path)
        data = d.poll(0.3, 500, 8, True)
        d.unsubscribe(path)
        assert len(data[path]["x"]) > 0
        # The sweeper's own broker session records the device too.
        sweep = d.sweep()
        try:
            for name, value in [("device", VARN), ("gridnode", "oscs/0/freq"), ("start", 90e3), ("stop", 110e3),
                                ("samplecount", 5)]:
                sweep.set(name, value)
            sweep.subscribe(path)
            sweep.execute()
            wait_finished(sweep)
            assert list(sweep.read(True)[path][0][0]["grid"]) == [90e3, 95e3, 100e3, 105e3, 110e3]
        finally:
            sweep.clear()
    finally:
        server.stop()
