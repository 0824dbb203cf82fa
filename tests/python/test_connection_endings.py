"""Every way a connection ends reaches every poll, after everything received
before the end: a peer process streams two data messages of ten samples,
then ends the connection (an orderly close, a reset, a close in the middle of
a frame, a close of its sending side only, or its own death), met first by a
poll that runs across it or by another call that waits (the subscribe's
device-information read). The Python poll, pollEvent and the C poll each
give all twenty samples, then the lost-connection error naming how it ended;
the next connect() starts clean (the samples of the lost connection never
come back)."""
import ctypes
import os
import time

import pytest

from capi_library import QXEvent, load_capi
from conftest import PeerProcess

PEER = os.path.join(os.path.dirname(__file__), "ending_peer.py")
PATH = "/dev2345/demods/0/sample"
FRAMES = 2
SAMPLES = FRAMES * 10
# The end comes 0.3 s after the samples; polls of 0.1 s reach it well within this.
END_WITHIN_S = 15.0
LOST = 0x800C
# (ending, what the error says of it)
ENDINGS = [("close", "the server closed it"), ("reset", "the server reset it"),
           ("midframe", "the server closed it"), ("halfclose", "the server closed it"),
           ("kill", "the server")]


# Who meets the end first: a poll (the peer answers requests until the end,
# the poll's recording time spans it) or a call that waits for an answer
# that never comes (the peer answers nothing after the subscribe).
MEETS = {"poll": ("answer", 1.0), "call": ("silent", 0.1)}


@pytest.fixture
def peers(peer_processes):
    return lambda ending, port=0, after="answer": peer_processes(PEER, ending, FRAMES, port, after)


def poll_until_lost(poll_once):
    """The x values of every sample polled before the poll that raised, and
    its error."""
    xs = []
    deadline = time.monotonic() + END_WITHIN_S
    while time.monotonic() < deadline:
        try:
            xs.extend(poll_once())
        except Exception as error:  # noqa: BLE001 - checked by the caller
            return xs, error
    pytest.fail(f"no poll raised within {END_WITHIN_S} s; polled {xs}")


def python_poll(daq, seconds):
    result = daq.poll(seconds, 100, 0, True)
    return [float(x) for x in result[PATH]["x"]] if PATH in result else []


def python_poll_event(daq, seconds):
    result = daq.pollEvent(int(seconds * 1000))
    return [float(x) for x in result[PATH]["x"]] if PATH in result else []


@pytest.mark.parametrize("meets", sorted(MEETS))
@pytest.mark.parametrize("poll", [python_poll, python_poll_event], ids=["poll", "pollEvent"])
@pytest.mark.parametrize("ending,said", ENDINGS, ids=[e for e, _ in ENDINGS])
def test_python_polls_give_everything_received_then_the_loss(core, peers, poll, ending, said, meets):
    after, seconds = MEETS[meets]
    peer = peers(ending, 0, after)
    daq = core.qxDAQServer("127.0.0.1", peer.port, 6)
    daq.subscribe(PATH)
    xs, error = poll_until_lost(lambda: poll(daq, seconds))
    assert xs == [float(i) for i in range(SAMPLES)]
    assert isinstance(error, ConnectionError), repr(error)
    assert said in str(error), str(error)
    # Raised once per poll from now on, with nothing else.
    with pytest.raises(ConnectionError):
        poll(daq, 0.1)
    # A new connection on the same port holds nothing of the lost one.
    peer.stop()
    again = peers(ending, peer.port, after)
    daq.connect()
    daq.subscribe(PATH)
    xs, error = poll_until_lost(lambda: poll(daq, seconds))
    assert xs == [float(i) for i in range(SAMPLES)]
    assert isinstance(error, ConnectionError), repr(error)
    again.stop()


@pytest.fixture(scope="module")
def capi():
    return load_capi()


def c_poll_until_lost(lib, conn, event):
    """The x values polled before the poll that failed, its result code and
    the connection's last error text."""
    xs = []
    deadline = time.monotonic() + END_WITHIN_S
    while time.monotonic() < deadline:
        result = lib.qxAPIPollDataEx(conn, event, 100)
        if result != 0:
            text = ctypes.create_string_buffer(1024)
            lib.qxAPIGetLastError(conn, text, len(text))
            return xs, result, text.value.decode(errors="replace")
        record = event.contents
        if record.valueType == 3:
            base = ctypes.addressof(record) + QXEvent.data.offset
            xs.extend(ctypes.c_double.from_address(base + 64 * i + 8).value for i in range(record.count))
    pytest.fail(f"no C poll failed within {END_WITHIN_S} s; polled {xs}")


@pytest.mark.parametrize("meets", sorted(MEETS))
@pytest.mark.parametrize("ending,said", ENDINGS, ids=[e for e, _ in ENDINGS])
def test_the_c_poll_gives_everything_received_then_the_loss(capi, peers, ending, said, meets):
    after = MEETS[meets][0]
    peer = peers(ending, 0, after)
    conn = ctypes.c_void_p()
    assert capi.qxAPIInit(ctypes.byref(conn)) == 0
    event = capi.qxAPIAllocateEventEx()
    try:
        assert capi.qxAPIConnectEx(conn, b"127.0.0.1", peer.port, 6, None) == 0
        assert capi.qxAPISubscribe(conn, PATH.encode()) == 0
        xs, result, text = c_poll_until_lost(capi, conn, event)
        assert xs == [float(i) for i in range(SAMPLES)]
        assert result == LOST, hex(result)
        assert said in text, text
        assert capi.qxAPIPollDataEx(conn, event, 100) == LOST
        peer.stop()
        again = peers(ending, peer.port, after)
        assert capi.qxAPIConnectEx(conn, b"127.0.0.1", again.port, 6, None) == 0
        assert capi.qxAPISubscribe(conn, PATH.encode()) == 0
        xs, result, _ = c_poll_until_lost(capi, conn, event)
        assert xs == [float(i) for i in range(SAMPLES)]
        assert result == LOST, hex(result)
    finally:
        capi.qxAPIDeallocateEventEx(event)
        capi.qxAPIDisconnect(conn)
        capi.qxAPIDestroy(conn)


