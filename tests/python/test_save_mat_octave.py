"""Oracles of the MAT writer and reader: Octave's load and matio's matdump
read every file the save fixture writes, with the classes, dimensions,
field order and values the fixture saved; the library's reader
(mat_read_probe) reads our files and Octave's own -v6 and -v7 files exactly
as Octave does."""
import json
import os
import pathlib
import subprocess

import pytest

RUN_TIMEOUT_S = 120
CASES = ["samples", "waves", "grid", "hostile", "impedance"]

# Walks what load() gives and prints one line per array: path, class,
# rows x columns, then a struct's field names or an array's values in
# row-major order (complex: real, then imaginary). mat_read_probe --describe
# prints the same from the library's reader.
DESCRIBE_M = r"""
function mat_describe(file, out)
  s = load(file);
  fid = fopen(out, 'w');
  names = fieldnames(s);
  for i = 1:numel(names)
    walk(fid, names{i}, s.(names{i}));
  end
  fclose(fid);
end
function walk(fid, path, v)
  sz = size(v);
  fprintf(fid, '%s\t%s\t%dx%d', path, class(v), sz(1), sz(2));
  if isstruct(v)
    f = fieldnames(v);
    fprintf(fid, '\t%s\n', strjoin(f', ','));
    for j = 1:numel(v)
      for k = 1:numel(f)
        walk(fid, sprintf('%s(%d).%s', path, j, f{k}), v(j).(f{k}));
      end
    end
  elseif iscell(v)
    fprintf(fid, '\n');
    for j = 1:numel(v)
      walk(fid, sprintf('%s{%d}', path, j), v{j});
    end
  else
    x = v.';
    x = double(x(:));
    if iscomplex(v)
      fprintf(fid, '\t%s\t%s\n', sprintf('%.17g,', real(x)), sprintf('%.17g,', imag(x)));
    else
      fprintf(fid, '\t%s\n', sprintf('%.17g,', x));
    end
  end
end
"""


def _program(variable):
    program = os.environ.get(variable)
    if not program or not os.path.exists(program):
        pytest.fail(f"{variable} must name the program (set by ctest)")
    return program


def octave(tmp_path, script):
    (tmp_path / "mat_describe.m").write_text(DESCRIBE_M)
    subprocess.run(["octave-cli", "--no-gui", "--quiet", "--norc", "--no-window-system", "--eval",
                    f"addpath('{tmp_path}'); {script}"], check=True, timeout=RUN_TIMEOUT_S, cwd=tmp_path)


def parse_description(text):
    """path -> (class, "RxC", rest of the line). Octave prints an empty
    value list as "," and loads every empty text as 0 x 0."""
    arrays = {}
    for line in text.splitlines():
        path, cls, dims, *rest = line.split("\t")
        rest = ["" if r == "," else r for r in rest]
        if cls == "char" and "0" in dims.split("x"):
            dims = "0x0"
        arrays[path] = (cls, dims, rest)
    return arrays


def octave_description(tmp_path, mat_file):
    out = tmp_path / "octave.txt"
    octave(tmp_path, f"mat_describe('{mat_file}', '{out}')")
    return parse_description(out.read_text())


def probe_description(mat_file):
    run = subprocess.run([_program("QORVEX_MAT_READ_PROBE"), str(mat_file), "--describe"], capture_output=True,
                         text=True, timeout=RUN_TIMEOUT_S)
    assert run.returncode == 0, run.stdout + run.stderr
    return parse_description(run.stdout)


def write_case(tmp_path, case):
    subprocess.run([_program("QORVEX_SAVE_FIXTURE"), case, "mat", str(tmp_path)], check=True, timeout=RUN_TIMEOUT_S)
    expected = json.loads((tmp_path / "expected.json").read_text())
    files = sorted((tmp_path / "fixture_000").glob("*.mat"))
    assert [f.name for f in files] == ["fixture_00000.mat"]
    return files[0], expected


