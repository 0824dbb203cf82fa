"""Every file writer killed with SIGKILL at random moments of a save.

Each writer runs in a child (tests/save_faults/kill_save_child.cpp), killed a
random time after it starts saving (seeded from the commit; the seed is
printed). Afterwards every file under its final name is whole: byte for byte
the file an undisturbed save writes where the format is the same on every
run, and read whole by an outside reader (h5py, the MAT reader, Python's csv
and XML readers) where it is not. What a killed save leaves is recognisably
unfinished (".unfinished." names only), and the next save into the folder,
by another process, removes it and succeeds.

QORVEX_KILL_MATRIX_KILLS sets the kills per writer (2 by default); a long
run for a report: QORVEX_KILL_MATRIX_KILLS=100 QORVEX_KILL_MATRIX_SEED=1.
"""
import csv
import os
import random
import re
import shutil
import signal
import subprocess
import time
import xml.etree.ElementTree as ElementTree

import h5py
import pytest

from commit_seed import commit_seed

RUN_TIMEOUT_S = 120
UNFINISHED = ".unfinished."

WRITERS = ["mat", "hdf5", "hdf5-append", "csv", "zview", "sxm", "settings", "cal", "module-mat", "module-csv",
           "module-zview", "module-sxm", "module-hdf5"]

# Files whose bytes differ between runs (a date written in): read by their readers only.
RUN_DEPENDENT = (".h5", "structure.xml", ".sxm")

SEED = int(os.environ.get("QORVEX_KILL_MATRIX_SEED", commit_seed(93)))
KILLS = int(os.environ.get("QORVEX_KILL_MATRIX_KILLS", "2"))


def _program(variable):
    program = os.environ.get(variable)
    if not program or not os.path.exists(program):
        pytest.fail(f"{variable} must name the program (set by ctest)")
    return program


