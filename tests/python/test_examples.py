"""The examples as a user runs them: their help gives the whole description,
a plot into a folder that does not exist yet is written (the folder is made
before the measurement), and the sweep shows its progress."""
import os
import pathlib
import subprocess

import pytest

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"
RUN_TIMEOUT_S = 120


def run_example(name, *args):
    return subprocess.run(["/usr/bin/python3", str(EXAMPLES / name), *args], capture_output=True, text=True,
                          timeout=RUN_TIMEOUT_S, env=dict(os.environ, MPLBACKEND="Agg"))


@pytest.mark.parametrize("name, last_words", [
    ("demod_poll.py", "optionally save a plot of the samples as PNG."),
    ("resonance_sweep.py", "save amplitude and phase against frequency as PNG."),
], ids=["demod_poll", "resonance_sweep"])
def test_help_gives_the_whole_description(name, last_words):
    result = run_example(name, "--help")
    assert result.returncode == 0, result.stderr
    assert last_words in " ".join(result.stdout.split())


def test_demod_poll_plots_into_a_new_folder(server, tmp_path):
    plot = tmp_path / "new" / "folder" / "demod.png"
    result = run_example("demod_poll.py", "--port", str(server.port), "--seconds", "0.2", "--plot", str(plot))
    assert result.returncode == 0, result.stderr
    assert plot.read_bytes().startswith(b"\x89PNG")


def test_resonance_sweep_shows_progress_and_plots_into_a_new_folder(server, tmp_path):
    plot = tmp_path / "plots" / "sweep.png"
    result = run_example("resonance_sweep.py", "--port", str(server.port), "--points", "11", "--plot", str(plot))
    assert result.returncode == 0, result.stderr
    assert "sweeping: 100 %" in result.stderr
    assert plot.read_bytes().startswith(b"\x89PNG")


def test_unwritable_plot_folder_stops_before_the_measurement(server, tmp_path):
    blocker = tmp_path / "a-file"
    blocker.write_text("in the way")
    result = run_example("demod_poll.py", "--port", str(server.port), "--plot", str(blocker / "demod.png"))
    assert result.returncode != 0
    assert "connected to" not in result.stdout  # nothing was measured


@pytest.mark.parametrize("server_args, rate, said", [
    # Production may lag 1 ms behind the clock and every 10 ms tick comes later: each tick delivers 1 ms
    # of samples (100 at this rate) and loses the rest, a gap that the regular spacing shows.
    (("--max-lag", "0.001", "--lose-beyond-lag"), "100000",
     "warning: samples were lost (gaps in the timestamps); lower the demodulator rate"),
    ((), "1000", "no samples lost"),
], ids=["device_time_lost", "every_sample_arrives"])
def test_demod_poll_says_whether_samples_were_lost(server_args, rate, said):
    from conftest import SimServer
    server = SimServer(*server_args)
    try:
        result = run_example("demod_poll.py", "--port", str(server.port), "--seconds", "0.3", "--rate", rate)
    finally:
        server.stop()
    assert result.returncode == 0, result.stderr
    assert said in result.stdout.splitlines()