def values(rest):
    return [float(v) for v in rest[0].split(",") if v]


# Node type -> {JSON field: (MAT field, class)} of the 1 x 1 column structs.
COLUMN_LAYOUTS = {
    "demod": {"timestamp": ("timestamp", "uint64"), "x": ("x", "double"), "y": ("y", "double"),
              "freq": ("frequency", "double"), "phase": ("phase", "double"), "dio": ("bits", "uint32"),
              "auxin0": ("auxin0", "double"), "auxin1": ("auxin1", "double")},
    "impedance": {"timestamp": ("timestamp", "uint64"), "freq": ("frequency", "double"),
                  "phase": ("phase", "double"), "flags": ("flags", "uint32"), "param0": ("param0", "double"),
                  "param1": ("param1", "double"), "drive": ("drive", "double"), "bias": ("bias", "double")},
    "double": {"timestamp": ("timestamp", "uint64"), "value": ("value", "double")},
    "integer": {"timestamp": ("timestamp", "uint64"), "value": ("value", "int64")},
    "complex": {"timestamp": ("timestamp", "uint64")},
    "auxin": {"timestamp": ("timestamp", "uint64"), "ch0": ("ch0", "double"), "ch1": ("ch1", "double")},
    "dio": {"timestamp": ("timestamp", "uint64"), "bits": ("bits", "uint32")},
    "counter": {"timestamp": ("timestamp", "uint64"), "counter": ("counter", "int32"),
                "trigger": ("trigger", "uint32")},
    "trigger": {"timeStamp": ("timestamp", "uint64"), "sampleTick": ("sampletick", "uint64"),
                "trigger": ("trigger", "uint32"), "missedTriggers": ("missedtrigger", "uint32"),
                "awgTrigger": ("awgtrigger", "uint32"), "dio": ("dio", "uint32"),
                "sequenceIndex": ("sequenceindex", "uint32")},
}
FIELD_ORDER = {
    "demod": "header,timestamp,x,y,frequency,phase,bits,auxin0,auxin1,time",
    "impedance": "header,timestamp,z,frequency,phase,flags,param0,param1,drive,bias,time",
    "double": "header,timestamp,value", "integer": "header,timestamp,value", "complex": "header,timestamp,value",
    "auxin": "header,timestamp,ch0,ch1,time", "dio": "header,timestamp,bits,time",
    "counter": "header,timestamp,counter,trigger",
    "trigger": "header,timestamp,sampletick,trigger,missedtrigger,awgtrigger,dio,sequenceindex",
    "string": "timestamp,value", "treechange": "action,name",
    "asyncreply": "timestamp,sampletimestamp,command,resultcode,tag", "vector": "timestamp,flags,value",
    "pwa": "timestamp,samplecount,inputselect,oscelect,harmonic,frequency,type,mode,overflow,commensurable,"
           "binphase,x,y,countbin",
}
GRID_TYPES = {"demod", "impedance", "double", "integer", "complex", "auxin", "dio"}
VECTOR_CLASSES = {0: "uint8", 5: "double", 6: "char", 8: "double"}


def mat_path(node_path):
    """The Octave path of a node: numbers index the struct holding the next name."""
    names, pending = [], 0
    pieces = [p for p in node_path.split("/") if p]
    for piece in pieces:
        if piece.isdigit():
            pending = int(piece)
            continue
        names.append((piece.replace(".", "_"), pending))
        pending = 0
    if pieces and pieces[-1].isdigit():
        names.append(("value", pending))
    path = names[0][0]
    for name, index in names[1:]:
        path += f"({index + 1}).{name}"
    return path


