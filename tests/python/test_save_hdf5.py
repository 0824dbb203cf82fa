"""HDF5 result files read back with h5py and checked by h5dump: the save
fixture program writes a synthetic result tree and the values it saved as
JSON; every dataset, dtype, shape, raw chunk layout, header record and
attribute is compared with them."""
import json
import os
import resource
import signal
import subprocess
import time

import h5py
import numpy
import pytest

RUN_TIMEOUT_S = 120

# Chunk k of every node of the fixture cases goes to group k: module chunks
# share one created timestamp per node (kept apart by their order), raw
# chunk k goes to index k.
CASES = ["samples", "waves", "grid", "impedance"]

# The JSON of the fixture uses the CSV names where they differ.
FIELD_NAMES = {"freq": "frequency"}

DTYPES = {
    "demod": {"timestamp": "u8", "dio": "u8", "trigger": "u8", "x": "f8", "y": "f8", "frequency": "f8",
              "phase": "f8", "auxin0": "f8", "auxin1": "f8"},
    "impedance": {"timestamp": "u8", "flags": "u4", "trigger": "u4", **{n: "f8" for n in (
        "realz", "imagz", "frequency", "phase", "param0", "param1", "drive", "bias")}},
    "double": {"timestamp": "u8", "value": "f8"},
    "integer": {"timestamp": "u8", "value": "i8"},
    "string": {"timestamp": "u8", "value": "O"},
    "treechange": {"timestamp": "u8", "action": "u4", "name": "O"},
    "auxin": {"timestamp": "u8", "ch0": "f8", "ch1": "f8"},
    "complex": {"timestamp": "u8", "real": "f8", "imag": "f8"},
    "dio": {"timestamp": "u8", "bits": "u4"},
    "counter": {"timestamp": "u8", "counter": "i4", "trigger": "u4"},
    "trigger": {"timeStamp": "u8", "sampleTick": "u8", "trigger": "u4", "missedTriggers": "u4",
                "awgTrigger": "u4", "dio": "u4", "sequenceIndex": "u4"},
    "asyncreply": {"timestamp": "u8", "sampletimestamp": "u8", "command": "u2", "resultcode": "u4", "tag": "u4"},
    "bytes": {"value": "O"},
}

NODE_TYPES = {"demod": "CoreDemodSample", "impedance": "CoreImpedanceSample", "double": "CoreDouble",
              "sweeper": "CoreSweeperWave", "scope": "qxScopeWave", "pwa": "qxPwaWave"}

CHUNK_HEADER_OFFSETS = {
    "activerow": 0, "bandwidth": 8, "center": 24, "changedtimestamp": 32, "chunksizebytes": 40, "color": 48,
    "createdtimestamp": 56, "dataloss": 64, "flags": 68, "gridcoldelta": 72, "gridcoloffset": 80,
    "gridcols": 88, "griddirection": 92, "gridmode": 96, "gridoperation": 100, "gridrepetitions": 104,
    "gridrowdelta": 112, "gridrowoffset": 120, "gridrows": 128, "groupindex": 132, "mindelta": 136,
    "moduleflags": 144, "name": 152, "nenbw": 160, "ratechange": 168, "status": 172, "systemtime": 176,
    "trigger": 184, "triggernumber": 192}

# Nodes whose chunks are all empty: the fixture lists their cached last value
# as the one record of chunk 0.
ALL_EMPTY_NODES = {"/dev1234/oscs/1/freq"}

ROOT_ATTRIBUTES = {"module": "fixture", "devicetype": "FX1", "author": "file created by Tessra, Quendal",
                   "Tessra Release": "23.02", "Tessra Version": "23.02.41338", "Tessra HDF5 Version": "1.0"}


def _fixture_program():
    program = os.environ.get("QORVEX_SAVE_FIXTURE")
    if not program or not os.path.exists(program):
        pytest.fail("QORVEX_SAVE_FIXTURE must name the save_fixture program (set by ctest)")
    return program


def run_fixture(case, directory, *options):
    """Writes the case; returns (expected values, chunk indices written)."""
    done = subprocess.run([_fixture_program(), case, "hdf5", str(directory), *options], check=True,
                          timeout=RUN_TIMEOUT_S, env={**os.environ, "TZ": "UTC"}, capture_output=True, text=True)
    return json.loads((directory / "expected.json").read_text()), int(done.stdout.split()[0])


