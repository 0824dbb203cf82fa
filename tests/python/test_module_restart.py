"""A module after a failure, against the simulated server as its own process:
execute() after the worker failed starts the module's work again with all
its threads, a set made while the worker was stopped is the one the next run
uses, every save() call writes its own file in call order, and a measurement
waiting for data that never comes says so on the console."""
import glob
import os
import signal

import numpy
import pytest

from conftest import SimServer
from module_life import LOCKIN, enable_lockin, server_args, settle, settled_thread_names, sweeper, thread_names
from process_stop import stop_process

SAMPLE = f"/{LOCKIN}/demods/0/sample"
# The warning comes after ten quiet seconds and the time a point may take.
WARN_S = 40.0


@pytest.fixture(scope="module")
def sim():
    s = SimServer("--speed", "20", *server_args())
    yield s
    s.stop()


@pytest.fixture
def daq(core, sim):
    d = core.qxDAQServer("127.0.0.1", sim.port, 6)
    enable_lockin(d)
    return d


def raised(call):
    try:
        call()
    except Exception as error:  # noqa: BLE001 - the test looks at the text
        return str(error) or repr(error)
    return None


def fail_worker(sw):
    """Makes the sweep's worker fail on a grid node the device lacks; the
    failure reaches one of the calls that follow."""
    sw.set("gridnode", "oscs/9/freq")
    failures = [raised(sw.execute)]

    def ended():
        # One call a look: the failure may reach the session between two.
        done = []
        failures.append(raised(lambda: done.append(sw.finished())))
        return done == [True]
    assert settle(ended)
    failures.append(raised(sw.progress))
    return [f for f in failures if f]


def restart(sw):
    """execute() until it is accepted (a pending failure is raised first)."""
    errors = []
    assert settle(lambda: errors.append(raised(sw.execute)) or errors[-1] is None), errors
    return errors[:-1]


@pytest.mark.parametrize("set_while_stopped", [False, True])
def test_a_sweep_restarted_after_its_worker_failed_runs_with_all_its_threads(daq, set_while_stopped):
    before = settled_thread_names()
    sw = sweeper(daq)
    fresh = settled_thread_names() - before
    failures = fail_worker(sw)
    assert any("oscs/9/freq" in f for f in failures), failures
    if set_while_stopped:
        # Made while no worker runs: the next run must use it.
        sw.set("samplecount", 11)
    sw.set("gridnode", "oscs/0/freq")
    restart(sw)
    assert sw.getString("gridnode") == "oscs/0/freq"
    # Every thread of the fresh module is back, its saver among them.
    assert settle(lambda: not fresh - thread_names()), f"missing after restart: {fresh - thread_names()}"
    assert settle(lambda: sw.progress()[0] > 0), "the accepted execute did no work"
    assert settle(sw.finished)
    assert sw.progress()[0] == pytest.approx(1.0)
    wave = sw.read(True)[SAMPLE][-1][0]
    points = 11 if set_while_stopped else 21
    assert len(wave["grid"]) == points
    assert not numpy.isnan(numpy.asarray(wave["r"])).any()
    sw.clear()
    assert settle(lambda: not (thread_names() - before)), f"left after clear: {thread_names() - before}"


def test_a_failed_then_restarted_sweep_saves_through_its_save_thread(daq, tmp_path):
    sw = sweeper(daq)
    fail_worker(sw)
    sw.set("gridnode", "oscs/0/freq")
    restart(sw)
    assert settle(sw.finished)
    sw.set("save/directory", str(tmp_path))
    sw.save("after")
    assert settle(lambda: sw.getInt("save/save") == 0)
    assert raised(sw.progress) is None
    assert glob.glob(str(tmp_path / "after_000" / "after_*.mat"))
    sw.clear()


