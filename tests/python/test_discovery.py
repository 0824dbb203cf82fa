"""qxDiscovery against the simulated discovery responder on 127.0.0.1.

Every discovery here listens briefly and on the loopback adapter only, so
nothing leaves the machine."""
import socket

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from conftest import START_TIMEOUT_S, SimServer

LOOPBACK_ONLY = 1
# A look at the responder ends with its last answer (one a port); the bound
# only ends a broken run.
ANSWERS_BOUND_MS = 30000
KEYS = ["timestamp", "deviceid", "devicetype", "serveraddress", "serverport", "apilevel", "serverversion",
        "minclientrev", "discoverable", "interfaces", "connected", "available", "owner", "status", "statusflags",
        "options", "firmwarerev", "minserverrev"]


class DiscoveryServer(SimServer):
    """simserver answering discovery on three free UDP ports."""

    def __init__(self, *args, stdin=None):
        super().__init__("--discovery", "--discovery-ports", "0,0,0", *args, stdin=stdin)
        line = self.read_line(START_TIMEOUT_S)
        if not line or not line.startswith("discovery "):
            self.stop()
            pytest.fail(f"simserver did not answer discovery: {line!r}")
        self.discovery_ports = [int(p) for p in line.split()[1:]]


@pytest.fixture(scope="module")
def responder():
    s = DiscoveryServer("--discovery-connected")
    yield s
    s.stop()


@pytest.fixture
def discovery(core, responder):
    d = core.qxDiscovery()
    d._setTestSeams(responder.discovery_ports, LOOPBACK_ONLY, ANSWERS_BOUND_MS, len(responder.discovery_ports))
    return d


@pytest.fixture
def silent_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    yield s.getsockname()[1]
    s.close()


def test_get_before_any_discovery_raises_device_not_found(core):
    with pytest.raises(core.errors.DeviceNotFoundError, match="Device not found."):
        core.qxDiscovery().get("DEV2345")


def test_find_stores_the_discovered_properties(discovery, responder):
    assert discovery.find(dev="dev2345") == "DEV2345"
    props = discovery.get("dev2345")
    assert list(props) == KEYS
    assert props["deviceid"] == "DEV2345"
    assert props["devicetype"] == "VarnLI"
    assert props["serveraddress"] == "127.0.0.1"
    assert props["serverport"] == responder.port  # the port it announced, not the default
    assert props["discoverable"] is True
    assert props["connected"] == "1GbE"
    assert props["interfaces"] == ["USB", "1GbE"]
    assert props["serverversion"] == "23.02"
    assert props["minserverrev"] == 4294967295
    assert isinstance(props["options"], list)


@pytest.mark.parametrize("how", ["find", "findAll"])
def test_a_found_device_is_reached_at_the_reported_address_and_port(core, discovery, how):
    if how == "find":
        discovery.find(dev="dev2345")
    else:
        assert "DEV2345" in discovery.findAll()
    props = discovery.get("dev2345")
    d = core.qxDAQServer(props["serveraddress"], props["serverport"], props["apilevel"])
    d.setDouble("/dev2345/system/sim/double", 0.25)
    assert d.getDouble("/dev2345/system/sim/double") == 0.25


def test_find_all_lists_ids_that_get_reads(core, discovery):
    ids = discovery.findAll()
    assert ids == sorted(ids) and "DEV2345" in ids
    for dev in ids:
        assert discovery.get(dev.lower())["deviceid"] == dev
    with pytest.raises(core.errors.DeviceNotFoundError):
        discovery.get("DEV9999")


def test_find_without_answers_falls_back_to_the_address(core, silent_port):
    d = core.qxDiscovery()
    d._setTestSeams([silent_port], LOOPBACK_ONLY, 20)
    assert d.find("tolm-dev100") == "DEV100"
    props = d.get("DEV100")
    assert (props["serveraddress"], props["serverport"], props["apilevel"]) == ("127.0.0.1", 8005, 1)
    assert props["interfaces"] == ["USB"] and props["discoverable"] is False


def test_addresses_that_name_no_device_raise(core, discovery):
    with pytest.raises(core.errors.DeviceNotFoundError, match="No valid device serial string"):
        discovery.find("")
    with pytest.raises(core.errors.DeviceNotFoundError, match="Port 70000 is out of range"):
        discovery.find("myhost:70000")


def test_set_debug_level_takes_a_severity(discovery):
    discovery.setDebugLevel(severity=5)
    discovery.setDebugLevel(3)


VALID_ANSWER = ('{"request":"qx-discovery-answer","version":"3","id":"@ID@","servers":[{"uid":"u","type":"dataserver",'
                '"addresses":["127.0.0.1"],"port":8004,"devices":[{"serial":"dev2345","type":"VarnLI",'
                '"interfaces":["USB"],"available":1,"status":"free","minServRev":0}]}]}').encode()


def _mutated(data, draw_ops):
    data = bytearray(data)
    for position, value, kind in draw_ops:
        if not data:
            break
        i = position % len(data)
        if kind == 0:
            data[i] = value
        elif kind == 1:
            del data[i]
        else:
            data.insert(i, value)
    return bytes(data)


answers = st.one_of(
    st.binary(max_size=5000),
    st.builds(_mutated, st.just(VALID_ANSWER),
              st.lists(st.tuples(st.integers(0, 10000), st.integers(0, 255), st.integers(0, 2)), max_size=8)),
    st.builds(lambda depth: b'{"a":' + b"[" * depth + b"]" * depth + b"}", st.integers(0, 200)),
)


@pytest.fixture(scope="module")
def raw_responder():
    import subprocess
    s = DiscoveryServer("--discovery-raw-stdin", stdin=subprocess.PIPE)
    yield s
    s.process.stdin.close()
    s.stop()


@settings(max_examples=40, deadline=None, derandomize=True,
          suppress_health_check=[HealthCheck.function_scoped_fixture, HealthCheck.too_slow])
@given(datagrams=st.lists(answers, min_size=1, max_size=4))
def test_find_returns_whatever_the_answers_hold(core, raw_responder, datagrams):
    raw_responder.process.stdin.write(" ".join(d.hex() or "-" for d in datagrams) + "\n")
    raw_responder.process.stdin.flush()
    assert raw_responder.read_line(START_TIMEOUT_S) == f"raw {len(datagrams)}\n"
    d = core.qxDiscovery()
    d._setTestSeams(raw_responder.discovery_ports, LOOPBACK_ONLY, 50)
    assert d.find("dev2345") == "DEV2345"
    assert list(d.get("DEV2345")) == KEYS
    for dev in d.findAll():
        assert list(d.get(dev)) == KEYS
