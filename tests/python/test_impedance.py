"""The impedance module end to end on a simulated impedance analyser: a user
compensation measured, transferred and checked against exact impedances,
saved to a ".cal" file and loaded back, and bad files refused."""
import math
import pathlib

import numpy as np
import pytest

from conftest import SimServer, wait_until
from non_regular_files import NO_FILE, NON_REGULAR, make_non_regular, remove_non_regular
from sweep_analysis import wait_finished
from test_impedance_formats import decode_image

DEV = "dev3100"
D = f"/{DEV}/"
START, STOP, POINTS = 1000.0, 100000.0, 21
STEP_TIMEOUT_S = 120.0
DUT_SHORT, DUT_OPEN, DUT_PARALLEL_RC, DUT_SERIES_RLC = 1, 2, 3, 4


@pytest.fixture(scope="module")
def ia_server():
    s = SimServer("--device", f"PellIA:{DEV}", "--speed", "50", "--two-terminal-limits")
    yield s
    s.stop()


@pytest.fixture(scope="module")
def daq(core, ia_server):
    d = core.qxDAQServer("127.0.0.1", ia_server.port, 6)
    yield d
    del d


def request(module, name):
    """Sets a request parameter and waits until the module has served it."""
    module.set(name, 1)
    wait_until(lambda: module.getInt(name) == 0, STEP_TIMEOUT_S, what=f"{name} to return to 0")


def set_dut(daq, kind, r=0.0, c=0.0, l=0.0):
    daq.setDouble(D + "system/sim/dut/r", r)
    daq.setDouble(D + "system/sim/dut/c", c)
    daq.setDouble(D + "system/sim/dut/l", l)
    daq.setInt(D + "system/sim/dut/kind", kind)


def user_image(daq):
    path = D + "raw/impedance/calib/user/binarydata"
    return bytes(daq.get(path, True, 0)[path][0]["vector"])


def sweep_impedance(daq, points):
    sw = daq.sweep()
    try:
        for name, value in [("device", DEV), ("gridnode", "oscs/0/freq"), ("start", START), ("stop", STOP),
                            ("samplecount", points), ("xmapping", 1), ("averaging/sample", 2),
                            ("averaging/tc", 0.0), ("averaging/time", 0.0), ("bandwidthcontrol", 1),
                            ("bandwidth", 100.0)]:
            sw.set(name, value)
        sw.subscribe(D + "imps/0/sample")
        sw.execute()
        wait_finished(sw, STEP_TIMEOUT_S)
        wave = sw.read(True)[D + "imps/0/sample"][-1][-1]
        return np.asarray(wave["grid"]), np.asarray(wave["realz"]) + 1j * np.asarray(wave["imagz"])
    finally:
        sw.clear()


def parallel_rc(f, r, c):
    return r / (1 + 2j * np.pi * f * r * c)


def series_rlc(f, r, l, c=0.0):
    w = 2 * np.pi * f
    return r + 1j * w * l + (1 / (1j * w * c) if c else 0)


def same_image(a, b):
    """Equal field by field, NaN equal to NaN."""
    def flat(img):
        out = []
        for key, value in img.items():
            if key == "traces":
                for t in value:
                    out.extend(v for k, v in t.items() if k != "points")
                    out.extend(x for p in t["points"] for x in p)
            else:
                out.extend(value if isinstance(value, list) else [value])
        return out
    fa, fb = flat(decode_image(a)), flat(decode_image(b))
    assert len(fa) == len(fb)
    for x, y in zip(fa, fb):
        if isinstance(x, float) and math.isnan(x):
            assert isinstance(y, float) and math.isnan(y)
        else:
            assert x == y


@pytest.fixture(scope="module")
def compensated(daq, tmp_path_factory):
    """A short-open-load compensation with a 1 kOhm load, transferred."""
    m = daq.impedanceModule()
    m.set("device", DEV)
    m.set("mode", 7)
    m.set("freq/start", START)
    m.set("freq/stop", STOP)
    m.set("freq/samplecount", POINTS)
    m.set("loads/2/r", 1000.0)
    m.set("loads/2/c", 0.0)
    m.set("path", str(tmp_path_factory.mktemp("cal")))
    m.execute()
    load_r, load_c = m.getDouble("loads/2/r"), m.getDouble("loads/2/c")
    for step, kind in [(0, DUT_SHORT), (1, DUT_OPEN), (2, DUT_PARALLEL_RC)]:
        set_dut(daq, kind, r=load_r, c=load_c)
        m.set("step", step)
        request(m, "calibrate")
        assert m.getInt("status") & (1 << step), m.getString("message")
    request(m, "todevice")
    assert m.getString("message").endswith("Transfer to device succeeded."), m.getString("message")
    yield m
    m.clear()


