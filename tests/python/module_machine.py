"""A randomized, stateful life of the modules of every type the Python face
exposes, against the simulated server as its own process: create, set,
execute, finish, a failure of the worker (a missing node, the server paused
or killed), restart by execute(), save, read, clear and drop, in an order a
seeded generator draws. After every step the invariants hold:
  - no thread outlives clear() or a drop: with no module alive, only the
    threads of the script's own session remain;
  - a module whose execute() was accepted has every thread it had when
    fresh, and work that reports progress makes progress (or a call raises);
  - a finished or failed module uses no CPU;
  - every save() writes its file or a call raises.

Each run draws its steps from random.Random(seed, run): the same seed gives
the same steps (as far as the outcomes of the calls are the same). (Hypothesis' engine makes its first examples one step long,
which is most of a short run of steps that take a second each.)

Used by test_module_stateful.py (CI: a fixed seed and one taken from the
commit, about a minute) and by scripts/module-matrix --life (seeds, runs and
steps of one's choosing)."""
import gc
import glob
import os
import random
import signal
import time

import qorvex.core

from conftest import SimServer, wait_until
from machine_faults import Violation, faults_set_aside
from module_life import (KIND, KINDS, busy_threads, enable_lockin, server_args, settled_thread_names,
                         thread_names)
from process_stop import stop_process

MAX_ALIVE = 3
# Bounds only, so that a broken step fails instead of hanging.
PROGRESS_S = 30.0
THREADS_S = 15.0
PAUSE_S = [0.2, 1.0]


# Faults found and not mended yet, by number: a violation of their check is
# counted and printed, not raised (QORVEX_LIFE_OPEN_FAULTS="" makes them fail).
# None is open.
OPEN_FAULTS = set()


def open_faults():
    return faults_set_aside("QORVEX_LIFE_OPEN_FAULTS", OPEN_FAULTS)


def outcome(call):
    """(None, result) or (error text, None)."""
    try:
        return None, call()
    except Exception as error:  # noqa: BLE001 - every error of a module call is judged by the machine
        text = str(error)
        if not text.strip():
            raise Violation(f"an error without a message: {error!r}")
        return text, None


class Server:
    """The simulated server as its own process, paused, or killed and
    started again on its port."""

    def __init__(self):
        self.sim = SimServer("--speed", "20", *server_args())
        self.port = self.sim.port

    def kill(self):
        self.sim.process.kill()
        self.sim.process.wait(timeout=10)

    def start_again(self):
        self.sim = SimServer("--speed", "20", *server_args(), port=self.port)

    def pause(self, seconds):
        pid = self.sim.process.pid
        stop_process(pid)
        time.sleep(seconds)  # the pause is the fault itself
        os.kill(pid, signal.SIGCONT)

    def stop(self):
        self.sim.stop()


class Alive:
    def __init__(self, kind, module, fresh):
        self.kind, self.module, self.fresh = kind, module, fresh
        self.running = False  # an accepted execute since the last failure
        self.broken = False  # its worker may have failed


class Totals:
    """What the runs of a test did, for the record."""

    def __init__(self):
        self.runs = self.steps = 0
        self.kinds = set()
        self.rules = {}
        self.raised = {}  # kind -> first few error texts
        self.open = {}  # open fault number -> first few descriptions

    def note(self, kind, error):
        self.kinds.add(kind)
        seen = self.raised.setdefault(kind, [])
        if error and len(seen) < 3 and error not in seen:
            seen.append(error)

    def report(self, seed):
        lines = [f"seed {seed}: {self.runs} runs, {self.steps} steps, module types {sorted(self.kinds)}",
                 "  steps by rule: " + ", ".join(f"{r} {n}" for r, n in sorted(self.rules.items()))]
        lines += [f"  {kind} raised: {' | '.join(t[:100] for t in texts)}"
                  for kind, texts in sorted(self.raised.items()) if texts]
        lines += [f"  open fault {n} met: {text}" for n, texts in sorted(self.open.items()) for text in texts]
        return "\n".join(lines)