# Resets that come about in other ways (reset_peer.py): the peer closes with
# a request of ours unread in its receive buffer, resets with half a reply to
# our get received, or resets while we neither send nor poll; and an end that
# comes before the time-base read the first poll of the samples makes. Every
# poll gives the twenty samples, then reports the end; none stays silent.
RESET_PEER = os.path.join(os.path.dirname(__file__), "reset_peer.py")
ORDER = "/dev2345/demods/0/order"


class ResetPeer(PeerProcess):
    def __init__(self, way):
        super().__init__(RESET_PEER, way)

    def wait_ended(self):
        self.process.wait(timeout=END_WITHIN_S)


def polled_until(poll_once, count):
    """The x values of polls until `count` samples came (polls before the end)."""
    xs = []
    deadline = time.monotonic() + END_WITHIN_S
    while len(xs) < count and time.monotonic() < deadline:
        xs.extend(poll_once())
    return xs


# What the client does after its subscribe, so that the reset comes the way
# named: (get, async set, poll) stand for the face's own calls.
def reset_unread(peer, get, async_set, poll_once):
    xs = polled_until(poll_once, SAMPLES)
    async_set()  # taken by the peer
    async_set()  # left unread
    peer.wait_ended()
    return xs


def reset_halfreply(peer, get, async_set, poll_once):
    with pytest.raises(ConnectionError, match="reset"):
        get()
    return []


def reset_idle(peer, get, async_set, poll_once):
    peer.wait_ended()
    return []


def close_right_after(peer, get, async_set, poll_once):
    """The end comes before the time-base read the first poll of the
    samples makes (an orderly close: a reset would take the samples still
    unsent on the peer's side with it)."""
    peer.wait_ended()
    return []


# (what the client does, what the end is called)
RESETS = {"unread": (reset_unread, "reset"), "halfreply": (reset_halfreply, "reset"), "idle": (reset_idle, "reset"),
          "closeafter": (close_right_after, "closed")}


@pytest.mark.parametrize("poll", [python_poll, python_poll_event], ids=["poll", "pollEvent"])
@pytest.mark.parametrize("way", sorted(RESETS))
def test_every_kind_of_reset_reaches_the_python_polls(core, poll, way):
    peer = ResetPeer(way)
    try:
        daq = core.qxDAQServer("127.0.0.1", peer.port, 6)
        daq.subscribe(PATH)
        run, said = RESETS[way]
        before = run(peer, lambda: daq.getInt(ORDER), lambda: daq.asyncSetInt(ORDER, 3), lambda: poll(daq, 0.1))
        xs, error = poll_until_lost(lambda: poll(daq, 0.1))
        assert before + xs == [float(i) for i in range(SAMPLES)]
        assert isinstance(error, ConnectionError), repr(error)
        assert said in str(error), str(error)
        with pytest.raises(ConnectionError):
            poll(daq, 0.1)
    finally:
        peer.stop()


@pytest.mark.parametrize("way", sorted(RESETS))
def test_every_kind_of_reset_reaches_the_c_poll(capi, way):
    capi.qxAPIGetValueI.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_longlong)]
    capi.qxAPIAsyncSetIntegerData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_longlong]
    peer = ResetPeer(way)
    conn = ctypes.c_void_p()
    assert capi.qxAPIInit(ctypes.byref(conn)) == 0
    event = capi.qxAPIAllocateEventEx()

    def get():
        value = ctypes.c_longlong()
        if capi.qxAPIGetValueI(conn, ORDER.encode(), ctypes.byref(value)) == LOST:
            raise ConnectionError("reset")

    def poll_once():
        assert capi.qxAPIPollDataEx(conn, event, 100) == 0
        record = event.contents
        if record.valueType != 3:
            return []
        base = ctypes.addressof(record) + QXEvent.data.offset
        return [ctypes.c_double.from_address(base + 64 * i + 8).value for i in range(record.count)]

    try:
        assert capi.qxAPIConnectEx(conn, b"127.0.0.1", peer.port, 6, None) == 0
        assert capi.qxAPISubscribe(conn, PATH.encode()) == 0
        run, said = RESETS[way]
        before = run(peer, get, lambda: capi.qxAPIAsyncSetIntegerData(conn, ORDER.encode(), 3), poll_once)
        xs, result, text = c_poll_until_lost(capi, conn, event)
        assert before + xs == [float(i) for i in range(SAMPLES)]
        assert result == LOST, hex(result)
        assert said in text, text
        assert capi.qxAPIPollDataEx(conn, event, 100) == LOST
    finally:
        capi.qxAPIDeallocateEventEx(event)
        capi.qxAPIDisconnect(conn)
        capi.qxAPIDestroy(conn)
        peer.stop()