def test_transferred_image_holds_what_the_sweeps_used(daq, compensated):
    img = decode_image(user_image(daq))
    assert (img["mode"], img["start"], img["stop"], img["points"]) == (7, START, STOP, POINTS)
    assert img["count"] == 3 and img["device"] == DEV.encode() + b"\0"
    grid = [p[0] for p in img["traces"][0]["points"]]
    assert grid == pytest.approx(np.geomspace(START, STOP, POINTS), rel=1e-12)
    assert daq.getInt(D + "imps/0/calib/user/enable") == 1
    assert daq.getInt(D + "system/impedance/calib/user/valid") == 1


@pytest.mark.parametrize("kind,r,c,l,exact", [
    (DUT_PARALLEL_RC, 4700.0, 220e-12, 0.0, lambda f: parallel_rc(f, 4700.0, 220e-12)),
    (DUT_SERIES_RLC, 10.0, 0.0, 1e-3, lambda f: series_rlc(f, 10.0, 1e-3)),
], ids=["4k7_parallel_220p", "10R_series_1mH"])
def test_compensated_readings_match_the_exact_impedance(daq, compensated, kind, r, c, l, exact):
    set_dut(daq, kind, r=r, c=c, l=l)
    daq.setInt(D + "imps/0/calib/user/enable", 1)
    f, z = sweep_impedance(daq, 2 * POINTS - 1)
    error = np.abs(z - exact(f)) / np.abs(exact(f))
    assert np.max(error[0::2]) < 1e-6  # the compensation's own grid points
    assert np.max(error[1::2]) < 1e-3  # between them
    daq.setInt(D + "imps/0/calib/user/enable", 0)
    try:
        f, z = sweep_impedance(daq, POINTS)
        assert np.min(np.abs(z - exact(f)) / np.abs(exact(f))) >= 0.01
    finally:
        daq.setInt(D + "imps/0/calib/user/enable", 1)


def test_saved_file_loads_back_the_same_image(daq, compensated):
    m = compensated
    first = user_image(daq)
    m.set("filename", "comp")
    request(m, "save")
    assert m.getString("message") == "Successfully saved user compensation as 'comp.cal'."
    request(m, "load")
    assert m.getString("message") == "Successfully loaded user compensation 'comp.cal'."
    same_image(user_image(daq), first)


def cal_text(header, points):
    """A .cal text with the given HEADER object text and one trace of `points` frequencies."""
    frequencies = ", ".join(str(1000 + 100 * i) for i in range(points))
    return ('{"HEADER": ' + header + ', "TRACES": [{"CONDITION": {"VOLTAGERANGES": [1], "CURRENTRANGES": [1]},'
            ' "TRACE": {"FREQUENCY": [' + frequencies + ']}}]}')


# content, and what the message names between the file and the advice ("" for nothing)
@pytest.mark.parametrize("content,reason", [
    ("not json at all", "The text is no JSON: expected 'null' (line 1)."),
    ('{"HEADER": {"MODE": "INTERNAL", "DEVICE": "dev3100"}, "TRACES": []}',
     "It holds an internal compensation (HEADER.MODE), which a user compensation file cannot load."),
    ('{"TRACES": ' + "[" * 100 + "]" * 100 + "}", "Calibration JSON nests deeper than 16 levels."),
    ('{"HEADER": {"VERSION": "many"}}', 'conversion of data to type "unsigned int" failed'),
    ('{"HEADER": {}, "TRACES": [{"CONDITION": {"VOLTAGERANGES": [1], "CURRENTRANGES": [1]},'
     ' "TRACE": {"FREQUENCY": [1, 2], "LOAD": [[1, 2]]}}], "x": 1}', None),
    (cal_text('{"x": [1, 2]}', 21), "The member TRACES[0].TRACE.FREQUENCY holds 21 values, but HEADER.POINTS is 2."),
    (cal_text('{"MODE": "SOL", "START": 0, "STOP": 0, "POINTS": 0}', 2),
     "The members HEADER.START (0) and HEADER.STOP (0) give an empty or non-finite frequency range."),
    (cal_text("{" + ", ".join(['"COMPDELAY": [1e-9]'] * 20000) + "}", 2),
     "The member HEADER.COMPDELAY appears 20000 times."),
    ('{"TRACES": [{"TRACE": {"FREQUENCY": [' + ",".join(["0"] * 1000001) + "]}}]}",
     "Calibration JSON holds more than 1000000 values, more than any compensation has."),
], ids=["not_json", "internal_mode", "too_deep", "version_not_a_number", "no_limits_in_header",
        "header_replaced", "numbers_all_zero", "member_repeated", "too_many_values"])
