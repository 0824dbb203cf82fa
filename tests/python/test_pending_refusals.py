"""A refusal of a request no call waits for (an async set of a read-only
node) reaches exactly one call: the next one that waits, whatever took the
refusal in before it (the call's own wait, a poll, the wait for a reference
to come free) and whatever that call is (gets, sets, list sets, the first or
a later subscribe of a device, list subscribes, sync...). It is raised once;
the call leaves no request or transaction open on either side, so that every
later set is applied on the server; and what the call was to do is done.

Each case runs on a fresh session against the simulated server (a process of
its own)."""
import ctypes

import pytest

from capi_library import load_capi
from conftest import DEV, Orchestrated

READ_ONLY = f"/{DEV}/demods/0/sample"
ORDER = f"/{DEV}/demods/0/order"
FREQ = f"/{DEV}/oscs/0/freq"
TIME_CONSTANT = f"/{DEV}/demods/1/timeconstant"
SAMPLE = f"/{DEV}/demods/0/sample"
SAMPLE2 = f"/{DEV}/demods/1/sample"
# More requests than the references go: the last one waits for the first
# one's reference to come free, taking in what came meanwhile.
REFERENCES = 65536


def take_in_by_own_wait(core, daq):
    """Nothing before the call: the refusal comes in while the call waits."""


def take_in_by_polls(core, daq):
    """Polls take the refusal in: an async get's value comes after it (the
    server answers in order), and one more poll passes over it."""
    daq.asyncGetAsEvent(ORDER)
    for _ in range(200):
        if ORDER in daq.poll(0.02, 10, 0, True):
            break
    else:
        pytest.fail("the async get's value never came")
    daq.poll(0.02, 10, 0, True)


def take_in_by_reference_reuse(core, daq):
    """Async sets until the references come round to the refused set's."""
    for k in range(REFERENCES):
        daq.asyncSetInt(ORDER, 1 + k % 8)


def subscribed(daq, path):
    """Whether `path` streams to this session."""
    for _ in range(50):
        if path in daq.poll(0.02, 10, 0, True):
            return True
    return False


# Each call: what it does, and how to tell afterwards that it was done.
def call_get(daq):
    daq.getInt(ORDER)


def call_set(daq):
    daq.setDouble(FREQ, 1234.5)


def done_set(daq):
    return daq.getDouble(FREQ) == 1234.5


def call_sync_set(daq):
    daq.syncSetInt(ORDER, 3)


def done_sync_set(daq):
    return daq.getInt(ORDER) == 3


def call_list_set(daq):
    daq.set([(FREQ, 1234.5), (TIME_CONSTANT, 0.01)])


def done_list_set(daq):
    return daq.getDouble(FREQ) == 1234.5 and abs(daq.getDouble(TIME_CONSTANT) - 0.01) < 1e-9


def call_subscribe(daq):
    daq.subscribe(SAMPLE)


def done_subscribe(daq):
    return subscribed(daq, SAMPLE)


def call_list_subscribe(daq):
    daq.subscribe([SAMPLE, SAMPLE2])


def done_list_subscribe(daq):
    return subscribed(daq, SAMPLE) and subscribed(daq, SAMPLE2)


def call_unsubscribe(daq):
    daq.unsubscribe(SAMPLE2)


def call_sync(daq):
    daq.sync()


def call_list_nodes(daq):
    daq.listNodes(f"/{DEV}/demods/0")


def call_get_as_event(daq):
    daq.getAsEvent(ORDER)


def call_set_vector(daq):
    daq.setVector(f"/{DEV}/awgs/0/commandtable/data", "table")


def nothing_to_tell(daq):
    return True


def known_device(daq):
    """The device's information is read: later subscribes of it read none."""
    daq.subscribe(SAMPLE2)


def subscribed_second(daq):
    daq.subscribe(SAMPLE2)


CALLS = {
    "get": (None, call_get, nothing_to_tell),
    "set": (None, call_set, done_set),
    "sync set": (None, call_sync_set, done_sync_set),
    "list set": (None, call_list_set, done_list_set),
    "first subscribe": (None, call_subscribe, done_subscribe),
    "later subscribe": (known_device, call_subscribe, done_subscribe),
    "first list subscribe": (None, call_list_subscribe, done_list_subscribe),
    "later list subscribe": (known_device, call_list_subscribe, done_list_subscribe),
    "unsubscribe": (subscribed_second, call_unsubscribe, nothing_to_tell),
    "sync": (None, call_sync, nothing_to_tell),
    "listNodes": (None, call_list_nodes, nothing_to_tell),
    "getAsEvent": (None, call_get_as_event, nothing_to_tell),
    "setVector": (None, call_set_vector, nothing_to_tell),
}
TAKE_IN = {
    "own wait": take_in_by_own_wait,
    "polls": take_in_by_polls,
}
# The wait for a reference is slow (a second or two): for a few calls.
REUSE_CALLS = ["get", "list set", "first subscribe", "first list subscribe"]
CASES = [(call, how) for call in CALLS for how in TAKE_IN] + \
        [(call, "reference reuse") for call in REUSE_CALLS]


