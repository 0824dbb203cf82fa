"""Oracles of the result files: Python's csv module, numpy.loadtxt and
xml.etree read what the CSV writer wrote, ZView rows parse back to the
values, and Gwyddion converts every SXM file. The files come from the save
fixture program, which also writes the values it saved as JSON."""
import contextlib
import csv
import json
import locale
import os
import pathlib
import shutil
import struct
import subprocess
import xml.etree.ElementTree as ET

import numpy
import pytest

RUN_TIMEOUT_S = 120

CSV_SETTINGS = [(";", "C"), (",", "C"), ("\t", "C"), (";", "de_DE.UTF-8"), (",", "en_US.UTF-8")]
# Columns written with 14 significant digits; every other double has 6.
WIDE_COLUMNS = {"freq"}
INTEGER_TYPES = {"int", "bool"}


def _fixture_program():
    program = os.environ.get("QORVEX_SAVE_FIXTURE")
    if not program or not os.path.exists(program):
        pytest.fail("QORVEX_SAVE_FIXTURE must name the save_fixture program (set by ctest)")
    return program


def run_fixture(case, fmt, directory, *options):
    subprocess.run([_fixture_program(), case, fmt, str(directory), *options], check=True,
                   timeout=RUN_TIMEOUT_S, env={**os.environ, "TZ": "UTC"})
    return json.loads((directory / "expected.json").read_text())


def stem(path):
    return path.strip("/").replace("/", "_").replace(".", "_")


@contextlib.contextmanager
def numeric_locale(name):
    previous = locale.setlocale(locale.LC_NUMERIC)
    locale.setlocale(locale.LC_NUMERIC, name)
    try:
        yield
    finally:
        locale.setlocale(locale.LC_NUMERIC, previous)


def printed(value, digits):
    return float(f"{value:.{digits}g}")


def check_value(field, expected, column):
    if isinstance(expected, str):
        assert field == expected
    elif isinstance(expected, bool) or isinstance(expected, int):
        assert int(locale.atof(field)) == expected, (column, field)
    else:
        digits = 14 if column in WIDE_COLUMNS else 6
        assert locale.atof(field) == pytest.approx(printed(expected, digits), rel=1e-12), (column, field)


def read_rows(path, separator):
    with open(path, newline="") as f:
        return list(csv.reader(f, delimiter=separator))


SAMPLE_TYPES = {"demod", "impedance", "double", "integer", "string", "treechange", "auxin", "complex", "dio",
                "counter", "trigger", "asyncreply", "bytes"}


@pytest.mark.parametrize("separator, locale_name", CSV_SETTINGS,
                         ids=["semicolon-C", "comma-C", "tab-C", "semicolon-de_DE", "comma-en_US"])
def test_csv_files_read_back_with_the_values_saved(tmp_path, separator, locale_name):
    expected = run_fixture("samples", "csv", tmp_path, "--separator", separator, "--locale", locale_name)
    folder = tmp_path / "fixture_000"
    with numeric_locale(locale_name):
        for path, node in expected.items():
            assert node["type"] in SAMPLE_TYPES
            rows = read_rows(folder / f"{stem(path)}_00000.csv", separator)
            columns = rows[0]
            records = [(k, r) for k, chunk in enumerate(node["chunks"]) for r in chunk]
            assert len(rows) == 1 + len(records)
            chunk_numbers = []
            for row, (_, record) in zip(rows[1:], records):
                assert len(row) == len(columns)
                chunk_numbers.append(int(row[0]))
                for column, value in record.items():
                    check_value(row[columns.index(column)], value, column)
            assert chunk_numbers == sorted(chunk_numbers)
            if node["module"]:
                header = read_rows(folder / f"{stem(path)}_header_00000.csv", separator)
                assert len(header[0]) == 36
                assert all(len(row) == 36 for row in header)
                assert header[1][header[0].index("history_name")] == "a&b"
                assert [int(locale.atof(r[1])) for r in header[1:]] == [len(c) for c in node["chunks"] if c]
    root = ET.parse(folder / "structure.xml").getroot()
    keys = {n.get("key") for n in root.iter("node")}
    assert keys == set(expected)


@pytest.mark.parametrize("separator, locale_name", CSV_SETTINGS,
                         ids=["semicolon-C", "comma-C", "tab-C", "semicolon-de_DE", "comma-en_US"])