def h5dump_header(path):
    done = subprocess.run(["h5dump", "-H", str(path)], capture_output=True, text=True, timeout=RUN_TIMEOUT_S)
    assert done.returncode == 0, done.stderr


def as_text(value):
    return value.decode() if isinstance(value, bytes) else value


def column(group, name):
    dataset = group[name]
    if dataset.dtype.kind == "O":
        return [as_text(v) for v in dataset[()].ravel()]
    return dataset[()].ravel().tolist()


def latest_record(node):
    filled = [chunk for chunk in node["chunks"] if chunk]
    return filled[-1][-1]


def check_sample_group(group, node, records, grid):
    dtypes = DTYPES[node["type"]]
    assert set(group) - {"chunkheader"} == set(dtypes), sorted(group)
    for name, dtype in dtypes.items():
        assert group[name].dtype == numpy.dtype(dtype), name
    for field in records[0]:
        name = FIELD_NAMES.get(field, field)
        values = column(group, name)
        expected = [r[field] for r in records]
        if isinstance(expected[0], float):
            numpy.testing.assert_array_equal(values, expected)  # saved exactly
        else:
            assert values == expected, name
    shape = group[next(iter(dtypes))].shape
    if grid and len(records) == grid[0] * grid[1]:
        assert shape == grid
    else:
        assert shape == (len(records),)


def check_raw_layout(group, records):
    for name, dataset in group.items():
        if name in ("chunkheader", "sweeperheader"):
            continue
        assert dataset.maxshape == (None,), name
        assert dataset.chunks == (100,), name


def check_chunk_header(group, chunk_number):
    header = group["chunkheader"]
    assert header.shape == (1,)
    dtype = header.dtype
    assert dtype.itemsize == 200
    assert {name: dtype.fields[name][1] for name in dtype.names} == CHUNK_HEADER_OFFSETS
    assert not {"timestamp", "blockloss", "invalidtimestamp"} & set(dtype.names)
    record = header[0]
    assert record["createdtimestamp"] == 4096
    assert record["systemtime"] == 1678197909
    assert record["flags"] == 0x38
    assert record["gridmode"] == 2
    assert record["gridcoldelta"] == 0.25
    assert as_text(record["name"]) == "a&#38;b"


def check_group_attributes(group, node, filled):
    name = NODE_TYPES.get(node["type"])
    if name is None or not filled:
        assert "nodetype" not in group.attrs
        return
    assert as_text(group.attrs["nodetype"]) == name
    assert group.attrs["timebase"] == pytest.approx(1.0 / 210e6, rel=1e-12)


def check_root_attributes(f):
    attributes = {k: as_text(v) for k, v in f.attrs.items()}
    date = attributes.pop("file creation date")
    time.strptime(date, "%a %b %d %H:%M:%S %Y")
    assert attributes == ROOT_ATTRIBUTES


def check_sweeper_group(group, wave, k):
    for name, values in wave["double"].items():
        assert group[name].dtype == numpy.float64
        numpy.testing.assert_array_equal(group[name][()], values)
    for name, values in wave["integer"].items():
        assert group[name].dtype == numpy.uint64
        assert group[name][()].tolist() == values
    assert group["timestamp"][()].tolist() == [wave["timestamp"]]
    header = group["sweeperheader"]
    assert header.dtype.itemsize == 16
    assert {n: header.dtype.fields[n][1] for n in header.dtype.names} == {
        "samplecount": 0, "flags": 8, "sampleformat": 9, "sweepmode": 10, "bandwidthmode": 11}
    assert header[0]["samplecount"] == wave["samplecount"]


def grid_of(case, node):
    # The grid case's nodes fill a grid of 3 rows of 4 columns.
    return (3, 4) if case == "grid" and node["module"] else None


