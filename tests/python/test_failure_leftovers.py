"""What a failed or interrupted call leaves behind: nothing that the next
call could take for its own. Each case runs against the simulated server as a
process of its own."""
import os
import signal
import time

import pytest

from conftest import DEV, SimServer
from ctrl_c import CtrlCAfter
from process_stop import stop_process

DOUBLE = f"/{DEV}/system/sim/double"
READ_ONLY_TEXT = f"/{DEV}/features/devtype"
INTERRUPT_AFTER_S = 0.3
LONG_PATH = f"/{DEV}/" + "x" * 70000
DEMODS = [f"/{DEV}/demods/{k}/sample" for k in range(8)]
MISSING_SAMPLE = f"/{DEV}/demods/99/sample"
QUEUE_LIMIT = 4 << 20  # bytes of unpolled stream data the client may keep
STREAM_RATE = 1e6  # demodulator samples per second
UNPOLLED_S = 3.0  # sets without a poll in between
DEMOD_SAMPLE_BYTES = 64  # a demodulator sample on the wire
MAX_DRAINING_POLLS = 5000
STREAMING_WAIT_S = 10.0  # bound on the wait for every kept path to stream
MAX_STARTING_POLLS = 100
# The process may grow by its receive buffers and the bounded queue; the
# receive buffers held behind one unpolled frame grew it by 120-250 MB.
RSS_GROWTH_LIMIT = 16 * QUEUE_LIMIT
SCOPE = f"/{DEV}/scopes/0"
SHOT_LENGTH = 65536  # samples of one channel: 64 frames, sent 4 a message
SHOT_BYTES = 2 * SHOT_LENGTH


def rss_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.fixture
def own_server():
    s = SimServer()
    yield s
    s.stop()


def interrupted_while_stopped(server, call):
    """Runs `call` with the server stopped and interrupts it as Ctrl-C would;
    the server goes on afterwards and answers what it was sent meanwhile."""
    stop_process(server.process.pid)
    try:
        with pytest.raises(KeyboardInterrupt), CtrlCAfter(INTERRUPT_AFTER_S):
            call()
    finally:
        server.process.send_signal(signal.SIGCONT)


@pytest.mark.parametrize("refused", [
    lambda daq: daq.setString(READ_ONLY_TEXT, "renamed"),
    lambda daq: daq.syncSetString(READ_ONLY_TEXT, "renamed"),
    lambda daq: daq.getDouble(f"/{DEV}/missing/node"),
], ids=["setString", "syncSetString", "getDouble"])
def test_late_error_of_an_interrupted_call_is_never_raised_by_the_next_calls(core, own_server, refused):
    daq = core.qxDAQServer("127.0.0.1", own_server.port, 6)
    interrupted_while_stopped(own_server, lambda: refused(daq))
    # The refusal of the interrupted call arrives ahead of these replies.
    assert daq.syncSetDouble(DOUBLE, 2.25) == 2.25
    assert daq.getString(READ_ONLY_TEXT) != "renamed"
    assert daq.getDouble(DOUBLE) == 2.25


@pytest.mark.parametrize("call", [
    lambda daq: daq.getDouble(LONG_PATH),
    lambda daq: daq.setDouble(LONG_PATH, 1.0),
    lambda daq: daq.setString(LONG_PATH, "x"),
    lambda daq: daq.listNodes(LONG_PATH),
    lambda daq: daq.subscribe(LONG_PATH),
    lambda daq: daq.subscribe([f"/{DEV}/missing/node", LONG_PATH]),
    lambda daq: daq.subscribe([DEMODS[0], LONG_PATH]),
], ids=["getDouble", "setDouble", "setString", "listNodes", "subscribe", "subscribe-missing-first",
        "subscribe-good-first"])