class ModuleMachine:
    """One run: a session, then `steps` steps drawn from `rng`."""

    def __init__(self, server, directory, rng, totals):
        self.server, self.directory, self.rng, self.totals = server, directory, rng, totals
        self.alive = {}
        self.serial = 0
        self.history = []
        self.daq = None

    # -- helpers ------------------------------------------------------------

    def call(self, a, fn):
        error, result = outcome(fn)
        self.totals.note(a.kind.name, error)
        return error, result

    def pick(self, which=lambda a: True):
        names = sorted(k for k, a in self.alive.items() if which(a))
        return self.alive[self.rng.choice(names)] if names else None

    def fail(self, text, fault=0):
        described = f"{text}\n  steps: {' | '.join(self.history[-12:])}"
        if fault in open_faults():
            seen = self.totals.open.setdefault(fault, [])
            if len(seen) < 3:
                seen.append(described)
            return
        raise Violation(described)

    def reconnect(self):
        # As a script would once a call told it of the loss.
        deadline = time.monotonic() + THREADS_S
        while True:
            error = outcome(lambda: enable_lockin(self.daq))[0]
            if error is None:
                return
            if time.monotonic() > deadline:
                self.fail(f"the session does not work with the restarted server: {error}")
            outcome(self.daq.connect)
            time.sleep(0.05)  # the server is starting

    # -- the run ------------------------------------------------------------

    def run(self, steps):
        self.totals.runs += 1
        self.daq = qorvex.core.qxDAQServer("127.0.0.1", self.server.port, 6)
        enable_lockin(self.daq)
        gc.collect()
        self.baseline = thread_names()
        try:
            for _ in range(steps):
                rules = [r for r in RULES if r.applies(self)]
                chosen = self.rng.choices(rules, weights=[r.weight for r in rules])[0]
                self.history.append(chosen.name)
                self.totals.rules[chosen.name] = self.totals.rules.get(chosen.name, 0) + 1
                chosen.step(self)
                self.totals.steps += 1
                self.no_thread_outlives_its_module()
        finally:
            for a in list(self.alive.values()):
                outcome(a.module.clear)
            self.alive.clear()
            self.daq = None
            gc.collect()

    # -- rules --------------------------------------------------------------

    def create(self):
        kind = self.rng.choice([k.name for k in KINDS if k.name not in self.alive])
        self.history[-1] += f" {kind}"
        before = settled_thread_names()
        error, module = outcome(lambda: KIND[kind].make(self.daq))
        self.totals.note(kind, error)
        if module is None:
            return
        self.alive[kind] = Alive(KIND[kind], module, settled_thread_names() - before)

    def execute(self):
        a = self.pick()
        self.history[-1] += f" {a.kind.name}"
        error, _ = self.call(a, a.module.execute)
        if error is not None:
            self.history[-1] += " (raised)"
            return
        a.running, a.broken = True, False
        if not wait_until(lambda: not (a.fresh - thread_names()), THREADS_S):
            # A worker that failed again at once is fine when the failure
            # reaches the user: one of the next calls raises it.
            missing = dict(a.fresh - thread_names())
            if not wait_until(lambda: self.call(a, a.module.finished)[0] is not None, THREADS_S):
                self.fail(f"{a.kind.name}: threads missing after an accepted execute, and nothing raised: {missing}")
            a.running, a.broken = False, True
            return
        if a.kind.runs:
            self.expect_progress(a)

    def expect_progress(self, a):
        seen = {}

        def moved():
            error, p = self.call(a, a.module.progress)
            if error is not None:
                seen["raised"] = error
                return True
            seen["progress"] = p[0]
            return p[0] > 0
        if not wait_until(moved, PROGRESS_S):
            self.fail(f"{a.kind.name}: an accepted execute made no progress and nothing raised: {seen}")
        if "raised" in seen:
            a.running, a.broken = False, True

    def finish(self):
        a = self.pick()
        self.history[-1] += f" {a.kind.name}"
        self.call(a, a.module.finish)

    def set(self):
        a = self.pick()
        self.history[-1] += f" {a.kind.name}"
        if a.kind.name == "sweep":
            self.call(a, lambda: a.module.set("samplecount", self.rng.randint(2, 12)))
        else:
            self.call(a, lambda: a.module.get("*"))

    def fail_on_missing_node(self):
        a = self.pick(lambda a: a.kind.missing_node)
        self.history[-1] += f" {a.kind.name}"
        path, bad, good = a.kind.missing_node
        self.call(a, lambda: a.module.set(path, bad))
        self.call(a, a.module.execute)
        # The failure reaches one of the next calls; the module then ends.
        if not wait_until(lambda: self.call(a, a.module.finished)[1] is True, PROGRESS_S):
            self.fail(f"{a.kind.name}: a failed worker leaves the module looking busy")
        a.running, a.broken = False, True
        self.call(a, lambda: a.module.set(path, good))

    def pause_server(self):
        self.server.pause(self.rng.choice(PAUSE_S))

    def kill_server(self):
        self.server.kill()
        for a in self.alive.values():
            a.broken = True
        self.server.start_again()
        self.reconnect()

    def save(self):
        a = self.pick(lambda a: a.kind.saves)
        self.serial += 1
        name = f"s{self.totals.runs}_{self.serial}"
        self.history[-1] += f" {a.kind.name} {name}"
        directory = os.path.join(self.directory, name)
        self.call(a, lambda: a.module.set("save/directory", directory))
        error, _ = self.call(a, lambda: a.module.save(name))
        if error is not None:
            return
        # Written, or a later call says why not.
        said = {}

        def done():
            error, value = self.call(a, lambda: a.module.getInt("save/save"))
            if error is not None:
                said["error"] = error
                return True
            return value == 0
        if not wait_until(done, PROGRESS_S):
            self.fail(f"{a.kind.name}: save/save stayed 1 after save({name!r})")
        if "error" in said:
            return
        error, _ = self.call(a, a.module.progress)
        if error is None and not glob.glob(os.path.join(directory, f"{name}_*", "*")):
            self.fail(f"{a.kind.name}: save({name!r}) returned, nothing raised, and no file was written")

    def read(self):
        a = self.pick()
        self.history[-1] += f" {a.kind.name}"
        self.call(a, lambda: a.module.read(True))

    def clear(self):
        a = self.pick()
        self.history[-1] += f" {a.kind.name}"
        self.call(a, a.module.clear)
        del self.alive[a.kind.name]

    def drop(self):
        a = self.pick()
        self.history[-1] += f" {a.kind.name}"
        del self.alive[a.kind.name]
        a.module = None
        gc.collect()

    def idle_uses_no_cpu(self):
        names = set()
        for a in self.alive.values():
            if outcome(a.module.finished)[1] is not True:
                return  # a module at work may use CPU, and threads of one name may be anyone's
            names |= set(a.fresh)
        busy = busy_threads(names)
        if busy:
            self.fail(f"finished or failed modules use CPU: {busy}")

    # -- always -------------------------------------------------------------

    def no_thread_outlives_its_module(self):
        if self.alive:
            return
        # With no module alive only the machine's own session's threads remain.
        if not wait_until(lambda: not (thread_names() - self.baseline), THREADS_S):
            self.fail(f"threads outlive their module: {dict(thread_names() - self.baseline)}")