@pytest.mark.parametrize("case", CASES)
def test_every_node_reads_back_with_its_values(tmp_path, case):
    expected, written = run_fixture(case, tmp_path)
    path = tmp_path / "fixture_000" / "fixture_00000.h5"
    h5dump_header(path)
    with h5py.File(path, "r") as f:
        check_root_attributes(f)
        assert sorted(f) == [f"{k:03d}" for k in range(written)]
        for node_path, node in expected.items():
            for k, chunk in enumerate(node["chunks"]):
                group = f[f"/{k:03d}{node_path}"] if node["type"] != "vector" else None
                kind = node["type"]
                if kind == "vector":
                    assert node_path not in f["000"]
                    continue
                if kind in DTYPES:
                    records = chunk if chunk else [latest_record(node)]
                    check_sample_group(group, node, records, grid_of(case, node) if chunk else None)
                elif kind == "sweeper":
                    check_sweeper_group(group, chunk[0], k)
                elif kind == "scope":
                    first = chunk[0]
                    assert group["timestamp"][()].tolist() == [first.get("timestamp", 0)]
                    wave = first["wave"]
                    assert group["wave"][()].ravel().tolist() == wave
                    assert group["wave"].dtype == (numpy.int32 if isinstance(wave[0], int) else numpy.float32)
                    for name in ("channelenable", "channelinput", "channelbwlimit", "channelmath"):
                        assert group[name].shape == (4,) and group[name].dtype == numpy.uint8
                    assert group["channelscaling"].dtype == numpy.float32
                elif kind == "pwa":
                    assert group["timestamp"][()].tolist() == [chunk[0]["timestamp"]]
                    assert group["binphase"].shape == (chunk[0]["bins"],)
                    assert group["countbin"].dtype == numpy.uint32
                filled = bool(chunk) and node_path not in ALL_EMPTY_NODES
                check_group_attributes(group, node, filled)
                if node["module"] and filled:
                    check_chunk_header(group, k)
                else:
                    assert "chunkheader" not in group
                if not node["module"]:
                    check_raw_layout(group, chunk)


def demod_columns(first, count):
    """The fixture's demod(i) for i in [first, first + count), computed as it does."""
    i = numpy.arange(first, first + count, dtype=numpy.uint64)
    f = i.astype(numpy.float64)
    sign = numpy.where(i % 2 == 1, -1.0, 1.0)
    return {"timestamp": 1234567 + 100 * i, "x": 1e-4 * (f + 0.123456789) * sign,
            "y": 2.5e-5 * (f + 0.123456789) * sign, "frequency": 1e6 + 1e-5 * f,
            "phase": numpy.full(count, 1.5708), "dio": i, "trigger": numpy.zeros(count, dtype=numpy.uint64),
            "auxin0": 0.1 * f, "auxin1": numpy.full(count, 0.2)}


def test_long_demodulator_columns_read_back_exactly(tmp_path):
    """Columns longer than the writer's gather blocks and staging spans, for a
    module result (contiguous datasets) and raw chunks (on the chunk grid, a
    part of a chunk at the end)."""
    expected, written = run_fixture("long", tmp_path)
    path = tmp_path / "fixture_000" / "fixture_00000.h5"
    h5dump_header(path)
    with h5py.File(path, "r") as f:
        for node_path, node in expected.items():
            first = 0
            for k, size in enumerate(node["sizes"]):
                group = f[f"/{k:03d}{node_path}"]
                for name, values in demod_columns(first, size).items():
                    dataset = group[name]
                    assert dataset.dtype == numpy.dtype(DTYPES["demod"][name]), name
                    assert dataset.chunks == (None if node["module"] else (min(size, 100000),)), name
                    numpy.testing.assert_array_equal(dataset[()], values, err_msg=f"{k} {node_path} {name}")
                first += size
    assert written == 2


def test_an_autosave_series_adds_numbered_groups_to_one_file(tmp_path):
    _, first = run_fixture("samples", tmp_path, "--autosave", "1")
    _, second = run_fixture("samples", tmp_path, "--autosave", "1", "--chunk-counter", str(first))
    path = tmp_path / "fixture_000" / "fixture_00000.h5"
    h5dump_header(path)
    with h5py.File(path, "r") as f:
        assert sorted(f) == [f"{k:03d}" for k in range(first + second)]
        numpy.testing.assert_array_equal(f["/000/dev1234/demods/0/sample/x"][()],
                                         f[f"/{first:03d}/dev1234/demods/0/sample/x"][()])
    assert sorted(p.name for p in (tmp_path / "fixture_000").iterdir()) == ["fixture_00000.h5"]


