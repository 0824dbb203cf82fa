"""A finished sweep saved in CSV and ZView through save/fileformat, read
back and compared with what the sweeper hands to Python."""
import csv
import math

import numpy
import pytest

from conftest import SimServer
from conftest import wait_until
from sweep_analysis import SWEEP_TIMEOUT_S, wait_finished
from test_sweeper import SAMPLE, fast_server, resonator_sweeper  # noqa: F401 (fixture)

SIXTEEN_DIGIT_COLUMNS = {"frequency", "frequencypwr", "grid"}


@pytest.fixture
def swept(core, fast_server, tmp_path):  # noqa: F811 (fixture)
    sw = resonator_sweeper(core, fast_server.port)
    sw.set("samplecount", 7)
    sw.set("save/directory", str(tmp_path))
    sw.execute()
    wait_finished(sw)
    yield sw
    sw.clear()


def save(sw, fileformat, name):
    sw.set("save/fileformat", fileformat)
    sw.save(name)
    wait_until(lambda: sw.getInt("save/save") == 0, SWEEP_TIMEOUT_S, what="the save to end")
    sw.progress()  # raises a failed save


def printed(value, digits):
    return float(f"{value:.{digits}g}")


def same(a, b):
    return (math.isnan(a) and math.isnan(b)) or a == pytest.approx(b, rel=1e-12)


def test_a_sweep_saved_as_csv_reads_back_as_the_sweeper_gives_it(swept, tmp_path):
    save(swept, 1, "csvsweep")
    files = list(tmp_path.rglob("csvsweep_000/*_demods_0_sample_00000.csv"))
    assert len(files) == 1
    with open(files[0], newline="") as f:
        rows = list(csv.reader(f, delimiter=";"))
    wave = swept.read(True)[SAMPLE][0][0]
    assert rows[0][:4] == ["chunk", "timestamp", "size", "fieldname"]
    compared = 0
    for row in rows[1:]:
        name, values = row[3], row[4:]
        assert int(row[2]) == len(values) == 7
        if name in wave and not isinstance(wave[name], (int, float)):
            if numpy.asarray(wave[name]).dtype.kind in "iu":
                assert [int(v) for v in values] == [int(v) for v in wave[name]], name
            else:
                digits = 16 if name in SIXTEEN_DIGIT_COLUMNS else 6
                expected = [printed(float(v), digits) for v in wave[name]]
                assert all(same(float(a), b) for a, b in zip(values, expected)), name
            compared += 1
    assert compared >= 5
    assert (files[0].parent / "structure.xml").exists()


def test_a_sweep_saved_as_zview_gives_one_row_per_point(swept, tmp_path, monkeypatch):
    monkeypatch.setenv("QORVEX_SAVE_TEMPLATE_DIR", str(tmp_path / "templates"))  # never the user's
    save(swept, 2, "zviewsweep")
    files = list(tmp_path.rglob("zviewsweep_000/*_demods_0_sample_00000.txt"))
    assert len(files) == 1
    lines = files[0].read_bytes().split(b"\r\n")
    assert lines[0] == b"ZPLOT2 ASCII"
    assert lines[21].split()[-1] == b"7"
    wave = swept.read(True)[SAMPLE][0][0]
    rows = [line.split(b"\t") for line in lines[24:] if line]
    assert [float(r[0]) for r in rows] == [float(f"{f:0.12e}") for f in wave["frequency"]]
    assert (tmp_path / "templates" / "savefile_template.txt").exists()


def test_an_unknown_csv_locale_is_raised_by_the_next_call_and_writes_nothing(swept, core, tmp_path):
    swept.set("save/csvlocale", "xx_NOWHERE.UTF-8")
    with pytest.raises(core.errors.CoreError, match="Unknown CSV locale 'xx_NOWHERE.UTF-8'."):
        save(swept, 1, "badlocale")
    assert not [p for p in tmp_path.rglob("*") if p.is_file()]