def test_bad_files_are_refused_and_change_nothing(daq, compensated, content, reason):
    m = compensated
    folder = m.getString("path")
    with open(f"{folder}/bad.cal", "w") as f:
        f.write(content)
    before = user_image(daq)
    internal = D + "raw/impedance/calib/internal/binarydata"
    internal_before = bytes(daq.get(internal, True, 0)[internal][0]["vector"])
    m.set("filename", "bad")
    request(m, "load")
    message = m.getString("message")
    if reason is None:
        # Readable: loaded with the default limit table (the refusals are the others).
        assert message == "Successfully loaded user compensation 'bad.cal'."
        daq.setVector(D + "raw/impedance/calib/user/binarydata", np.frombuffer(before, dtype=np.uint8))
        return
    assert message == ("Failed to load user compensation 'bad.cal'." + (" " + reason if reason else "") + " \n"
                       "Please make sure you are using an original compensation file.")
    assert user_image(daq) == before
    assert bytes(daq.get(internal, True, 0)[internal][0]["vector"]) == internal_before


def test_two_modules_saving_one_name_at_once_both_succeed(daq, compensated):
    """Two modules save the same ".cal" name at the same moment, round after
    round: each save succeeds, the file left is whole (it loads) and nothing
    stays beside it."""
    folder = compensated.getString("path")
    other = daq.impedanceModule()
    try:
        other.set("device", DEV)
        other.set("path", folder)
        other.execute()
        modules = (compensated, other)
        for m in modules:
            m.set("filename", "same")
        for _ in range(20):
            for m in modules:
                m.set("save", 1)
            for m in modules:
                wait_until(lambda: m.getInt("save") == 0, STEP_TIMEOUT_S, what="the save to end")
            for m in modules:
                assert m.getString("message") == "Successfully saved user compensation as 'same.cal'."
            request(compensated, "load")
            assert compensated.getString("message") == "Successfully loaded user compensation 'same.cal'."
            assert sorted(p.name for p in pathlib.Path(folder).iterdir() if "same" in p.name) == ["same.cal"]
    finally:
        other.clear()


def test_missing_file_and_unwritable_folder_are_reported(daq, compensated, tmp_path):
    m = compensated
    folder = m.getString("path")
    m.set("filename", "nofile")
    request(m, "load")
    assert m.getString("message") == "File 'nofile.cal' does not exist."
    m.set("path", str(tmp_path / "missing" / "folder"))
    m.set("filename", "comp")
    request(m, "save")
    assert m.getString("message") == ("Cannot open file comp.cal: No such file or directory. "
                                         "Failed to save compensation data.")
    m.set("path", folder)


# A range that gives no usable compensation is refused when the step is
# asked for: no status bit, nothing to transfer.
@pytest.mark.parametrize("start, stop, reason", [
    (0.0, 0.0, "No frequency range to compensate: freq/start 0 Hz to freq/stop 0 Hz."),
    (1e308, 5e6, "No frequency range to compensate: freq/start 1e+308 Hz to freq/stop 5e+06 Hz."),
    (6e6, 7e6, "No frequency range to compensate: freq/start 6e+06 Hz lies at or above the device's highest "
               "frequency of 5 MHz."),
], ids=["zero", "start_1e308", "beyond_the_device"])
def test_a_compensation_without_a_frequency_range_is_refused(daq, start, stop, reason):
    m = daq.impedanceModule()
    try:
        m.set([("device", DEV), ("mode", 7), ("freq/start", start), ("freq/stop", stop), ("freq/samplecount", 5)])
        m.execute()
        set_dut(daq, DUT_SHORT)
        m.set("step", 0)
        request(m, "calibrate")
        assert reason in m.getString("message")
        assert m.getInt("status") == 0
        before = user_image(daq)
        m.set("expectedstatus", 1)
        request(m, "todevice")
        assert "Transfer to device succeeded." not in m.getString("message")
        assert user_image(daq) == before
    finally:
        m.clear()


@pytest.mark.parametrize("kind, what", NON_REGULAR, ids=[k for k, _ in NON_REGULAR])
def test_a_cal_file_that_is_no_regular_file_is_refused_at_once(daq, compensated, kind, what):
    """A FIFO once held the load (and clear() blamed the server)."""
    m = compensated
    path = pathlib.Path(m.getString("path")) / "odd.cal"
    held = make_non_regular(kind, path)
    try:
        m.set("filename", "odd")
        request(m, "load")
        expected = (f"Failed to load user compensation 'odd.cal'. It is {what}, not a regular file." if what
                    else f"Cannot open file 'odd.cal': {NO_FILE[kind]}.")
        assert m.getString("message") == expected
    finally:
        if held is not None:
            held.close()
        remove_non_regular(path)


@pytest.mark.parametrize("length", [248, 255])
def test_a_cal_name_up_to_255_bytes_is_saved_and_loaded(daq, compensated, length):
    m = compensated
    folder = pathlib.Path(m.getString("path"))
    name = "c" * (length - len(".cal"))
    m.set("filename", name)
    request(m, "save")
    assert m.getString("message") == f"Successfully saved user compensation as '{name}.cal'."
    request(m, "load")
    assert m.getString("message") == f"Successfully loaded user compensation '{name}.cal'."
    assert [p.name for p in folder.iterdir() if name in p.name] == [name + ".cal"]
    (folder / (name + ".cal")).unlink()