def test_too_long_path_is_refused_before_anything_is_sent(core, daq, call):
    with pytest.raises(core.errors.CoreError) as info:
        call(daq)
    assert info.value.code == 0x8010
    assert "Path too long: 70009 bytes, the limit is 65535 bytes" in str(info.value)
    assert "Provided buffer is too small" not in str(info.value)
    # Nothing of the refused call went out with this one.
    daq.setDouble(DOUBLE, 1.5)
    assert daq.getDouble(DOUBLE) == 1.5
    assert daq.poll(0.05, 10, 0, True) == {}


@pytest.mark.parametrize("kept, undone, streaming", [
    (DEMODS[:3], DEMODS[3:], DEMODS[:3]),
    (DEMODS[:2], [f"/{DEV}/demods/*/sample"], DEMODS[:2]),
    (DEMODS[:1], [f"/{DEV}/demods/*"], DEMODS[:1]),
    (DEMODS[:3], [f"/{DEV}/demods/5", f"/{DEV}/demods/6"], DEMODS[:3]),
    ([], [f"/{DEV}/*/*/sample"], []),
    # Two wildcards crossing: each covers nodes the other does not.
    ([f"/{DEV}/demods/*/sample"], [f"/{DEV}/demods/0/*"], DEMODS),
    ([f"/{DEV}/demods/0/*"], [f"/{DEV}/demods/*/sample"], DEMODS[:1]),
], ids=["paths", "wildcard-level", "wildcard-last-level", "subtrees", "wildcard-levels-nothing-kept",
        "crossed-wildcards-kept-level", "crossed-wildcards-kept-subtree"])
def test_failed_subscription_of_a_list_leaves_no_data_of_the_paths_it_undid(core, own_server, kept, undone,
                                                                            streaming):
    daq = core.qxDAQServer("127.0.0.1", own_server.port, 6)
    for path in DEMODS:
        base = path.rsplit("/", 1)[0]
        daq.setInt(base + "/enable", 1)
        daq.syncSetDouble(base + "/rate", 100e3)
    requested = kept + [MISSING_SAMPLE] + undone
    try:
        for _ in range(3):
            with pytest.raises(core.errors.CoreError):
                daq.subscribe(requested)
            assert set(daq.poll(0.05, 100, 0, True)) <= set(streaming)
            # The paths before the missing one stay subscribed, also where a
            # later wildcard undone again covered them. A slow server (under a
            # sanitizer, on a busy machine) may take more than one poll to
            # send every one of them.
            seen = set()
            deadline = time.monotonic() + STREAMING_WAIT_S
            while True:
                got = set(daq.poll(0.1, 100, 0, True))
                assert got <= set(streaming)
                seen |= got
                if seen == set(streaming) or time.monotonic() > deadline:
                    break
            assert seen == set(streaming)
            daq.unsubscribe("*")
            daq.sync()
    finally:
        daq.unsubscribe("*")


@pytest.mark.parametrize("host, level, says", [
    ("127.0.0.1", 9, "The supported API levels are 0, 1, 4, 5 and 6."),
    ("no-such-host.invalid", 6, "host not found: no-such-host.invalid"),
], ids=["api-level-9", "unknown-host"])
def test_connection_refusals_say_why_in_the_users_terms(core, server, host, level, says):
    with pytest.raises(core.errors.CoreError) as info:
        core.qxDAQServer(host, server.port, level)
    assert says in str(info.value)
    assert "boost" not in str(info.value) and ".hpp" not in str(info.value)



def first_data(daq, path, wanted=lambda data: True):
    """The first poll result of `path` that is `wanted`: a loaded machine may
    start a stream late, so polls go on until it comes (MAX_STARTING_POLLS at
    most)."""
    for _ in range(MAX_STARTING_POLLS):
        got = daq.poll(0.1, 100, 0, True)
        if path in got and wanted(got[path]):
            return got[path]
    pytest.fail(f"no poll of {path} gave what the test waits for")


