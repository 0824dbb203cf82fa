"""Python threads on one session: pairs and triples of operations made from
every public method of the session and of each module class
(thread_pairs.py), drawn from a printed seed, each looped from its threads
for a while against the simulated server, each call's own result checked;
with Python's SIGINT handler and with a handler of the script's own (one
that sets a flag, one that prints) while SIGINT arrives throughout. A case
that hangs ends the child with every thread's stack; a case in which a call
fails or returns what is not its own is named with its errors.

QORVEX_THREAD_PAIRS / QORVEX_THREAD_TRIPLES set how many are drawn ("all":
every pair), QORVEX_THREAD_SEED draws a given sample again; scripts/thread-pairs
runs the whole set."""
import json
import os
import signal
import subprocess
import sys
import tempfile
import zlib

import pytest

import thread_pairs
from conftest import SimServer

CHILD = os.path.join(os.path.dirname(__file__), "thread_pairs.py")
DEV = thread_pairs.DEV
PAIR_SECONDS = float(os.environ.get("QORVEX_THREAD_PAIR_SECONDS", "0.3"))
# With Python's handler and with the script's own (flag-only, printing): about two minutes of calls.
SAMPLES = {"default": (os.environ.get("QORVEX_THREAD_PAIRS", "60"), os.environ.get("QORVEX_THREAD_TRIPLES", "10")),
           "flag": (os.environ.get("QORVEX_THREAD_PAIRS", "30"), os.environ.get("QORVEX_THREAD_TRIPLES", "6")),
           "print": (os.environ.get("QORVEX_THREAD_PAIRS", "20"), os.environ.get("QORVEX_THREAD_TRIPLES", "4"))}
# The parent's pace of SIGINT while the script's own handler is installed.
SIGNAL_EVERY_S = 0.05
# Bounds only: a hang is caught by the child's own watchdog first.
CHILD_LIMIT_S = float(os.environ.get("QORVEX_THREAD_CHILD_LIMIT_S", "900"))


def commit_seed():
    """Another sample with every commit; QORVEX_THREAD_SEED draws a given one again."""
    try:
        head = subprocess.run(["git", "rev-parse", "HEAD"], cwd=os.path.dirname(CHILD), capture_output=True,
                              text=True, timeout=30).stdout.strip()
    except (OSError, subprocess.TimeoutExpired):
        head = ""
    return zlib.crc32((head or open(CHILD).read()).encode())


def test_every_public_method_has_a_rule(core):
    operations, missing = thread_pairs.surface()
    assert missing == [], "methods without a rule in thread_pairs.py: " + ", ".join(missing)
    # Every module class is there with every one of its methods.
    classes = {name.split(".")[0] for name in operations if "." in name}
    assert {"SweeperModule", "DataAcquisitionModule", "RecorderModule"} <= classes
    assert "SweeperModule.execute" in operations and "setList" in operations


def run_child(handler, pairs, triples, seed):
    server = SimServer("--device", f"VarnLI:{DEV}")
    with tempfile.TemporaryDirectory() as work:
        out_path, err_path = os.path.join(work, "out"), os.path.join(work, "err")
        try:
            with open(out_path, "w") as out, open(err_path, "w") as err:
                child = subprocess.Popen([sys.executable, CHILD, str(server.port), str(PAIR_SECONDS), str(pairs),
                                          str(triples), str(seed), handler], stdout=out, stderr=err)
            try:
                if handler == "default":
                    child.wait(CHILD_LIMIT_S)
                else:
                    send_signals_until_done(child, out_path)
            finally:
                if child.poll() is None:
                    child.kill()
                    child.wait()
        finally:
            server.stop()
        with open(out_path) as out, open(err_path) as err:
            return child.returncode, [json.loads(line) for line in out if line.startswith("{")], err.read()


def send_signals_until_done(child, out_path):
    """SIGINT at a steady pace, from the child's first line on (its handler is
    installed by then), until it ends."""
    waited, ready = 0.0, False
    while waited < CHILD_LIMIT_S:
        try:
            child.wait(SIGNAL_EVERY_S)
            return
        except subprocess.TimeoutExpired:
            waited += SIGNAL_EVERY_S
        if not ready:
            with open(out_path) as out:
                ready = '"ops"' in out.read()
        if ready:
            child.send_signal(signal.SIGINT)


@pytest.mark.parametrize("handler", list(SAMPLES))
def test_pairs_and_triples_of_calls_on_one_session_return_each_its_own_result(core, handler):
    seed = int(os.environ.get("QORVEX_THREAD_SEED", commit_seed()))
    pairs, triples = SAMPLES[handler]
    print(f"thread cases seed {seed}: {pairs} pairs, {triples} triples, handler {handler}")
    code, lines, stderr = run_child(handler, pairs, triples, seed)
    ended = [line for line in lines if "case" in line]
    started = [line["start"] for line in lines if "start" in line]
    if code != 0 or not lines or "done" not in lines[-1]:
        done = {tuple(line["case"]) for line in ended}
        running = next((case for case in reversed(started) if tuple(case) not in done), None)
        raise AssertionError(f"the child ended with {code} during the case {running} (seed {seed}, handler "
                             f"{handler}); its lines: {lines[-3:]}\nits stacks and errors:\n{stderr[-20000:]}")
    failed = {" + ".join(line["case"]): line["errors"] for line in ended if line["errors"]}
    assert not failed, f"seed {seed}, handler {handler}: " + json.dumps(failed, indent=1)
    # Each call ran at least once in each of its cases.
    assert all(min(line["calls"]) > 0 for line in ended)
    if handler != "default":
        assert lines[-1]["handled"] > 0, "no signal reached the script's own handler"
