"""A randomized, stateful run of one session through the fault relay: gets and
sets of unique values, subscribes, unsubscribes and polls of demodulator
streams, with the relay misbehaving and Ctrl-C arriving at random points.
After every step the invariants hold:
  - a call returns its own result (the unique value last written, or one it
    may have written when a set failed) or raises an error that names none
    of the other calls' paths;
  - a poll holds only subscribed paths;
  - a path's timestamps increase: no sample twice, none out of order;
  - a column holds samples of the server run the session is connected to
    only: none of a run before a connect (whose clock may be earlier,
    later or off the grid of the new one);
  - nothing received before a sync reaches a poll after it;
  - each poll's flags are honoured: a gap between the samples the caller
    got is flagged as data loss when the poll detects or fills loss, and
    a poll that does not fill returns no placeholders;
  - the client's resident memory stays within its bound.

Steps of their own: the server dies and comes back on the same port (the
session is connected again without disconnect(), at once or after a call
that learns of the loss), its clock going on, or starting earlier, later or
off the old grid (the relay moves every timestamp by a part of the
spacing); a sync after a poll that Ctrl-C ended; polls whose flags change
from one to the next; and one stream comes as another value type (its poll
error names the path and both types, once a connection; the other paths'
samples go on).

Used by test_session_stateful.py (CI: a fixed seed and one taken from the
commit, about a minute) and by scripts/soak-session (seeds and steps of
one's choosing).

Checks that the mends of known faults will make hold can be set aside
(OPEN_FAULTS, or QORVEX_OPEN_FAULTS="1,2"): a violation of such a check is
counted, not raised."""
import re
import faulthandler
import threading
import time

import numpy as np
from hypothesis import strategies as st
from hypothesis.stateful import RuleBasedStateMachine, initialize, invariant, precondition, rule

import qorvex.core

from ctrl_c import CtrlCAfter
from machine_faults import Violation, faults_set_aside

DEV = "dev2345"
CLOCKBASE = 1.8e9
RATE = 2000.0
DEMODS = 4
SAMPLES = [f"/{DEV}/demods/{k}/sample" for k in range(DEMODS)]
MISSING = f"/{DEV}/demods/0/nosuchnode"
DOUBLES = [f"/{DEV}/auxouts/{k}/offset" for k in range(2)]
STRING = f"/{DEV}/system/sim/string"
READ_ONLY = f"/{DEV}/system/properties/timebase"
DETECT = 0x8
FILL = 0x1
FLAGS = [0, DETECT, DETECT | FILL]
# Ticks every timestamp moves after an off-grid restart: no multiple of the
# spacing.
OFF_GRID_TICKS = 12345
# How much older than the device clock read just before a sync a sample
# after it may be: a slow stream's message collects 10 ms before it leaves.
SYNC_MARGIN_S = 0.03
RSS_BOUND_MB = 400
CONNECT_TIMEOUT_S = 20
# A step with a second thread that has not ended by then hangs: every
# thread's stack is printed and the run ends.
HANG_S = 90
PATH_IN_TEXT = re.compile(r"/dev\d+/[\w/]+", re.IGNORECASE)

# Faults once open, by number (all mended; QORVEX_OPEN_FAULTS sets a check aside):
#  1 samples of paths a failed subscribe undid reach the next poll
#  2 a late or duplicated reply is taken by a later, unrelated call
#  4 a corrupt stream frame throws away the good samples of the poll
#  5 the receive queue grows without bound
#  6 a poll that continues one Ctrl-C ended does not apply its own flags to
#    the samples that one took
OPEN_FAULTS = set()


def open_faults():
    return faults_set_aside("QORVEX_OPEN_FAULTS", OPEN_FAULTS)


def rss_mb():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