def sets_without_polling(daq):
    """Sets for UNPOLLED_S without a poll: each set waits for its reply and so
    drains the streams into the receive queue. The process must not grow past
    RSS_GROWTH_LIMIT meanwhile. Returns the number of sets."""
    rss_before = rss_bytes()
    sets = 0
    deadline = time.monotonic() + UNPOLLED_S
    while time.monotonic() < deadline:
        daq.syncSetDouble(DOUBLE, 1.0 + sets)
        sets += 1
    grown = rss_bytes() - rss_before
    assert grown < RSS_GROWTH_LIMIT, f"the process grew by {grown >> 20} MiB in {sets} sets"
    return sets


def test_unpolled_stream_data_stays_within_the_queue_limit_and_its_loss_is_flagged(core, own_server, monkeypatch):
    monkeypatch.setenv("QORVEX_RECEIVE_QUEUE_LIMIT", str(QUEUE_LIMIT))
    daq = core.qxDAQServer("127.0.0.1", own_server.port, 6)
    base = DEMODS[0].rsplit("/", 1)[0]
    daq.setInt(base + "/enable", 1)
    daq.syncSetDouble(base + "/rate", STREAM_RATE)
    daq.subscribe(DEMODS[0])
    try:
        # Polls that keep up see no loss (on a loaded machine the stream's
        # first burst may pass the limit before the first poll, flagged).
        first_data(daq, DEMODS[0], lambda data: data["time"]["dataloss"] is False)
        sets = sets_without_polling(daq)
        # The stream stops before the queue is counted: the count is then what
        # the queue held, not what a slow drain let arrive meanwhile.
        daq.syncSetInt(base + "/enable", 0)
        # One frame a poll: the oldest kept flags the loss before it, although
        # gap detection is off; the next does not.
        assert daq.poll(0.0, 0, 0, True)[DEMODS[0]]["time"]["dataloss"] is True
        assert daq.poll(0.0, 0, 0, True)[DEMODS[0]]["time"]["dataloss"] is False
        kept = 0
        for _ in range(MAX_DRAINING_POLLS):
            got = daq.poll(0.0, 0, 0, True)
            if DEMODS[0] not in got:
                break
            kept += len(got[DEMODS[0]]["timestamp"])
        # Unbounded, the queue held every sample of the sets (about 3 million).
        assert kept < 4 * QUEUE_LIMIT // DEMOD_SAMPLE_BYTES, f"{kept} samples kept after {sets} sets"
    finally:
        daq.unsubscribe("*")


def test_unpolled_scope_shots_stay_within_the_queue_limit_and_go_whole(core, monkeypatch):
    monkeypatch.setenv("QORVEX_RECEIVE_QUEUE_LIMIT", str(QUEUE_LIMIT))
    server = SimServer("--scope-frames-per-message", "4")
    try:
        daq = core.qxDAQServer("127.0.0.1", server.port, 6)
        daq.setInt(SCOPE + "/length", SHOT_LENGTH)
        daq.setDouble(SCOPE + "/trigholdoff", 0.0)
        daq.subscribe(SCOPE + "/wave")
        daq.syncSetInt(SCOPE + "/enable", 1)
        shots = list(first_data(daq, SCOPE + "/wave"))
        sets = sets_without_polling(daq)
        daq.syncSetInt(SCOPE + "/enable", 0)
        kept = 0
        for _ in range(MAX_DRAINING_POLLS):
            got = daq.poll(0.0, 0, 0, True)
            if not got:
                break
            shots += got[SCOPE + "/wave"]
            kept += len(got[SCOPE + "/wave"])
        # Unbounded, the queue held every shot of the sets (about 200 MB).
        assert kept < 4 * QUEUE_LIMIT // SHOT_BYTES, f"{kept} shots kept after {sets} sets"
        for shot in shots:
            assert (shot["flags"], shot["blockmarker"], shot["totalsamples"], len(shot["wave"])) == \
                (0, 1, SHOT_LENGTH, SHOT_LENGTH), f"shot {shot['sequencenumber']} is not whole"
        sequences = [shot["sequencenumber"] for shot in shots]
        assert sequences == sorted(set(sequences))
        assert sequences[-1] - sequences[0] + 1 > len(sequences), "no shot was dropped"
    finally:
        server.stop()
