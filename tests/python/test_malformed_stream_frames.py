"""Every decoder of a streamed frame fed the same way: for each kind of
stream (demodulator samples, scope shots, vectors, text, integers, doubles)
the fault relay between the session and the simulated server (each a process
of its own) malforms every frame of one path, one field at its limits at a
time. Each case must cost that path only: the poll raises once, naming it
(a frame whose path cannot be read raises once, unnamed), every poll returns
the other paths' samples without a gap, nothing held back grows, and once
the path's frames are right again they are taken, the gap flagged as loss.
A text value that is not UTF-8 is no fault of the frame: it is returned as
the bytes that came."""
import numpy as np
import pytest

from conftest import DEV, SimServer
from fault_relay import FaultRelay

GOOD = [f"/{DEV}/demods/{k}/sample" for k in range(2)]
RATE = 2000.0
CLOCKBASE = 1.8e9
DETECT = 0x8
POLLS = 8
# What the polls of a case may hold beyond what they started with: far less
# than a shot of zeros or a backlog of held samples would take.
MEMORY_BOUND_BYTES = 64 << 20

# The kinds of stream: the bad path, how its frames are made to come, and
# the malformations that apply to it beyond the common ones.
KINDS = {
    "demodulator": (f"/{DEV}/demods/3/sample", "stream", []),
    "scope": (f"/{DEV}/scopes/0/wave", "scope",
              ["scope-length-2^31", "scope-length-max", "scope-frames-max", "scope-words-max"]),
    "vector": (f"/{DEV}/awgs/0/commandtable/data", "vector",
               ["vector-payload-7", "vector-payload-max", "vector-element-type-99", "vector-length-max"]),
    "text": (f"/{DEV}/system/sim/string", "text", ["value-not-utf8"]),
    "integer": (f"/{DEV}/system/sim/integer", "integer", []),
    "double": (f"/{DEV}/system/sim/double", "double", []),
}
COMMON = ["count+1", "count-max", "count-zero", "size-cut", "size-header", "path-length-max", "path-not-utf8",
          "path-nul", "type-unknown", "type-max", "type-double"]
# Malformations after which the frame's path cannot be read: refused once, unnamed.
UNNAMED = {"size-header", "path-length-max"}
# Not a fault of the frame: the value comes back as it was sent.
KEPT = {"value-not-utf8"}
# The double stream's own type is not "another type" when set to double:
# its frames are of type 32, so a type-1 frame is refused as another type.
CASES = [(kind, how) for kind, (_, _, own) in KINDS.items() for how in COMMON + own]


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


@pytest.fixture
def relayed(core):
    server = SimServer()
    relay = FaultRelay(server.port)
    daq = core.qxDAQServer("127.0.0.1", relay.port, 6)
    yield daq, relay
    del daq
    relay.stop()
    server.stop()


class Source:
    """Makes frames of the bad path come: streams run on their own, settings
    stream each value set."""

    def __init__(self, daq, path, how):
        self.daq, self.path, self.how, self.n = daq, path, how, 0
        if how == "stream":
            daq.setInt(f"/{DEV}/demods/3/enable", 1)
            daq.syncSetDouble(f"/{DEV}/demods/3/rate", RATE)
        elif how == "scope":
            daq.setInt(f"/{DEV}/scopes/0/length", 1024)
            daq.setInt(f"/{DEV}/scopes/0/enable", 1)

    def next(self):
        self.n += 1
        if self.how == "text":
            self.daq.setString(self.path, f"text {self.n}")
        elif self.how == "integer":
            self.daq.setInt(self.path, self.n)
        elif self.how == "double":
            self.daq.setDouble(self.path, self.n + 0.5)
        elif self.how == "vector":
            self.daq.setVector(self.path, f"table {self.n}")


def check_continuous(results, last, paths=GOOD):
    period = CLOCKBASE / RATE
    for data in results:
        for path in paths:
            if path not in data:
                continue
            ts = np.asarray(data[path]["timestamp"], dtype=np.int64)
            steps = np.diff(np.concatenate(([last[path]], ts)) if path in last else ts)
            assert np.all(steps > 0) and np.all(steps < period * 1.5), f"{path}: a gap or a repeat"
            assert not data[path]["time"]["dataloss"], path
            if ts.size:
                last[path] = int(ts[-1])
    assert set(last) == set(paths), "a good path never reached a poll"


@pytest.mark.parametrize("kind,how", CASES, ids=lambda v: v)
def test_a_malformed_stream_costs_only_its_path(core, relayed, kind, how):
    daq, relay = relayed
    bad, source_kind, _ = KINDS[kind]
    for k in range(len(GOOD)):
        daq.setInt(f"/{DEV}/demods/{k}/enable", 1)
        daq.syncSetDouble(f"/{DEV}/demods/{k}/rate", RATE)
    source = Source(daq, bad, source_kind)
    daq.subscribe(GOOD + [bad])
    source.next()
    first = daq.poll(0.5, 200, DETECT, True)
    assert bad in first, f"{bad} does not stream"
    last = {}
    check_continuous([first], last)

    relay.mangle_stream(bad, how)
    before = rss_bytes()
    errors, results = [], []
    for _ in range(POLLS):
        source.next()
        try:
            results.append(daq.poll(0.1, 100, DETECT, True))
        except core.errors.CoreError as error:
            errors.append(str(error))
    grown = rss_bytes() - before
    assert relay.stats()["mangled"] > 0, "the malformation never applied"
    check_continuous(results, last)
    assert grown < MEMORY_BOUND_BYTES, f"the polls grew by {grown} bytes"
    if how in KEPT:
        assert not errors, errors
        values = [v for data in results if bad in data for v in data[bad]["value"]]
        assert values and all(isinstance(v, bytes) and v.endswith(b"\xff") for v in values), values
        return
    assert len(errors) == 1, errors
    if how not in UNNAMED:
        # The relay puts 0xff (or a NUL) in place of the path's second byte.
        named = {"path-not-utf8": "/\\xff" + bad[2:], "path-nul": "/\\x00" + bad[2:]}.get(how, bad)
        assert named in errors[0].lower(), errors[0]
    # Nothing of the bad frames reached a poll as data.
    assert all(bad not in data for data in results[1:]), "a refused frame was returned"

    relay.clear()
    back = {}
    for _ in range(5):
        source.next()
        back.update(daq.poll(0.3, 100, DETECT, True))
        if bad in back:
            break
    assert bad in back, "the path's right frames are refused"
    if kind == "demodulator":
        assert back[bad]["time"]["dataloss"], "the gap of the refused frames is not flagged"


def test_a_text_value_set_as_bytes_that_are_not_utf8_comes_back_as_those_bytes(core, server):
    daq = core.qxDAQServer("127.0.0.1", server.port, 6)
    text = f"/{DEV}/system/sim/string"
    daq.setInt(f"/{DEV}/demods/0/enable", 1)
    daq.syncSetDouble(f"/{DEV}/demods/0/rate", RATE)
    daq.subscribe([GOOD[0], text])
    last = {}
    check_continuous([daq.poll(0.2, 100, DETECT, True)], last, GOOD[:1])
    daq.setString(text, b"caf\xe9")
    data = daq.poll(0.2, 100, DETECT, True)
    assert list(data[text]["value"]) == [b"caf\xe9"]
    after = daq.poll(0.2, 100, DETECT, True)
    # Nothing of the demodulator's samples was lost on the way.
    check_continuous([data, after], last, GOOD[:1])