@pytest.mark.parametrize("count", [2, 9])
def test_every_save_call_writes_its_own_file_in_order(daq, tmp_path, count):
    sw = sweeper(daq, points=40)
    sw.execute()
    assert settle(sw.finished)
    sw.set("save/directory", str(tmp_path))
    names = [f"save{i}" for i in range(count)]
    for name in names:
        sw.save(name)
    assert settle(lambda: sw.getInt("save/save") == 0)
    assert raised(sw.progress) is None
    written = {name: glob.glob(str(tmp_path / f"{name}_000" / f"{name}_00000.mat")) for name in names}
    assert all(written.values()), {n: bool(w) for n, w in written.items()}
    # Queued saves keep their order: each file is older than the next one's.
    times = [os.path.getmtime(written[name][0]) for name in names]
    assert times == sorted(times)
    sw.clear()


def test_save_of_the_same_name_twice_writes_two_folders(daq, tmp_path):
    # Setting save/save to the value it holds does nothing, but a save()
    # call is never lost.
    sw = sweeper(daq)
    sw.execute()
    assert settle(sw.finished)
    sw.set("save/directory", str(tmp_path))
    sw.save("twice")
    sw.save("twice")
    assert settle(lambda: sw.getInt("save/save") == 0)
    assert sorted(os.listdir(tmp_path)) == ["twice_000", "twice_001"]
    sw.clear()


def shown_as_warning(err, text):
    """Whether `text` reached the console as a warning: prefixed "Warning: "
    while no log runs, or as a warning line of the log once an earlier call
    of this process started it (logging stays on to the process's end)."""
    return f"Warning: {text}" in err or f"[warning] {text}" in err


def warned(capfd, text, limit=WARN_S):
    seen = []

    def found():
        seen.append(capfd.readouterr().err)
        return text in "".join(seen)
    ok = settle(found, limit, step=0.2)
    return ok, "".join(seen)


def test_a_sweep_of_a_disabled_demodulator_says_what_it_waits_for(daq, capfd):
    daq.setInt(f"/{LOCKIN}/demods/1/enable", 0)
    sw = sweeper(daq)
    sw.unsubscribe("*")
    sw.subscribe(f"/{LOCKIN}/demods/1/sample")
    sw.execute()
    ok, err = warned(capfd, f"/{LOCKIN}/demods/1/sample")
    assert ok, f"no warning on the console: {err!r}"
    assert shown_as_warning(err, "Sweeper:") and "enable" in err and "server answering" in err
    # Said once, and the sweep goes on waiting.
    assert err.count("Sweeper: no point completed") == 1
    assert not sw.finished()
    daq.setInt(f"/{LOCKIN}/demods/1/enable", 1)
    daq.setDouble(f"/{LOCKIN}/demods/1/rate", 2000)
    assert settle(lambda: sw.progress()[0] > 0, WARN_S)
    sw.finish()
    sw.clear()


def test_a_quantum_analyser_whose_server_stopped_says_what_it_waits_for(core, capfd):
    s = SimServer("--device", "QuellQA:dev9001", "--qa-results", "0.05")
    try:
        daq = core.qxDAQServer("127.0.0.1", s.port, 6)
        qa = daq.quantumAnalyzerModule()
        qa.subscribe("/dev9001/qas/0/result/data/0/wave")
        qa.execute()
        # Results flow before the server stops: the module then only waits.
        assert settle(lambda: "/dev9001/qas/0/result/data/0/wave" in qa.read(True))
        stop_process(s.process.pid)
        try:
            ok, err = warned(capfd, "/dev9001/qas/0/result/data/0/wave")
        finally:
            os.kill(s.process.pid, signal.SIGCONT)
        assert ok, f"no warning on the console: {err!r}"
        assert shown_as_warning(err, "Quantum analyser: no results") and "server answering" in err
        qa.clear()
    finally:
        s.stop()


def test_a_save_goes_to_the_directory_set_just_before_it(daq, tmp_path):
    # The settings set before save() are the save's, also while the sweep runs.
    sw = sweeper(daq)
    sw.set("endless", 1)
    sw.execute()
    assert settle(lambda: sw.progress()[0] > 0)
    for i in range(5):
        sw.set("save/directory", str(tmp_path / str(i)))
        sw.save("run")
        assert settle(lambda: sw.getInt("save/save") == 0 and sw.progress() is not None)
        assert glob.glob(str(tmp_path / str(i) / "run_000" / "run_*.mat")), f"save {i} went elsewhere"
    sw.finish()
    sw.clear()