class _Interrupt:
    """Ctrl-C after `delay` seconds during `call`, once, and only while the
    call runs."""

    def run(self, call, delay):
        """("ok", result), ("interrupted", None) or ("error", exception)."""
        try:
            if delay is None:
                return "ok", call()
            with CtrlCAfter(delay):
                return "ok", call()
        except KeyboardInterrupt:
            return "interrupted", None
        except Exception as error:  # noqa: BLE001 - any error of the call is judged by the caller
            return "error", error


def returned_through_ctrl_c(call):
    """`call(got)` makes a call that puts its result into the list `got` from
    inside itself (list.extend over map runs no bytecode in between), and
    returns (outcome, value) as SessionMachine.call does. A Ctrl-C taken
    after the call returned, before its caller saw the result, then counts as
    the call having returned it: ("ok", result)."""
    got = []
    outcome, value = call(got)
    if got:
        return "ok", got[0]
    return outcome, value


class SecondThread(threading.Thread):
    """Calls of one kind from another thread while the machine's thread
    polls: up to `count` of them, until told to stop. `outcomes` holds
    (path, value written or None, outcome, result or error) per call."""

    KINDS = ("getDouble", "setDouble", "getString", "listNodes", "sync")

    def __init__(self, daq, kind, count, unique):
        super().__init__(name=f"second thread: {kind}", daemon=True)
        self.daq, self.kind, self.count, self.unique = daq, kind, count, unique
        self.halt = threading.Event()
        self.outcomes = []

    def one(self, k):
        if self.kind == "getDouble":
            path = DOUBLES[k % len(DOUBLES)]
            return path, None, lambda: self.daq.getDouble(path)
        if self.kind == "setDouble":
            path, value = DOUBLES[k % len(DOUBLES)], self.unique()
            return path, value, lambda: self.daq.setDouble(path, value)
        if self.kind == "getString":
            return STRING, None, lambda: self.daq.getString(STRING)
        if self.kind == "listNodes":
            return f"/{DEV}/auxouts", None, lambda: self.daq.listNodes(f"/{DEV}/auxouts", recursive=True)
        return "", None, self.daq.sync

    def run(self):
        for k in range(self.count):
            if self.halt.is_set():
                return
            path, value, call = self.one(k)
            try:
                self.outcomes.append((path, value, "ok", call()))
            except Exception as error:  # noqa: BLE001 - judged by the machine
                self.outcomes.append((path, value, "error", error))


