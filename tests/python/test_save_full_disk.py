"""Module saves of every format onto a real full disk: a small tmpfs (16 MiB), filled
so that a sweep's save runs out of space at each page of its size. A save
either succeeds, and its files read back with outside readers (matdump and
Octave's load, Python's csv, h5py's visit and h5dump, the ZView text), or
fails naming "No space left on device" and leaves nothing beside the filler,
no numbered folder either. The mount needs root; elsewhere the write-fault
sweep (tests/save_faults, its Module* cases) fails the same calls through its
shim."""
import csv
import os
import subprocess
import xml.etree.ElementTree as ET

import h5py
import pytest

from conftest import wait_until
from sweep_analysis import SWEEP_TIMEOUT_S, wait_finished
from test_sweeper import fast_server, resonator_sweeper  # noqa: F401 (fixture)

DISK_BYTES = 16 << 20
PAGE = 4096
RUN_TIMEOUT_S = 120
NO_SPACE = os.strerror(28)


@pytest.fixture
def disk(tmp_path):
    if os.geteuid() != 0:
        pytest.skip("mounting a tmpfs needs root; the write-fault sweep fails the same calls")
    mount = tmp_path / "disk"
    mount.mkdir()
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={DISK_BYTES}", "tmpfs", str(mount)],
                          capture_output=True, text=True, timeout=RUN_TIMEOUT_S)
    if done.returncode != 0:
        pytest.skip(f"no tmpfs here: {done.stderr.strip()}")
    try:
        yield mount
    finally:
        subprocess.run(["umount", str(mount)], check=True, timeout=RUN_TIMEOUT_S)


@pytest.fixture
def swept(core, fast_server, tmp_path, monkeypatch):  # noqa: F811 (fixture)
    monkeypatch.setenv("QORVEX_SAVE_TEMPLATE_DIR", str(tmp_path / "templates"))  # never the user's
    sw = resonator_sweeper(core, fast_server.port)
    sw.set("samplecount", 40)
    sw.set("loopcount", 2)
    sw.execute()
    wait_finished(sw)
    yield sw
    sw.clear()


def empty(disk):
    """Removes all but the filler."""
    for root, dirs, files in os.walk(disk, topdown=False):
        for name in files:
            if not (root == str(disk) and name == "filler"):
                os.unlink(os.path.join(root, name))
        for name in dirs:
            os.rmdir(os.path.join(root, name))


def fill(disk, free):
    """Leaves `free` bytes of the disk free (whole pages)."""
    filler = disk / "filler"
    if filler.exists():
        filler.unlink()
    stat = os.statvfs(disk)
    size = max(stat.f_bavail * stat.f_frsize - free, 0)
    with open(filler, "wb") as f:
        f.write(bytes(size))
    assert filler.stat().st_size == size


def save(sw, disk, fileformat):
    """The save's error, or None. A failed save is raised by the module's
    next call, whichever it is."""
    try:
        sw.set("save/directory", str(disk))
        sw.set("save/fileformat", fileformat)
        sw.save("full")
        wait_until(lambda: sw.getInt("save/save") == 0, SWEEP_TIMEOUT_S, what="the save to end")
        sw.progress()
    except Exception as e:  # noqa: BLE001 (the library's error classes differ by face)
        return str(e)
    return None


def files_of(disk):
    return sorted(p for p in disk.rglob("*") if p.is_file() and p.name != "filler")


def check_mat(files, tmp_path):
    mats = [f for f in files if f.suffix == ".mat"]
    assert mats
    for f in mats:
        done = subprocess.run(["matdump", "-d", str(f)], capture_output=True, text=True, timeout=RUN_TIMEOUT_S)
        assert done.returncode == 0, done.stderr
        # Octave's load too, once a save (it takes a second to start).
        done = subprocess.run(["octave-cli", "--no-gui", "--quiet", "--norc", "--no-window-system", "--eval",
                               f"s = load('{f}'); assert(numel(fieldnames(s)) > 0)"],
                              capture_output=True, text=True, timeout=RUN_TIMEOUT_S, cwd=tmp_path)
        assert done.returncode == 0, done.stderr


def check_csv(files, tmp_path):
    tables = [f for f in files if f.suffix == ".csv"]
    assert tables
    for f in tables:
        with open(f, newline="") as text:
            rows = list(csv.reader(text, delimiter=";"))
        assert rows and all(len(r) > 1 for r in rows), f
    structure = [f for f in files if f.name == "structure.xml"]
    assert len(structure) == 1
    ET.parse(structure[0])


def check_zview(files, tmp_path):
    texts = [f for f in files if f.suffix == ".txt"]
    assert texts
    for f in texts:
        text = f.read_bytes()
        assert text.startswith(b"ZPLOT2 ASCII\r\n") and text.endswith(b"\r\n")
        # Each wave: its header, then as many rows as it says.
        waves = text.split(b"ZPLOT2 ASCII\r\n")[1:]
        for wave in waves:
            lines = wave.split(b"\r\n")
            assert len([line for line in lines[23:] if line]) == int(lines[20].split()[-1])


def check_hdf5(files, tmp_path):
    h5 = [f for f in files if f.suffix == ".h5"]
    assert h5
    for f in h5:
        with h5py.File(f, "r") as opened:
            names = []
            opened.visit(names.append)
            assert names
        done = subprocess.run(["h5dump", str(f)], capture_output=True, text=True, timeout=RUN_TIMEOUT_S)
        assert done.returncode == 0, done.stderr


FORMATS = {"mat": (0, check_mat), "csv": (1, check_csv), "zview": (2, check_zview), "hdf5": (4, check_hdf5)}


@pytest.mark.parametrize("name", list(FORMATS))
def test_a_save_on_a_full_disk_is_whole_or_leaves_nothing(swept, disk, tmp_path, name):
    fileformat, check = FORMATS[name]
    assert save(swept, disk, fileformat) is None
    check(files_of(disk), tmp_path)
    needed = sum(-(-f.stat().st_size // PAGE) * PAGE for f in files_of(disk))
    empty(disk)
    outcomes = {"saved": 0, "failed": 0}
    for free in range(0, 2 * needed + 2 * PAGE, PAGE):
        fill(disk, free)
        error = save(swept, disk, fileformat)
        if error is None:
            check(files_of(disk), tmp_path)
            outcomes["saved"] += 1
        else:
            assert NO_SPACE in error, error
            assert sorted(p.name for p in disk.iterdir()) == ["filler"], (free, error)
            outcomes["failed"] += 1
        empty(disk)
    print(f"full disk: {name}, {needed} bytes a save, {outcomes}")
    assert outcomes["failed"] > 0 and outcomes["saved"] > 0
