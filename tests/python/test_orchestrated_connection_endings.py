"""Every way the link to a Cap'n Proto kernel ends reaches the polls of a
session through an orchestrator, after everything the kernel sent before
the end: a relay between the session and the kernel streams on for a moment
after its command, then ends the link (an orderly close, a reset, a close in
the middle of a message, or a close of the kernel's sending side only). The
Python poll and pollEvent give every vector the relay passed on (the last
one's time stamp is read from the relay's own bytes), then ConnectionError
naming the kernel, how its link ended and the stream; the orchestrator is
still there, so the next poll has nothing to say, and a new subscription
after connect() streams through a new link, nothing of the old one in it.
The C poll likewise: every vector, then 0x800C naming the end, then nothing.
A link that goes silent is made anew by connect().
When the whole server goes, the C poll fails once naming all that ended,
and says not connected from then on, as on a lost binmsg connection."""
import ctypes
import struct
import time

import pytest

from capi_library import QXEvent
from conftest import START_TIMEOUT_S, SimServer
from link_relay import LinkRelay
from test_broker_stream_loss import TwoKernels, sample
from test_connection_endings import LOST, capi  # noqa: F401 - capi is a fixture

DEVICE = "dev4567"
PATH = f"/{DEVICE}/demods/0/sample"
# The relay ends the link 0.2 s after its command; polls of 0.1 s see the end well within this.
END_WITHIN_S = 15.0
# (ending, what the error says of it)
ENDINGS = [("close", "the kernel closed it)"), ("reset", "the kernel reset it)"),
           ("midframe", "the kernel closed it in the middle of a message)"),
           ("halfclose", "the kernel closed it)")]


class RelayedKernel(SimServer):
    """The simulated server behind an orchestrator that names the relay for
    its Cap'n Proto kernel."""

    def __init__(self, relay):
        super().__init__("--orchestrator", "--kernel-via", str(relay.port), "--device", f"BriskLI:{DEVICE}")
        self.read_line(START_TIMEOUT_S)  # binmsg port
        relay.upstream(int(self.read_line(START_TIMEOUT_S).split()[1]))


@pytest.fixture
def relayed():
    relay = LinkRelay()
    server = RelayedKernel(relay)
    yield server, relay
    server.stop()
    relay.stop()


def vectors(result):
    """(first time stamp, samples, spacing) of each vector polled for PATH."""
    found = result.get(PATH, [])
    if isinstance(found, dict):
        found = [found]
    return [(v["timestamp"], len(v["vector"]["x"]), v["properties"]["dt"]) for v in found]


def python_poll(daq):
    return vectors(daq.poll(0.1, 100, 0, True))


def python_poll_event(daq):
    return vectors(daq.pollEvent(100))


def poll_until_lost(poll_once, polled):
    deadline = time.monotonic() + END_WITHIN_S
    while time.monotonic() < deadline:
        try:
            polled.extend(poll_once())
        except Exception as error:  # noqa: BLE001 - checked by the caller
            return error
    pytest.fail(f"no poll raised within {END_WITHIN_S} s")


def first_vectors(poll_once):
    deadline = time.monotonic() + END_WITHIN_S
    while time.monotonic() < deadline:
        got = poll_once()
        if got:
            return got
    pytest.fail("no data came")


@pytest.mark.parametrize("poll", [python_poll, python_poll_event], ids=["poll", "pollEvent"])
@pytest.mark.parametrize("ending,said", ENDINGS, ids=[e for e, _ in ENDINGS])
def test_the_polls_give_everything_the_kernel_sent_then_its_end(core, relayed, poll, ending, said):
    server, relay = relayed
    daq = core.qxDAQServer("127.0.0.1", server.port, 6)
    daq.setInt(f"/{DEVICE}/demods/0/enable", 1)
    daq.subscribe(PATH)
    polled = first_vectors(lambda: poll(daq))
    relay.end(ending)
    error = poll_until_lost(lambda: poll(daq), polled)

    assert isinstance(error, ConnectionError), repr(error)
    assert f"kernel at 127.0.0.1:{relay.port}" in str(error) and said in str(error) and PATH in str(error), str(error)
    # Each vector continues the one before, and the last is the last the relay passed on.
    for before, after in zip(polled, polled[1:]):
        assert after[0] == before[0] + before[1] * before[2], f"a gap after {before}"
    assert relay.last_time_stamp(polled[0][0], polled[0][2]) == polled[-1][0], "vectors received were lost"
    # Told once: the orchestrator is still there, the session goes on.
    assert poll(daq) == []
    daq.connect()
    daq.subscribe(PATH)
    again = first_vectors(lambda: poll(daq))
    assert again[0][0] > polled[-1][0]


# connect() waits this long for an answer of each kernel (5 s), with slack.
ANSWER_BOUND_S = 5.0 + 5.0