def _start(writer, directory, counter=0):
    return subprocess.Popen([_program("QORVEX_KILL_SAVE_CHILD"), writer, str(directory), str(counter)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env={**os.environ, "TZ": "UTC"})


def _run(writer, directory, counter=0):
    """An undisturbed save; returns the seconds from "saving" to its end."""
    child = _start(writer, directory, counter)
    assert child.stdout.readline().strip() == "saving"
    began = time.monotonic()
    out, err = child.communicate(timeout=RUN_TIMEOUT_S)
    took = time.monotonic() - began
    assert child.returncode == 0 and out.strip() == "saved", err
    return took


def _kill_during(writer, directory, delay, counter=0):
    child = _start(writer, directory, counter)
    assert child.stdout.readline().strip() == "saving"
    time.sleep(delay)  # a random moment of the save: the point of the test, not a wait for an event
    child.send_signal(signal.SIGKILL)
    child.communicate(timeout=RUN_TIMEOUT_S)
    return child.returncode == -signal.SIGKILL


def _entries(root):
    """Relative path of every file and folder below root, but the templates."""
    found = []
    for folder, folders, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel.split(os.sep)[0] == "templates":
            continue
        for name in folders + files:
            found.append(os.path.normpath(os.path.join(rel, name)))
    return sorted(found)


def _unfinished(root):
    return [p for p in _entries(root) if any(part.startswith(UNFINISHED) for part in p.split(os.sep))]


def _read_h5(path):
    with h5py.File(path, "r") as f:
        count = [0]

        def visit(name, obj):
            if isinstance(obj, h5py.Dataset):
                obj[()]
                count[0] += 1
        f.visititems(visit)
    assert count[0] > 0, f"{path}: no dataset"


def _read_mat(path):
    done = subprocess.run([_program("QORVEX_MAT_READ_PROBE"), str(path)], capture_output=True, text=True,
                          timeout=RUN_TIMEOUT_S)
    assert done.returncode == 0, f"{path}: {done.stdout}{done.stderr}"


def _read_csv_folder(folder):
    """structure.xml parses and lists files that are there, each read whole."""
    structure = ElementTree.parse(folder / "structure.xml").getroot()
    for files in structure.iter("files"):
        for name in (files.text or "").split():
            with open(folder / name, newline="") as f:
                text = f.read()
            assert text.endswith("\n"), f"{name}: its last line is cut"
            rows = list(csv.reader(text.splitlines(), delimiter=";"))
            assert len({len(r) for r in rows[1:]}) <= 1, f"{name}: rows of different lengths"


def _read_sxm(path, ref):
    """The header names the file where it is; the data after it is the reference's."""
    text = path.read_bytes()
    header, marker, data = text.partition(b"\x1a\x04")
    assert marker, f"{path}: no end of header"
    assert data == ref.read_bytes().partition(b"\x1a\x04")[2], f"{path}: not the whole file"
    lines = header.decode("latin-1").splitlines()
    assert lines[lines.index(":SCAN_FILE:") + 1] == str(path), f"{path}: names another file"


def _check_whole(root, reference, after_next_save=False):
    """Every entry under a final name is the reference's, whole. A module
    save's empty reserved folder may stay after a kill, until the next save."""
    for rel in _entries(root):
        if any(part.startswith(UNFINISHED) for part in rel.split(os.sep)):
            continue
        # A module save numbers its folder after those it finds.
        path, ref = root / rel, reference / re.sub(r"sweep_[0-9]{3}", "sweep_000", rel)
        assert ref.exists(), f"{rel}: no undisturbed save writes it"
        if path.is_dir():
            if re.fullmatch(r"(fixture|sweep)_[0-9]{3}", path.name):
                assert after_next_save is False or any(path.iterdir()), f"{rel}: an empty folder under a final name"
                if any(path.iterdir()) and (ref / "structure.xml").exists():
                    _read_csv_folder(path)
            continue
        if rel.endswith(".h5"):
            _read_h5(path)
        else:
            if rel.endswith(".mat"):
                _read_mat(path)
            if rel.endswith(".sxm"):
                _read_sxm(path, ref)
            if not rel.endswith(RUN_DEPENDENT):
                # A file may name the folder it was saved to (an SXM header does).
                wanted = ref.read_bytes().replace(bytes(reference), bytes(root))
                assert path.read_bytes() == wanted, f"{rel}: not the whole file"


@pytest.mark.parametrize("writer", WRITERS)
def test_a_killed_save_leaves_whole_files_and_the_next_save_no_unfinished_one(writer, tmp_path):
    print(f"seed {SEED}, {KILLS} kills")
    rng = random.Random(f"{SEED}-{writer}")
    reference = tmp_path / "reference"
    reference.mkdir()
    took = _run(writer, reference, 1)
    if writer == "hdf5-append":
        _run(writer, reference, 2)
    stayed = {"whole": 0, "unfinished": 0}
    for kill in range(KILLS):
        root = tmp_path / f"kill{kill}"
        if writer == "hdf5-append":
            # An earlier save's file to add to: it stays whole whatever the kill.
            root.mkdir()
            _run(writer, root, 1)
        else:
            root.mkdir()
        delay = rng.uniform(0, took * 1.1)
        killed = _kill_during(writer, root, delay, 2)
        _check_whole(root, reference)
        stayed["unfinished"] += bool(_unfinished(root))
        stayed["whole"] += not _unfinished(root)
        # The next save, by another process, removes what the killed one left.
        if writer.startswith("module-"):
            _run(writer, root, 3)
        else:
            for rel in _entries(root):
                if not any(p.startswith(UNFINISHED) for p in rel.split(os.sep)) and (root / rel).is_file():
                    (root / rel).unlink()
            _run(writer, root, 3 if writer == "hdf5-append" else 2)
        assert _unfinished(root) == [], f"kill {kill} after {delay:.4f} s (killed: {killed})"
        _check_whole(root, reference, after_next_save=True)
        shutil.rmtree(root)
    print(f"kill matrix: {writer} | {KILLS} kills | save {took:.3f} s | "
          f"unfinished left by the kill {stayed['unfinished']} | none after the next save")


def _csv_files(root):
    """The files of the CSV save's folder but structure.xml (which holds the date): name -> bytes."""
    folder = root / "fixture_000"
    return {p.name: p.read_bytes() for p in folder.iterdir()
            if p.is_file() and not p.name.startswith(UNFINISHED) and p.name != "structure.xml"}


def test_a_killed_csv_append_is_cut_back_to_whole_lines_by_the_next_save(tmp_path):
    """Lines added to an earlier save's files are written in place: a kill may
    cut the last one. The next save into the folder cuts each such file back
    to its length before the killed save, then adds its own lines: the files
    are those of undisturbed saves, with or without the killed one's lines
    (when it was killed after they were synced)."""
    print(f"seed {SEED}, {KILLS} kills")
    rng = random.Random(f"{SEED}-csv-append")
    states, times = [], []
    for saves in (1, 2, 3):
        reference = tmp_path / f"reference{saves}"
        reference.mkdir()
        _run("csv", reference)
        times += [_run("csv-append", reference) for _ in range(saves - 1)]
        states.append(_csv_files(reference))
    took = max(times)
    earlier, one_more, two_more = states
    cut_lines = 0
    for kill in range(KILLS):
        root = tmp_path / f"kill{kill}"
        root.mkdir()
        _run("csv", root)
        delay = rng.uniform(0, took * 1.1)
        killed = _kill_during("csv-append", root, delay)
        # The earlier lines stay as they were, whatever the kill cut after them.
        after_kill = _csv_files(root)
        for name, content in earlier.items():
            assert after_kill[name].startswith(content), f"kill {kill}: {name} lost earlier lines"
        cut_lines += any(not c.endswith(b"\n") for c in after_kill.values())
        _run("csv-append", root)
        assert _unfinished(root) == [], f"kill {kill} after {delay:.4f} s (killed: {killed})"
        files = _csv_files(root)
        assert files in (one_more, two_more), f"kill {kill} after {delay:.4f} s: files are no undisturbed saves'"
        _read_csv_folder(root / "fixture_000")
        shutil.rmtree(root)
    print(f"kill matrix: csv-append | {KILLS} kills | save {took:.3f} s | "
          f"a cut last line left by the kill {cut_lines} | none after the next save")