def streaming_session(core, port):
    """A session with two demodulators on, at a known frequency and time constant."""
    daq = core.qxDAQServer("127.0.0.1", port, 6)
    for k in range(2):
        daq.setInt(f"/{DEV}/demods/{k}/enable", 1)
    daq.setDouble(FREQ, 1000.0)
    daq.setDouble(TIME_CONSTANT, 0.001)
    return daq


def check_done_and_nothing_left_open(daq, call, done):
    """After the call: the next call has its own outcome (a refusal is
    raised once), what the call was to do is done, and nothing is left open
    on the server: later sets of every kind are applied, at once (a set held
    in an open transaction would time out). Ends the session."""
    daq.getDouble(FREQ)
    assert done(daq), f"{call} was not carried out"
    daq.asyncSetInt(ORDER, 7)
    assert daq.getInt(ORDER) == 7
    daq.setInt(ORDER, 6)
    assert daq.getInt(ORDER) == 6
    daq.unsubscribe("*")
    daq.disconnect()


@pytest.mark.parametrize("call,how", CASES, ids=lambda v: v.replace(" ", "_"))
def test_a_pending_refusal_reaches_exactly_the_next_waiting_call(core, server, call, how):
    daq = streaming_session(core, server.port)
    prepare, run, done = CALLS[call]
    if prepare:
        prepare(daq)
    daq.asyncSetDouble(READ_ONLY, 1.0)
    (take_in_by_reference_reuse if how == "reference reuse" else TAKE_IN[how])(core, daq)
    with pytest.raises(core.errors.ReadOnlyError):
        run(daq)
    check_done_and_nothing_left_open(daq, call, done)


# Through an orchestrator the broker routes each device to its kernel. A
# binmsg kernel keeps a refusal as a direct connection does: the next call
# that waits raises it. A Cap'n Proto kernel answers an async set after the
# set has returned and its connection keeps no refusal for a later call: the
# failure goes to the error log when the next set or sync looks at the
# outcomes, no call raises it and none is refused for it. Either way nothing
# is left open: every call does its work, later sets are applied.
ORCHESTRATED_CALLS = [call for call in CALLS if call != "setVector"]
KERNELS = {"binmsg kernel": ((), True), "Cap'n Proto kernel": (("--device", f"BriskLI:{DEV}"), False)}


@pytest.fixture(scope="module", params=sorted(KERNELS), ids=lambda k: k.split()[0])
def orchestrated(request):
    args, raised = KERNELS[request.param]
    s = Orchestrated(*args)
    yield s, raised
    s.stop()


@pytest.mark.parametrize("call", ORCHESTRATED_CALLS, ids=lambda v: v.replace(" ", "_"))
def test_through_an_orchestrator_a_refused_async_set_reaches_at_most_the_next_call(core, orchestrated, call):
    server, raised = orchestrated
    daq = streaming_session(core, server.port)
    daq.unsubscribe("*")
    prepare, run, done = CALLS[call]
    if prepare:
        prepare(daq)
    daq.asyncSetDouble(READ_ONLY, 1.0)
    if raised:
        with pytest.raises(core.errors.ReadOnlyError):
            run(daq)
    else:
        run(daq)
    check_done_and_nothing_left_open(daq, call, done)


READ_ONLY_CODE = 0x8013


@pytest.fixture(scope="module")
def capi():
    lib = load_capi()
    lib.qxAPISetValueI.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_longlong]
    lib.qxAPIAsyncSetDoubleData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_double]
    lib.qxAPIGetValueI.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_longlong)]
    return lib


def test_through_an_orchestrator_the_c_first_subscribe_raises_the_refusal_and_subscribes(capi):
    """The same from C, through a binmsg kernel: qxAPISubscribe returns the
    refusal's code, the next call returns 0, and the path streams."""
    server = Orchestrated()
    conn = ctypes.c_void_p()
    assert capi.qxAPIInit(ctypes.byref(conn)) == 0
    event = capi.qxAPIAllocateEventEx()
    try:
        assert capi.qxAPIConnectEx(conn, b"127.0.0.1", server.port, 6, None) == 0
        assert capi.qxAPISetValueI(conn, f"/{DEV}/demods/0/enable".encode(), 1) == 0
        assert capi.qxAPIAsyncSetDoubleData(conn, READ_ONLY.encode(), 1.0) == 0
        assert capi.qxAPISubscribe(conn, SAMPLE.encode()) == READ_ONLY_CODE
        value = ctypes.c_longlong()
        assert capi.qxAPIGetValueI(conn, ORDER.encode(), ctypes.byref(value)) == 0
        streamed = False
        for _ in range(50):
            assert capi.qxAPIPollDataEx(conn, event, 20) == 0
            if event.contents.count and event.contents.path.decode().lower() == SAMPLE:
                streamed = True
                break
        assert streamed, "the first subscribe did not subscribe"
    finally:
        capi.qxAPIDeallocateEventEx(event)
        capi.qxAPIDisconnect(conn)
        capi.qxAPIDestroy(conn)
        server.stop()