def test_a_failed_save_is_raised_by_its_own_module_and_by_no_other(core, fast_server, tmp_path):  # noqa: F811
    daq = core.qxDAQServer("127.0.0.1", fast_server.port, 6)
    sw = resonator_sweeper(core, fast_server.port, daq)
    other = resonator_sweeper(core, fast_server.port, daq)  # a module of the same session
    try:
        sw.set("samplecount", 7)
        sw.set("save/directory", str(tmp_path))
        sw.execute()
        wait_finished(sw)
        sw.set("save/fileformat", 1)
        sw.set("save/csvlocale", "xx_NOWHERE.UTF-8")
        sw.save("badlocale")
        failures = []

        def raised():
            for _ in range(5):
                other.getInt("save/save")  # never raises the sweeper's failure
            try:
                sw.getInt("save/save")
            except core.errors.CoreError as e:
                failures.append(str(e))
            return bool(failures)
        wait_until(raised, SWEEP_TIMEOUT_S, what="the save failure")
        assert "Unknown CSV locale 'xx_NOWHERE.UTF-8'." in failures[0]
        sw.progress()  # raised once
        other.progress()
    finally:
        other.clear()
        sw.clear()


def test_an_encoded_path_in_the_file_name_stays_in_the_save_directory(swept, tmp_path):
    save(swept, 1, "&#38;#47;..&#38;#47;escape")
    files = [p for p in tmp_path.parent.rglob("*escape*")]
    assert files and all(tmp_path.resolve() in p.resolve().parents for p in files)
    assert list(tmp_path.rglob("&#47;..&#47;escape_000/structure.xml"))


def test_save_after_the_server_died_writes_the_points_measured(core, tmp_path):
    # A server of the test's own, killed while the sweep runs.
    server = SimServer("--speed", "20", "--device", "VarnLI:dev2345")
    try:
        sw = resonator_sweeper(core, server.port)
        sw.set("samplecount", 400)
        sw.set("save/directory", str(tmp_path))
        sw.execute()
        wait_until(lambda: sw.progress() > 0.02, SWEEP_TIMEOUT_S, what="the sweep to pass 2 %")
    finally:
        server.stop()

    losses = []

    def ended():
        # The loss reaches the caller first (as ConnectionError); then the
        # sweep counts as finished with what it measured.
        try:
            return sw.finished()
        except core.errors.ConnectionError as loss:
            losses.append(loss)
            return False
    wait_until(ended, SWEEP_TIMEOUT_S, what="the sweep to finish after the loss")
    if not losses:
        # The loss reached the session just after finished() looked for it:
        # the next call raises it.
        with pytest.raises(core.errors.ConnectionError):
            sw.progress()
    sw.set("save/fileformat", 1)  # given after the loss, still used
    sw.save("afterdeath")
    files = list(tmp_path.rglob("afterdeath_000/*_demods_0_sample_00000.csv"))
    assert len(files) == 1
    with open(files[0], newline="") as f:
        rows = list(csv.reader(f, delimiter=";"))
    held = [w for chunk in sw.read(True)[SAMPLE] for w in chunk]
    assert len(held[0]["grid"]) > 0
    grid = [row for row in rows[1:] if row[3] == "grid"]
    measured = numpy.asarray(held[0]["grid"], dtype=float)
    assert numpy.count_nonzero(~numpy.isnan(measured)) > 0
    assert len(grid[0][4:]) == len(measured)
    assert all(same(float(a), b) for a, b in zip(grid[0][4:], measured))
    # The read handed the results over: nothing is left to save, and the
    # caller hears so.
    with pytest.raises(core.errors.CoreError, match=r"^No results to save\. The results were already read by read\(\)"):
        sw.save("nothingleft")
    assert not list(tmp_path.rglob("nothingleft*"))


SAVE_READ_ROUNDS = 20