def test_a_link_gone_silent_is_made_anew_by_connect(core, relayed):
    """A half-open link (nothing goes either way, nothing is closed) looks to
    a poll like a stream that stopped: what came before is polled, then
    nothing. connect() finds the kernel silent within its bound and makes
    the session anew, so that a new subscription streams (before, every
    call to that kernel, connect() included, waited the 20 s time-out)."""
    server, relay = relayed
    daq = core.qxDAQServer("127.0.0.1", server.port, 6)
    daq.setInt(f"/{DEVICE}/demods/0/enable", 1)
    daq.subscribe(PATH)
    polled = first_vectors(lambda: python_poll(daq))
    relay.end("silent")
    # Everything the relay passed on is in before its answer; three empty
    # polls in a row show it polled.
    empty = 0
    while empty < 3:
        got = python_poll(daq)
        empty = 0 if got else empty + 1
        polled.extend(got)
    assert relay.last_time_stamp(polled[0][0], polled[0][2]) == polled[-1][0], "vectors received were lost"
    started = time.monotonic()
    daq.connect()
    assert time.monotonic() - started < ANSWER_BOUND_S
    daq.subscribe(PATH)
    again = first_vectors(lambda: python_poll(daq))
    assert again[0][0] > polled[-1][0]

# The BriskLI time base: ticks per second.
TIME_BASE = 6e9


def c_setup(lib):
    lib.qxAPISetValueI.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_longlong]
    lib.qxAPIGetValueD.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_double)]


def c_poll(lib, conn, event):
    """The result code, and the first-sample time stamp of the vector polled
    for PATH (None when the poll gave none)."""
    result = lib.qxAPIPollDataEx(conn, event, 100)
    record = event.contents
    if result != 0 or record.valueType != 72 or record.path.decode().lower() != PATH:
        return result, None
    return result, struct.unpack_from("<Q", ctypes.string_at(ctypes.addressof(record) + QXEvent.data.offset, 8))[0]


def c_first_stamp(lib, conn, event):
    """C polls until the first vector comes: its time stamp, in a list."""
    stamps = []
    deadline = time.monotonic() + END_WITHIN_S
    while not stamps and time.monotonic() < deadline:
        result, stamp = c_poll(lib, conn, event)
        assert result == 0
        if stamp is not None:
            stamps.append(stamp)
    assert stamps, "no data came"
    return stamps


def c_poll_until_failed(lib, conn, event, stamps):
    deadline = time.monotonic() + END_WITHIN_S
    while time.monotonic() < deadline:
        result, stamp = c_poll(lib, conn, event)
        if result != 0:
            text = ctypes.create_string_buffer(2048)
            lib.qxAPIGetLastError(conn, text, len(text))
            return result, text.value.decode(errors="replace")
        if stamp is not None:
            stamps.append(stamp)
    pytest.fail(f"no C poll failed within {END_WITHIN_S} s")


@pytest.fixture
def c_session(capi):  # noqa: F811 - the fixture imported above
    c_setup(capi)
    conn = ctypes.c_void_p()
    assert capi.qxAPIInit(ctypes.byref(conn)) == 0
    event = capi.qxAPIAllocateEventEx()
    yield capi, conn, event
    capi.qxAPIDeallocateEventEx(event)
    capi.qxAPIDisconnect(conn)
    capi.qxAPIDestroy(conn)


@pytest.mark.parametrize("ending,said", ENDINGS, ids=[e for e, _ in ENDINGS])
def test_the_c_poll_gives_everything_the_kernel_sent_then_its_end(relayed, c_session, ending, said):
    server, relay = relayed
    lib, conn, event = c_session
    assert lib.qxAPIConnectEx(conn, b"127.0.0.1", server.port, 6, None) == 0
    assert lib.qxAPISetValueI(conn, f"/{DEVICE}/demods/0/enable".encode(), 1) == 0
    rate = ctypes.c_double()
    assert lib.qxAPIGetValueD(conn, f"/{DEVICE}/demods/0/rate".encode(), ctypes.byref(rate)) == 0
    assert lib.qxAPISubscribe(conn, PATH.encode()) == 0
    stamps = c_first_stamp(lib, conn, event)
    relay.end(ending)
    result, text = c_poll_until_failed(lib, conn, event, stamps)

    assert result == LOST, hex(result)
    assert f"kernel at 127.0.0.1:{relay.port}" in text and said in text and PATH in text, text
    assert stamps == sorted(set(stamps))
    spacing = round(TIME_BASE / rate.value)
    assert relay.last_time_stamp(stamps[0], spacing) == stamps[-1], "vectors received were lost"
    assert c_poll(lib, conn, event) == (0, None)


def test_the_c_poll_tells_the_end_of_the_whole_server_once(c_session):
    lib, conn, event = c_session
    server = TwoKernels()
    try:
        assert lib.qxAPIConnectEx(conn, b"127.0.0.1", server.port, 6, None) == 0
        for path in (sample("dev4567"), sample("dev4568")):
            assert lib.qxAPISetValueI(conn, path.replace("sample", "enable").encode(), 1) == 0
            assert lib.qxAPISubscribe(conn, path.encode()) == 0
        c_first_stamp(lib, conn, event)
        server.process.kill()
        server.process.wait(timeout=START_TIMEOUT_S)
        result, text = c_poll_until_failed(lib, conn, event, [])
        assert result == LOST, hex(result)
        for port in [server.port] + server.kernel_ports:
            assert f"127.0.0.1:{port}" in text, text
        for _ in range(3):
            assert c_poll(lib, conn, event)[0] == LOST
            error = ctypes.create_string_buffer(2048)
            lib.qxAPIGetLastError(conn, error, len(error))
            assert b"Not connected" in error.value, error.value
    finally:
        server.stop()