def test_csv_wave_files_read_back(tmp_path, separator, locale_name):
    expected = run_fixture("waves", "csv", tmp_path, "--separator", separator, "--locale", locale_name)
    folder = tmp_path / "fixture_000"
    with numeric_locale(locale_name):
        sweeper = expected["/dev1234/demods/0/sample"]
        rows = read_rows(folder / "dev1234_demods_0_sample_00000.csv", separator)
        assert rows[0][:4] == ["chunk", "timestamp", "size", "fieldname"]
        lines = iter(rows[1:])
        for chunk in sweeper["chunks"]:
            for wave in chunk:
                for name, values in sorted(wave["double"].items()):
                    row = next(lines)
                    assert row[3] == name and int(locale.atof(row[2])) == len(values)
                    digits = 16 if name in ("frequency", "frequencypwr", "grid") else 6
                    assert [locale.atof(v) for v in row[4:]] == pytest.approx(
                        [printed(v, digits) for v in values], rel=1e-15)
                for name, values in sorted(wave["integer"].items()):
                    row = next(lines)
                    assert row[3] == name and [int(locale.atof(v)) for v in row[4:]] == values
        scope = read_rows(folder / "dev1234_scopes_0_wave_00000.csv", separator)
        assert scope[0][40] == "wave" and len(scope[0]) == 41 + 8 - 1
        for row, wave in zip(scope[1:], expected["/dev1234/scopes/0/wave"]["chunks"][0]):
            count = int(locale.atof(row[39]))
            assert [int(locale.atof(v)) for v in row[40:]] == wave["wave"] and count == len(wave["wave"])
        vectors = read_rows(folder / "dev1234_vectors_0_data_00000.csv", separator)
        assert vectors[1][3:] == ["65", "10"]
        assert vectors[3][2:] == ["1", "a;b,\"c\"\nd"]
        # The comma inside "(re,im)" is plain text whatever the locale's decimal point.
        point = locale.localeconv()["decimal_point"]
        assert vectors[4][2:] == ["2", "(1,2)", f"(-3{point}5,4{point}25)"]
        pwa = read_rows(folder / "dev1234_pwas_0_wave_00000.csv", separator)
        assert len(pwa) == 6 and [len(r) for r in pwa[2:]] == [4 + 3] * 4
    ET.parse(folder / "structure.xml")


def test_numpy_reads_demodulator_impedance_and_double_files(tmp_path):
    expected = run_fixture("samples", "csv", tmp_path)
    folder = tmp_path / "fixture_000"
    for path, columns in (("/dev1234/demods/0/sample", ["x", "freq", "auxin0"]),
                          ("/dev1234/imps/0/sample", ["realz", "freq", "bias"]),
                          ("/dev1234/oscs/0/freq", ["value"])):
        data = numpy.atleast_2d(numpy.loadtxt(folder / f"{stem(path)}_00000.csv", delimiter=";", skiprows=1))
        names = read_rows(folder / f"{stem(path)}_00000.csv", ";")[0]
        records = [r for chunk in expected[path]["chunks"] for r in chunk]
        assert data.shape == (len(records), len(names))
        for column in columns:
            digits = 14 if column == "freq" else 6
            assert data[:, names.index(column)] == pytest.approx([printed(r[column], digits) for r in records],
                                                                 rel=1e-12)


def test_structure_xml_is_well_formed_for_hostile_names(tmp_path):
    for i, base in enumerate(["../x", "&#47;..", "a\\b", "R&amp;D", "run.1", "2023 test", "&amp;#0;"]):
        directory = tmp_path / str(i)
        directory.mkdir()
        run_fixture("hostile", "csv", directory, "--base", base)
        files = [p for p in directory.rglob("*") if p.is_file()]
        assert all(directory.resolve() in p.resolve().parents for p in files)
        structures = [p for p in files if p.name == "structure.xml"]
        assert len(structures) == 1
        assert len(list(ET.parse(structures[0]).getroot().iter("node"))) == 10


def test_zview_rows_equal_the_values_in_e_format(tmp_path):
    expected = run_fixture("impedance", "zview", tmp_path)
    lines = (tmp_path / "fixture_000" / "dev1234_imps_0_sample_00000.txt").read_bytes().split(b"\r\n")
    assert lines[0] == b"ZPLOT2 ASCII"
    rows = [line.split(b"\t") for line in lines[24:] if line]
    records = [r for chunk in expected["/dev1234/imps/0/sample"]["chunks"] for r in chunk]
    assert len(rows) == len(records)
    for row, record in zip(rows, records):
        assert [float(row[i]) for i in (0, 1, 2, 4, 5)] == [
            float(f"{record[k]:e}") for k in ("freq", "drive", "bias", "realz", "imagz")]


def _gwy_data_fields(data):
    """(xres, yres) of every GwyDataField in a .gwy file."""
    fields = []
    start = 0
    while (at := data.find(b"GwyDataField\0", start)) >= 0:
        start = at + 1
        x = data.find(b"xres\0i", at)
        y = data.find(b"yres\0i", at)
        fields.append((struct.unpack_from("<i", data, x + 6)[0], struct.unpack_from("<i", data, y + 6)[0]))
    return fields


def test_gwyddion_converts_every_sxm_file(tmp_path):
    if shutil.which("gwyddion") is None:
        pytest.fail("gwyddion is missing (scripts/install-deps installs it)")
    run_fixture("grid", "sxm", tmp_path)
    channels = {"demods": 8, "imps": 10, "pids": 1, "scopes": 1}
    files = sorted((tmp_path / "fixture_000").glob("*.sxm"))
    assert len(files) == 5
    for sxm in files:
        out = sxm.with_suffix(".gwy")
        done = subprocess.run(["gwyddion", "--no-splash", f"--convert-to-gwy={out}", str(sxm)], check=True,
                              timeout=RUN_TIMEOUT_S, capture_output=True, text=True,
                              env={**os.environ, "HOME": str(tmp_path)})
        # gwyddion checks the header against the data as it reads (e.g. the
        # Z-CONTROLLER names against their values) and warns on stderr.
        assert "warning" not in done.stderr.lower(), done.stderr
        fields = _gwy_data_fields(out.read_bytes())
        kind = sxm.name.split("_")[1]
        assert fields == [(4, 3)] * (2 * channels[kind]), sxm.name