class Rule:
    def __init__(self, step, weight, applies=lambda m: True):
        self.name, self.step, self.weight, self.applies = step.__name__, step, weight, applies


M = ModuleMachine
RULES = [
    Rule(M.create, 3, lambda m: len(m.alive) < MAX_ALIVE),
    Rule(M.execute, 4, lambda m: m.alive),
    Rule(M.finish, 1, lambda m: m.alive),
    Rule(M.set, 2, lambda m: m.alive),
    Rule(M.fail_on_missing_node, 2, lambda m: any(a.kind.missing_node for a in m.alive.values())),
    Rule(M.pause_server, 1),
    Rule(M.kill_server, 1),
    Rule(M.save, 2, lambda m: any(a.kind.saves for a in m.alive.values())),
    Rule(M.read, 1, lambda m: m.alive),
    Rule(M.clear, 1, lambda m: m.alive),
    Rule(M.drop, 1, lambda m: m.alive),
    Rule(M.idle_uses_no_cpu, 1, lambda m: m.alive),
]


def run_seed(server, directory, seed, runs, steps):
    """Runs `runs` runs of `steps` steps; the totals (raises Violation)."""
    totals = Totals()
    try:
        for run in range(runs):
            rng = random.Random(f"{seed}:{run}")
            ModuleMachine(server, os.path.join(directory, f"{seed}_{run}"), rng, totals).run(steps)
    finally:
        print("\n" + totals.report(seed), flush=True)
    return totals
