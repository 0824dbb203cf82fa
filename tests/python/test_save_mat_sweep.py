"""A finished sweep saved in the MAT format (the default save/fileformat) and
loaded by Octave: the frequency and r vectors equal what sweeper.read()
gives; the library's reader reads the same file."""
import os
import subprocess

import numpy
import pytest

from conftest import wait_until
from sweep_analysis import SWEEP_TIMEOUT_S, wait_finished
from test_sweeper import SAMPLE, fast_server, resonator_sweeper  # noqa: F401 (fixture)

RUN_TIMEOUT_S = 120


@pytest.fixture
def swept(core, fast_server, tmp_path):  # noqa: F811 (fixture)
    sw = resonator_sweeper(core, fast_server.port)
    sw.set("samplecount", 7)
    sw.set("save/directory", str(tmp_path))
    sw.execute()
    wait_finished(sw)
    yield sw
    sw.clear()


def save(sw, name):
    sw.save(name)
    wait_until(lambda: sw.getInt("save/save") == 0, SWEEP_TIMEOUT_S, what="the save to end")
    sw.progress()  # raises a failed save


def octave_vectors(tmp_path, mat_file, fields):
    """Each field of the saved wave printed by Octave as hexadecimal doubles (exact)."""
    out = tmp_path / "vectors.txt"
    prints = " ".join(f"fprintf(fid, '%s\\n', strjoin(cellstr(num2hex(double(w.{f}(:))))', ','));"
                      for f in fields)
    script = (f"s = load('{mat_file}'); w = s.dev2345.demods.sample{{1}}(1); fid = fopen('{out}', 'w'); "
              f"{prints} fclose(fid);")
    subprocess.run(["octave-cli", "--no-gui", "--quiet", "--norc", "--no-window-system", "--eval", script],
                   check=True, timeout=RUN_TIMEOUT_S)
    lines = out.read_text().splitlines()
    return {f: [numpy.frombuffer(bytes.fromhex(v), dtype=">f8")[0] for v in line.split(",") if v]
            for f, line in zip(fields, lines)}


def test_default_format_is_mat(swept):
    assert swept.getInt("save/fileformat") == 0


def test_a_sweep_saved_as_mat_loads_in_octave_with_the_sweepers_vectors(swept, tmp_path):
    save(swept, "matsweep")
    files = list(tmp_path.rglob("matsweep_000/matsweep_00000.mat"))
    assert len(files) == 1
    wave = swept.read(True)[SAMPLE][0][0]
    loaded = octave_vectors(tmp_path, files[0], ["frequency", "r"])
    for name in ("frequency", "r"):
        expected = numpy.asarray(wave[name], dtype=float)
        assert len(expected) == 7
        assert numpy.array_equal(numpy.asarray(loaded[name]), expected), name

    probe = os.environ.get("QORVEX_MAT_READ_PROBE")
    run = subprocess.run([probe, str(files[0])], capture_output=True, text=True, timeout=RUN_TIMEOUT_S)
    assert run.returncode == 0, run.stdout
    assert run.stdout.strip() == "dev2345 struct 1x1"