def chunk_paths(arrays, path, node):
    """(chunk path, records) of every chunk the file holds for the node."""
    chunks = node["chunks"]
    if not node["module"]:
        return [(path, chunks[-1])]
    if len(chunks) == 1 and not chunks[0]:
        assert arrays[path][:2] == ("cell", "0x0")
        return []
    assert arrays[path][:2] == ("cell", f"1x{len(chunks)}")
    return [(f"{path}{{{k + 1}}}", records) for k, records in enumerate(chunks)]


def check_columns(arrays, at, node_type, records, grid):
    cls, dims, rest = arrays[at]
    assert cls == "struct" and rest[0] == FIELD_ORDER[node_type], at
    n = len(records)
    shape = f"{grid[0]}x{grid[1]}" if grid and grid[0] * grid[1] == n else (f"1x{n}" if n or node_type in
                                                                            ("counter", "trigger") else "0x0")
    for key, (field, field_class) in COLUMN_LAYOUTS[node_type].items():
        got = arrays[f"{at}(1).{field}"]
        assert got[:2] == (field_class, shape), (at, field)
        assert values(got[2]) == [float(r[key]) for r in records], (at, field)
    if node_type in ("impedance", "complex"):
        field, re_key, im_key = ("z", "realz", "imagz") if node_type == "impedance" else ("value", "real", "imag")
        got = arrays[f"{at}(1).{field}"]
        assert got[:2] == ("double", shape)
        assert [float(v) for v in got[2][0].split(",") if v] == [r[re_key] for r in records]
        assert [float(v) for v in got[2][1].split(",") if v] == [r[im_key] for r in records]


def check_chunk(arrays, at, node_type, records, grid):
    if node_type in COLUMN_LAYOUTS:
        check_columns(arrays, at, node_type, records, grid if node_type in GRID_TYPES else None)
    elif node_type == "string":
        for k, r in enumerate(records):
            assert arrays[f"{at}(1).timestamp{{{k + 1}}}"][:2] == ("uint64", "1x1")
            got = arrays[f"{at}(1).value{{{k + 1}}}"]
            assert got[:2] == ("uint8", f"1x{len(r['value'])}")
            assert values(got[2]) == [float(b) for b in r["value"].encode()]
    elif node_type == "bytes":
        assert arrays[at][:2] == ("cell", f"1x{len(records)}")
        for k, r in enumerate(records):
            assert values(arrays[f"{at}{{{k + 1}}}"][2]) == [float(b) for b in r["value"].encode()]
    elif node_type == "treechange":
        assert arrays[at][:3] == ("struct", f"1x{len(records)}", [FIELD_ORDER[node_type]])
        for k, r in enumerate(records):
            assert values(arrays[f"{at}({k + 1}).action"][2]) == [r["action"]]
            name = arrays[f"{at}({k + 1}).name"]
            assert name[0] == "char" and values(name[2]) == [float(b) for b in r["name"].encode()]
    elif node_type in ("asyncreply", "pwa", "vector"):
        assert arrays[at][:3] == ("struct", f"1x{len(records)}", [FIELD_ORDER[node_type]])
        for k, r in enumerate(records):
            element = f"{at}({k + 1})"
            assert values(arrays[f"{element}.timestamp"][2]) == [r["timestamp"]]
            if node_type == "asyncreply":
                for key in ("sampletimestamp", "command", "tag"):
                    assert values(arrays[f"{element}.{key}"][2]) == [r[key]]
            if node_type == "pwa":
                assert arrays[f"{element}.binphase"][:2] == ("double", f"1x{r['bins']}")
                assert arrays[f"{element}.countbin"][:2] == ("uint32", f"1x{r['bins']}")
            if node_type == "vector":
                assert arrays[f"{element}.value"][0] == VECTOR_CLASSES[r["type"]]
    elif node_type == "sweeper":
        for k, r in enumerate(records):
            element = f"{at}({k + 1})"
            for name, column in r["double"].items():
                assert arrays[f"{element}.{name}"][:2] == ("double", f"1x{len(column)}")
                assert values(arrays[f"{element}.{name}"][2]) == column
            for name, column in r["integer"].items():
                assert arrays[f"{element}.{name}"][:2] == ("uint64", f"1x{len(column)}")
                assert values(arrays[f"{element}.{name}"][2]) == [float(v) for v in column]
    elif node_type == "scope":
        for k, r in enumerate(records):
            assert values(arrays[f"{at}({k + 1}).wave"][2]) == [float(v) for v in r["wave"]]
            if "timestamp" in r:
                assert values(arrays[f"{at}({k + 1}).timestamp"][2]) == [r["timestamp"]]
    else:
        pytest.fail(f"no check for node type {node_type}")