def test_separate_files_pass_over_existing_files(tmp_path):
    folder = tmp_path / "fixture_000"
    folder.mkdir()
    (folder / "fixture_00005.h5").write_bytes(b"not ours")
    (folder / "fixture_00006.h5").write_bytes(b"not ours either")
    _, written = run_fixture("samples", tmp_path, "--separate-files", "1", "--autosave", "1", "--chunk-counter", "5")
    assert (folder / "fixture_00005.h5").read_bytes() == b"not ours"
    assert (folder / "fixture_00006.h5").read_bytes() == b"not ours either"
    files = sorted(p.name for p in folder.iterdir() if p.name not in ("fixture_00005.h5", "fixture_00006.h5"))
    assert files == [f"fixture_{n:05d}.h5" for n in range(7, 7 + written)]
    for k, name in enumerate(files):
        h5dump_header(folder / name)
        with h5py.File(folder / name, "r") as f:
            assert list(f) == ["000"]
            assert "dev1234" in f["000"]


def test_a_folder_with_a_utf8_name_is_written_directly(tmp_path):
    directory = tmp_path / "messung-ü"
    directory.mkdir()
    expected, _ = run_fixture("impedance", directory)
    path = directory / "fixture_000" / "fixture_00000.h5"
    with h5py.File(path, "r") as f:
        assert f["/000/dev1234/imps/0/sample/realz"].shape == (3,)


def _file_size_limit(limit):
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


@pytest.mark.parametrize("earlier_file", [False, True], ids=["new_file", "earlier_file"])
def test_a_full_disk_is_reported_and_the_process_exits_normally(tmp_path, earlier_file):
    """A file size limit stands in for a full disk (writes past it fail as
    they would for want of space). The save fails with the system's reason;
    the process still ends normally, through HDF5's own clean-up at exit."""
    path = tmp_path / "fixture_000" / "fixture_00000.h5"
    limit = 4096
    if earlier_file:
        run_fixture("impedance", tmp_path)
        limit = path.stat().st_size + 1024
        earlier = path.read_bytes()
    done = subprocess.run([_fixture_program(), "samples", "hdf5", str(tmp_path), "--chunk-counter", "100"],
                          timeout=RUN_TIMEOUT_S, env={**os.environ, "TZ": "UTC"}, capture_output=True, text=True,
                          preexec_fn=_file_size_limit(limit))
    assert done.returncode == 1, (done.returncode, done.stderr)
    assert "HDF5 write failed for '" + str(path) + "': File too large" in done.stderr
    if earlier_file:
        # The append went into a copy: the earlier file is as it was, whole
        # for h5py's visit and h5dump, and no copy is left beside it.
        assert "the file was left as the earlier saves wrote it" in done.stderr
        assert path.read_bytes() == earlier
        with h5py.File(path, "r") as f:
            names = []
            f.visit(names.append)
            assert "000/dev1234/imps/0/sample/realz" in names
        dumped = subprocess.run(["h5dump", str(path)], capture_output=True, text=True, timeout=RUN_TIMEOUT_S)
        assert dumped.returncode == 0, dumped.stderr
        assert sorted(p.name for p in path.parent.iterdir()) == ["fixture_00000.h5"]
    else:
        assert "the incomplete file was removed" in done.stderr
        assert not path.exists()


def test_texts_and_byte_arrays_keep_every_byte_after_a_nul(tmp_path):
    """Values with NUL bytes were cut at the first one ("left\\0right" came
    back as "left"); h5py now reads every byte."""
    expected, written = run_fixture("nul", tmp_path)
    path = tmp_path / "fixture_000" / "fixture_00000.h5"
    h5dump_header(path)
    with h5py.File(path, "r") as f:
        for node_path, node in expected.items():
            stored = f[f"/000{node_path}/value"][()]
            wanted = [r["value"].encode("utf-8") for r in node["chunks"][0]]
            assert [bytes(v) for v in stored] == wanted, node_path