class SessionMachine(RuleBasedStateMachine):
    """Set `relay` (a FaultRelay) on the class before running, and `server`
    (with restart(): the server killed and started again on its port) for
    the server's steps."""

    relay = None
    server = None
    found = {}  # fault number -> first description, across runs
    steps = 0  # across runs
    met = {}  # server restarts, type changes raised: counts across runs
    serial = 0  # of the unique values written

    def __init__(self):
        super().__init__()
        self.open = open_faults()
        self.interrupt = _Interrupt()
        self.values = {}  # path -> set of values it may hold
        self.daq = None
        self.rss_bound = rss_mb() + RSS_BOUND_MB
        self.corrupted = False
        self.history = []

    # -- session and model ------------------------------------------------

    def connect(self):
        """A new session at the start; later the same session connected
        again, as a script does after losing the connection."""
        self.relay.clear()
        deadline = time.monotonic() + CONNECT_TIMEOUT_S
        while True:
            try:
                if self.daq is None:
                    self.daq = qorvex.core.qxDAQServer("127.0.0.1", self.relay.port, 6)
                else:
                    self.daq.connect()
                break
            except Exception as error:
                if time.monotonic() > deadline:
                    server = getattr(self, "server", None)
                    running = server.current.process.poll() is None if server is not None else "unknown"
                    error.add_note(f"no connection within {CONNECT_TIMEOUT_S} s; server running: {running}; "
                                   f"after: {' | '.join(self.history[-8:])}")
                    raise
        # Samples received before the connection was lost stay the caller's:
        # polls may hold them until one comes without them.
        before = getattr(self, "subscribed", set()) | getattr(self, "unsure", set()) | getattr(self, "draining", set())
        self.subscribed = set()  # definitely subscribed
        self.unsure = set()  # may or may not be
        self.last = {}  # path -> last timestamp the caller got
        self.continuous = set()  # subscribed without a break since the last poll of it
        self.pending_loss = set()  # paths whose samples the session may have lost unflagged
        self.draining = before  # unsubscribed, with samples of before still queued
        self.corrupt_loss = {}  # path -> samples a refused frame may have taken
        self.undone = set()  # undone by a failed subscribe: none of their samples may come
        self.retyped = set()  # paths whose stream came as another value type on this connection
        self.retype_raised = set()  # paths whose type change a poll of this connection raised
        # Until a poll returns, it may return what an interrupted poll took
        # before the break: no stream continues across that.
        self.held_across_break = True
        # What a sync left behind.
        self.sync_floor = 0
        # The flags of the last poll that Ctrl-C ended, while its samples
        # may be the next poll's.
        self.kept_flags = None

    def fail(self, fault, text):
        if fault in self.open:
            seen = self.found.setdefault(fault, [])
            if len(seen) < 3:
                seen.append(f"{text}\n    after: {' | '.join(self.history[-8:])}")
            return
        raise Violation(f"fault {fault}: {text}" if fault else text)

    def unique(self):
        # Unique across runs too (the server keeps its values between them)
        # and inside the offsets' range.
        SessionMachine.serial += 1
        return (SessionMachine.serial % 90000) * 1e-4 + 1e-9

    def check_error(self, error, own_paths):
        text = str(error)
        if not text.strip():
            raise Violation(f"an error without a message: {error!r}")
        if isinstance(error, ConnectionError) or "connection" in text.lower():
            self.reconnect_after = True
        for named in PATH_IN_TEXT.findall(text):
            if not any(named.lower().rstrip("/") in p.lower() or p.lower() in named.lower() for p in own_paths):
                self.fail(2, f"a call on {own_paths} raised another call's error: {text}")

    def call(self, name, fn, own_paths, interrupt):
        self.reconnect_after = False
        outcome, value = self.interrupt.run(fn, interrupt)
        self.history.append(f"{name} {own_paths} ^C@{interrupt} -> {outcome}")
        if outcome == "interrupted":
            SessionMachine.met["ctrl-c"] = SessionMachine.met.get("ctrl-c", 0) + 1
        if outcome == "error":
            self.check_error(value, own_paths)
        return outcome, value

    def after_call(self):
        if self.reconnect_after:
            # The connection is gone: the session connects again, and nothing is subscribed.
            self.connect()

    # -- setup ------------------------------------------------------------

    @initialize()
    def start(self):
        self.connect()
        self.prepare_server()

    def prepare_server(self):
        """Streams on, and the unique values the model knows written."""
        for k in range(DEMODS):
            self.daq.setInt(f"/{DEV}/demods/{k}/enable", 1)
            applied = self.daq.syncSetDouble(f"/{DEV}/demods/{k}/rate", RATE)
        self.period = round(CLOCKBASE / applied)
        self.daq.unsubscribe("*")
        for path in DOUBLES:
            value = self.unique()
            self.daq.setDouble(path, value)
            self.values[path] = {value}
        value = f"text{self.unique()}"
        self.daq.setString(STRING, value)
        self.values[STRING] = {value}

    # -- relay faults -----------------------------------------------------

    @rule(seconds=st.sampled_from([0.0, 0.001, 0.01]))
    def delay(self, seconds):
        self.relay.delay(seconds)

    @rule(count=st.integers(1, 3000))
    def split(self, count):
        self.relay.split(count)

    @rule(seconds=st.sampled_from([0.05, 0.2, 0.5]))
    def stall(self, seconds):
        self.history.append(f"stall {seconds}")
        self.relay.stall(seconds)

    @rule()
    def duplicate(self):
        self.history.append("duplicate")
        self.relay.duplicate_next_reply()

    @rule()
    def reorder(self):
        self.history.append("reorder")
        self.relay.reorder_next_replies()

    @precondition(lambda self: not self.corrupted)
    @rule()
    def corrupt(self):
        # One corrupted frame a run; a poll meets it and raises, and the
        # session must keep the good samples around it.
        self.corrupted = True
        self.history.append("corrupt")
        self.relay.corrupt_next_stream_frame()
        self.pending_loss |= self.subscribed | self.unsure

    @rule()
    def drop(self):
        # The next call learns of it and raises; the machine then connects
        # the session again (after_call).
        self.history.append("drop")
        self.relay.drop_connections()

    @rule()
    def clear(self):
        self.relay.clear()

    # -- calls ------------------------------------------------------------

    interrupts = st.one_of(st.none(), st.floats(0.001, 0.3))

    @rule(index=st.integers(0, len(DOUBLES) - 1), interrupt=interrupts)
    def set_double(self, index, interrupt):
        path = DOUBLES[index]
        value = self.unique()
        outcome, _ = self.call("setDouble", lambda: self.daq.setDouble(path, value), [path], interrupt)
        if outcome == "ok":
            self.values[path] = {value}
        else:
            self.values[path].add(value)
        self.after_call()

    @rule(index=st.integers(0, len(DOUBLES) - 1), interrupt=interrupts)
    def get_double(self, index, interrupt):
        path = DOUBLES[index]
        outcome, got = self.call("getDouble", lambda: self.daq.getDouble(path), [path], interrupt)
        if outcome == "ok":
            if got not in self.values[path]:
                self.fail(2, f"getDouble({path}) gave {got}, not one of {sorted(self.values[path])}")
            else:
                self.values[path] = {got}
        self.after_call()

    @rule(interrupt=interrupts)
    def set_string(self, interrupt):
        value = f"text{self.unique()}"
        outcome, _ = self.call("setString", lambda: self.daq.setString(STRING, value), [STRING], interrupt)
        if outcome == "ok":
            self.values[STRING] = {value}
        else:
            self.values[STRING].add(value)
        self.after_call()

    @rule(interrupt=interrupts)
    def get_string(self, interrupt):
        outcome, got = self.call("getString", lambda: self.daq.getString(STRING), [STRING], interrupt)
        if outcome == "ok":
            if got not in self.values[STRING]:
                self.fail(2, f"getString gave {got!r}, not one of {sorted(self.values[STRING])}")
            else:
                self.values[STRING] = {got}
        self.after_call()

    @rule(interrupt=interrupts)
    def set_read_only(self, interrupt):
        # Refused by the server: its error must reach this call and no other.
        outcome, _ = self.call("setDouble", lambda: self.daq.setDouble(READ_ONLY, 1.0), [READ_ONLY], interrupt)
        if outcome == "ok":
            raise Violation(f"setDouble({READ_ONLY}) succeeded on a read-only node")
        self.after_call()

    def _stop_tracking(self, paths):
        for p in paths:
            self.continuous.discard(p)
            self.pending_loss.discard(p)

    def _now_subscribed(self, paths):
        """`paths` are subscribed for sure; those that were not start their
        tracking afresh."""
        self._stop_tracking([p for p in paths if p not in self.subscribed])
        self.subscribed |= set(paths)
        self.unsure -= set(paths)
        self.undone -= set(paths)

    @rule(paths=st.lists(st.sampled_from(SAMPLES), min_size=1, max_size=DEMODS, unique=True),
          missing_at=st.one_of(st.none(), st.integers(0, DEMODS)), interrupt=interrupts)
    def subscribe(self, paths, missing_at, interrupt):
        request = list(paths)
        if missing_at is not None:
            request.insert(min(missing_at, len(request)), MISSING)
        outcome, error = self.call("subscribe", lambda: self.daq.subscribe(request), request, interrupt)
        if outcome == "ok":
            if missing_at is not None:
                raise Violation(f"subscribe({request}) succeeded with a missing path")
            self._now_subscribed(paths)
        elif outcome == "error" and missing_at is not None and "not found" in str(error):
            # Those before the missing one stay subscribed; the later ones
            # are undone, unless they were subscribed before.
            cut = request.index(MISSING)
            before, after = request[:cut], request[cut + 1:]
            self._now_subscribed(before)
            for p in after:
                if p in self.subscribed or p in self.unsure:
                    self.subscribed.discard(p)
                    self.unsure.add(p)
                self._stop_tracking([p])
            self.undone |= set(after) - self.unsure
        else:
            for p in paths:
                if p not in self.subscribed:
                    self._stop_tracking([p])
                    self.unsure.add(p)
                    self.undone.discard(p)
        self.after_call()

    @rule(paths=st.lists(st.sampled_from(SAMPLES), min_size=1, max_size=DEMODS, unique=True), interrupt=interrupts)
    def unsubscribe(self, paths, interrupt):
        outcome, _ = self.call("unsubscribe", lambda: self.daq.unsubscribe(paths), paths, interrupt)
        self._stop_tracking(paths)
        if outcome == "ok":
            # What arrived before the unsubscribe is still the caller's:
            # polls may hold it until one comes without it.
            self.draining |= (self.subscribed | self.unsure) & set(paths)
            self.subscribed -= set(paths)
            self.unsure -= set(paths)
        else:
            for p in paths:
                if p in self.subscribed:
                    self.subscribed.discard(p)
                    self.unsure.add(p)
        self.after_call()

    @rule(seconds=st.sampled_from([0.0, 0.02, 0.1, 0.3]), interrupt=interrupts, flags=st.sampled_from(FLAGS))
    def poll(self, seconds, interrupt, flags=DETECT):
        # A poll's errors may name the paths whose samples it may hold (a
        # refused frame names its path), those still draining too.
        polled = sorted(self.subscribed | self.unsure | self.draining)
        outcome, data = returned_through_ctrl_c(
            lambda got: self.call(f"poll {seconds} flags {flags}",
                                  lambda: got.extend(map(self.daq.poll, [seconds], [100], [flags], [True])),
                                  polled, interrupt))
        # Samples a poll of other flags took: a mismatch is fault 6's.
        flags_fault = 6 if self.kept_flags not in (None, flags) else 0
        if outcome == "ok":
            self.kept_flags = None
        else:
            # Ctrl-C or a failure: what it took is the next poll's.
            self.kept_flags = flags
        if outcome != "ok":
            if outcome == "error" and "arrived as value type" in str(data):
                self.check_retype_error(str(data))
            if outcome == "error" and "orrupt" in str(data):
                # The refused frame's samples are lost, and only those.
                lost = self.relay.stats().get("last_corrupted", {})
                self.corrupt_loss = {p: lost.get("samples", 0) if p == lost.get("path", "").lower() else 0
                                     for p in self.continuous}
            # Ctrl-C inside the poll: what it took is the next poll's, so the
            # next poll still continues every stream.
            self.after_call()
            return
        allowed = self.subscribed | self.unsure | self.draining
        # Where the timestamps of the server run now connected lie.
        window = self.server.window() if self.server is not None else None
        if seconds > 0:
            # A zero-length poll takes one frame; a longer one takes all
            # that is queued.
            self.draining &= set(data)
        for path, node in data.items():
            if path not in allowed:
                fault = 1 if path in self.undone else 0
                self.fail(fault, f"poll held {path}, which is not subscribed (subscribed: {sorted(allowed)})")
                continue
            ts = np.asarray(node["timestamp"], dtype=np.int64)
            if ts.size == 0:
                continue
            steps = np.diff(ts)
            if np.any(steps <= 0):
                raise Violation(f"{path}: timestamps repeat or go back within a poll")
            if window is not None and (ts[0] < window[0] or ts[-1] >= window[1]):
                raise Violation(f"{path}: samples of another server run ({ts[0]} to {ts[-1]}) in a poll on the run "
                                f"of {window[0]} to {window[1]}")
            if ts[0] < self.sync_floor:
                raise Violation(f"{path}: a sample {(self.sync_floor - ts[0]) / CLOCKBASE - SYNC_MARGIN_S:.3f} s "
                                f"older than a sync before the poll")
            if not flags & FILL and np.any(np.isnan(np.asarray(node["x"]))):
                self.fail(flags_fault, f"{path}: placeholders in a poll of flags {flags}, which does not fill")
            if path in self.last and ts[0] <= self.last[path]:
                raise Violation(f"{path}: timestamp {ts[0]} after {self.last[path]}: a sample twice or out of order")
            if path in self.continuous and path in self.subscribed:
                steps = np.concatenate(([ts[0] - self.last[path]], steps))
            gap = bool(np.any(steps > self.period * 3 // 2))
            if path in self.corrupt_loss and path in self.continuous and path in self.subscribed:
                missed = int(round((ts[0] - self.last[path]) / self.period)) - 1
                if missed > self.corrupt_loss[path]:
                    self.fail(4, f"{path}: {missed} samples lost around a corrupt frame of "
                                 f"{self.corrupt_loss[path]} samples of this path")
            if gap and flags & (DETECT | FILL) and not node["time"]["dataloss"]:
                fault = 4 if path in self.pending_loss else flags_fault
                self.fail(fault, f"{path}: a gap in the samples that is not flagged as data loss (flags {flags})")
            self.last[path] = int(ts[-1])
            if path in self.subscribed and not self.held_across_break:
                self.continuous.add(path)
            self.pending_loss.discard(path)
            self.corrupt_loss.pop(path, None)
        self.held_across_break = False

    # -- a second thread, Ctrl-C late in a poll ------------------------------

    @rule(kind=st.sampled_from(SecondThread.KINDS), count=st.integers(1, 20),
          seconds=st.sampled_from([0.0, 0.02, 0.1]), interrupt=interrupts)
    def poll_beside_a_second_thread(self, kind, count, seconds, interrupt):
        other = SecondThread(self.daq, kind, count, self.unique)
        self.history.append(f"second thread: {count} x {kind}")
        if kind == "sync":
            # What a sync drops is no loss: no stream continues across it.
            self.continuous.clear()
        faulthandler.dump_traceback_later(HANG_S, exit=True)
        try:
            other.start()
            self.poll(seconds=seconds, interrupt=interrupt)
            other.halt.set()
            other.join(HANG_S)
        finally:
            faulthandler.cancel_dump_traceback_later()
        self.judge_second_thread(other)

    def judge_second_thread(self, other):
        self.reconnect_after = False
        if other.kind == "sync" and other.outcomes:
            # A sync after the poll returned breaks the streams too.
            self.continuous.clear()
        for path, value, outcome, result in other.outcomes:
            self.history.append(f"  {other.kind} {path} -> {outcome}")
            if outcome == "error":
                self.check_error(result, [path])
                if value is not None:
                    self.values[path].add(value)
            elif other.kind == "setDouble":
                self.values[path] = {value}
            elif other.kind in ("getDouble", "getString") and result not in self.values[path]:
                self.fail(2, f"{other.kind}({path}) from a second thread gave {result!r}, "
                             f"not one of {sorted(self.values[path])}")
            elif other.kind == "listNodes" and not any(d in p.lower() for p in result for d in DOUBLES):
                raise Violation(f"listNodes({path}) from a second thread lacks the offsets: {result[:4]}")
        self.after_call()

    @rule(seconds=st.sampled_from([0.02, 0.1, 0.3]), before=st.floats(0.0, 0.06))
    def poll_with_ctrl_c_late(self, seconds, before):
        # Into the poll's last wait, or the conversion of what it took.
        self.poll(seconds=seconds, interrupt=max(0.001, seconds - before))

    # -- the server's life and a stream's value type ------------------------

    @precondition(lambda self: self.server is not None)
    @rule(connect_at_once=st.booleans(), clock=st.sampled_from(["on", "earlier", "later", "off-grid"]))
    def restart_server(self, connect_at_once, clock="on"):
        # connect() on the same session, without disconnect(): at once, or
        # after a call that learns of the loss.
        self.history.append(f"restart server, clock {clock}, connect at once: {connect_at_once}")
        self.server.restart(clock)
        SessionMachine.met["server restarts"] = SessionMachine.met.get("server restarts", 0) + 1
        if clock != "on":
            SessionMachine.met[f"clock {clock}"] = SessionMachine.met.get(f"clock {clock}", 0) + 1
        if not connect_at_once:
            path = DOUBLES[0]
            outcome, _ = self.call("getDouble", lambda: self.daq.getDouble(path), [path], None)
            if outcome == "ok":
                raise Violation("a call through the connection to the killed server succeeded")
        self.connect()
        if clock == "off-grid":
            # Until the relay is cleared.
            self.relay.shift_timestamps("*", OFF_GRID_TICKS)
        self.prepare_server()

    @rule(seconds=st.sampled_from([0.02, 0.1, 0.3]), at=st.floats(0.001, 0.3), flags=st.sampled_from(FLAGS))
    def sync_after_ctrl_c(self, seconds, at, flags):
        # What the interrupted poll took is gone with the sync, as is all
        # that came before the sync's reply.
        self.poll(seconds=seconds, interrupt=at, flags=flags)
        outcome, now = self.call("getInt", lambda: self.daq.getInt(f"/{DEV}/status/time"), [f"/{DEV}/status/time"],
                                 None)
        if outcome != "ok":
            self.after_call()
            return
        outcome, _ = self.call("sync", self.daq.sync, [], None)
        if outcome == "ok":
            SessionMachine.met["syncs after ctrl-c"] = SessionMachine.met.get("syncs after ctrl-c", 0) + 1
            self.sync_floor = max(self.sync_floor, now - int(SYNC_MARGIN_S * CLOCKBASE))
            self.continuous.clear()
            self.kept_flags = None
        self.after_call()

    @precondition(lambda self: self.subscribed)
    @rule(index=st.integers(0, DEMODS - 1))
    def retype(self, index):
        # A path that streams, until the relay is cleared.
        path = sorted(self.subscribed)[index % len(self.subscribed)]
        self.history.append(f"retype {path}")
        self.relay.retype_stream(path)
        self.retyped.add(path)

    def check_retype_error(self, text):
        """A poll error of a stream of another type: once per path and
        connection, naming the path and both types."""
        named = [p for p in SAMPLES if p in text.lower()]
        if len(named) != 1 or named[0] not in self.retyped:
            raise Violation(f"a type change named no retyped path: {text}")
        if named[0] in self.retype_raised:
            raise Violation(f"the type change of {named[0]} raised twice on one connection: {text}")
        for part in ("32 (double with timestamp)", "3 (demodulator sample)"):
            if part not in text:
                raise Violation(f"the type change error does not name {part!r}: {text}")
        self.retype_raised.add(named[0])
        SessionMachine.met["type changes raised"] = SessionMachine.met.get("type changes raised", 0) + 1

    # -- always -----------------------------------------------------------

    @invariant()
    def memory_within_bound(self):
        SessionMachine.steps += 1
        rss = rss_mb()
        if rss > self.rss_bound:
            self.fail(5, f"client memory {rss:.0f} MB over its bound {self.rss_bound:.0f} MB")

    def teardown(self):
        self.relay.clear()
        self.daq = None