GRIDS = {"grid": (3, 4)}


@pytest.mark.parametrize("case", CASES)
def test_octave_loads_every_fixture_case_with_its_values(tmp_path, case):
    mat_file, expected = write_case(tmp_path, case)
    arrays = octave_description(tmp_path, mat_file)
    for node_path, node in expected.items():
        if case == "hostile":
            continue  # hostile names are checked for their top-level variables below
        for at, records in chunk_paths(arrays, mat_path(node_path), node):
            check_chunk(arrays, at, node["type"], records, GRIDS.get(case))
    if case == "hostile":
        assert {path.split("(")[0].split("{")[0] for path in arrays} == \
            {"2023 test", "&#0;", "&#38;#47;__", "R&D", "__", "a\\b", "dev1", "run_1"}


@pytest.mark.parametrize("case", CASES)
def test_matdump_reads_every_fixture_case(tmp_path, case):
    mat_file, _ = write_case(tmp_path, case)
    run = subprocess.run(["matdump", "-d", str(mat_file)], capture_output=True, text=True, timeout=RUN_TIMEOUT_S)
    assert run.returncode == 0, run.stderr
    assert "Error" not in run.stdout + run.stderr


@pytest.mark.parametrize("case", CASES)
def test_reader_reads_our_files_as_octave_does(tmp_path, case):
    mat_file, _ = write_case(tmp_path, case)
    assert probe_description(mat_file) == octave_description(tmp_path, mat_file)


OCTAVE_VARIABLES = (
    "d = [1.5, -2.25; 1e300, pi]; i32 = int32([-7, 8, 2147483647]); u64 = uint64([0, 18446744073709551615]);"
    " c = 'Octave text'; l = [true, false, true]; z = [1+2i, 3-4i]; e = []; big = zeros(1, 100000);"
    " small = [1, 2, 255]; neg = int16(-3); s.a = 1; s.name = 'x'; s.inner.v = uint8([1 2 3]);"
    " sa = struct('k', {1, 'two', [3 4]}); cc = {1, 'two'; int8(-3), {}};")


@pytest.mark.parametrize("version", ["-v6", "-v7"])
def test_reader_reads_octave_files_with_octaves_values(tmp_path, version):
    mat_file = tmp_path / f"octave{version}.mat"
    octave(tmp_path, f"{OCTAVE_VARIABLES} save('{version}', '{mat_file}', 'd', 'i32', 'u64', 'c', 'l', 'z',"
                     f" 'e', 'big', 'small', 'neg', 's', 'sa', 'cc')")
    ours = probe_description(mat_file)
    assert ours == octave_description(tmp_path, mat_file)
    assert ours["big"][:2] == ("double", "1x100000")
    assert ours["l"][:2] == ("logical", "1x3")
    assert ours["c"][:2] == ("char", "1x11")


def test_probe_reports_a_refused_file_with_status_1(tmp_path):
    bad = tmp_path / "bad.mat"
    bad.write_bytes(b"MATLAB 5.0".ljust(124, b" ") + b"\x01\x00MI")
    run = subprocess.run([_program("QORVEX_MAT_READ_PROBE"), str(bad)], capture_output=True, text=True,
                         timeout=RUN_TIMEOUT_S)
    assert run.returncode == 1
    assert "big-endian" in run.stdout