def test_a_save_followed_at_once_by_a_read_writes_its_file(core, fast_server, tmp_path):  # noqa: F811
    # The read right after save() must not take the results the save was
    # asked for; the module's thread may not have reached its save yet.
    sw = resonator_sweeper(core, fast_server.port)
    try:
        sw.set("samplecount", 3)
        sw.set("save/directory", str(tmp_path))
        sw.set("save/fileformat", 1)
        for i in range(SAVE_READ_ROUNDS):
            sw.execute()
            wait_finished(sw)
            sw.save(f"race{i}")
            results = sw.read(True)
            assert len(results[SAMPLE][-1][0]["grid"]) == 3, i
            wait_until(lambda: sw.getInt("save/save") == 0, SWEEP_TIMEOUT_S, what="the save to end")
            sw.progress()  # raises a failed save
            assert len(list(tmp_path.rglob(f"race{i}_000/*_demods_0_sample_00000.csv"))) == 1, i
    finally:
        sw.clear()


SAVE_CLEAR_ROUNDS = 5


@pytest.mark.parametrize("running", [False, True], ids=["finished", "running"])
def test_a_save_followed_at_once_by_clear_writes_its_file(core, fast_server, tmp_path, running):  # noqa: F811
    # clear() ends the module's thread, which may not have reached its save
    # yet: the save it accepted is still written, before clear() returns.
    for i in range(SAVE_CLEAR_ROUNDS):
        sw = resonator_sweeper(core, fast_server.port)
        sw.set("samplecount", 200 if running else 3)
        sw.set("save/directory", str(tmp_path))
        sw.set("save/fileformat", 1)
        sw.execute()
        if running:
            wait_until(lambda: sw.progress()[0] > 0, SWEEP_TIMEOUT_S, what="the sweep to start")
        else:
            wait_finished(sw)
        sw.save(f"cleared{i}")
        sw.clear()
        files = list(tmp_path.rglob(f"cleared{i}_000/*_demods_0_sample_00000.csv"))
        assert len(files) == 1, i
        with open(files[0], newline="") as f:
            grid = [row[4:] for row in csv.reader(f, delimiter=";") if row[3] == "grid"]
        assert 0 < len(grid[0]) <= (200 if running else 3), i


def test_a_finished_sweep_read_with_saveonread_writes_what_the_read_returned(core, fast_server, tmp_path):  # noqa: F811
    # Every read that hands results over saves them when save/saveonread is 1,
    # also the read of a finished sweep (the library's own advice after a
    # read took the results).
    sw = resonator_sweeper(core, fast_server.port)
    try:
        sw.set([("samplecount", 4), ("save/directory", str(tmp_path)), ("save/fileformat", 1),
                ("save/filename", "onread"), ("save/saveonread", 1)])
        sw.execute()
        wait_finished(sw)
        grid = sw.read(True)[SAMPLE][-1][0]["grid"]
        wait_until(lambda: sw.getInt("save/save") == 0, SWEEP_TIMEOUT_S, what="the save on read to end")
        sw.progress()  # raises a failed save
        files = list(tmp_path.rglob("onread_000/*_demods_0_sample_00000.csv"))
        assert len(files) == 1
        with open(files[0], newline="") as f:
            saved = [row[4:] for row in csv.reader(f, delimiter=";") if row[3] == "grid"]
        assert [float(v) for v in saved[-1]] == pytest.approx(list(grid), rel=1e-15)
    finally:
        sw.clear()


@pytest.mark.parametrize("separator, shown, because", [
    ("", "''", "an empty separator runs the fields together"),
    ("\n", "'\\n'", "a line break ends the record"),
    ("ab", "'ab'", "a CSV reader splits fields on one character only"),
    ('"', "'\"'", "the quote encloses fields"),
    ("7", "'7'", "numbers and names are written unquoted"),
], ids=["empty", "newline", "two-characters", "quote", "digit"])
def test_a_separator_no_csv_reader_can_split_on_is_refused_when_set(core, fast_server, separator, shown,  # noqa: F811
                                                                     because):
    sw = resonator_sweeper(core, fast_server.port)
    sw.set("save/csvseparator", ",")
    with pytest.raises(core.errors.CoreError) as info:
        sw.set("save/csvseparator", separator)
    assert f"The CSV separator {shown} is refused: {because}" in str(info.value)
    assert sw.getString("save/csvseparator") == ","
    sw.clear()
