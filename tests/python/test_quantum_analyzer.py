"""The quantum analyser module from Python: result vectors of a simulated
quantum analyser, shifted, rotated and scaled, checked with NumPy against
the raw vectors polled from the same paths."""
import math
import time

import numpy as np
import pytest

from conftest import SimServer, wait_until

DEV = "dev9001"
PATHS = [f"/{DEV}/qas/0/result/data/{n}/wave" for n in (0, 1)]
WAIT_S = 30.0


@pytest.fixture(scope="module")
def qa_server():
    s = SimServer("--device", f"QuellQA:{DEV}", "--qa-results", "0.02")
    yield s
    s.stop()


@pytest.fixture
def daq(core, qa_server):
    d = core.qxDAQServer("127.0.0.1", qa_server.port, 6)
    yield d
    del d


def transform(values, shifti, shiftq, rotation, scalingi, scalingq):
    theta = rotation * math.pi / 180.0
    x = values.real + shifti
    y = values.imag + shiftq
    return scalingi * (x * math.cos(theta) - y * math.sin(theta)) + 1j * (
        scalingq * (x * math.sin(theta) + y * math.cos(theta)))


def vectors(chunks):
    """(timestamp, values) of every vector in a list of entries."""
    out = []
    for chunk in chunks:
        for v in chunk if isinstance(chunk, list) else [chunk]:
            out.append((int(v["timestamp"]), np.asarray(v["vector"])))
    return out


def poll_raw(daq, want, limit=WAIT_S):
    """Raw vectors by path and timestamp, until every (path, timestamp) in `want` arrived."""
    raw = {}
    deadline = time.monotonic() + limit
    while not want <= {(p, ts) for p, by_ts in raw.items() for ts in by_ts}:
        if time.monotonic() > deadline:
            break
        data = daq.poll(0.05, 100, 0, True)
        for path in PATHS:
            got = data.get(path)
            if got is None:
                continue
            for ts, values in vectors(got if isinstance(got, list) else [got]):
                raw.setdefault(path, {})[ts] = values
    return raw


def read_entries(qa, path, count, limit=WAIT_S):
    """Entries of `path` from reads while running, until `count` finished ones came."""
    entries = []
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        result = qa.read(True)
        chunks = result.get(path, [])
        entries.extend(c for c in chunks[:-1])
        if len(entries) >= count:
            break
    return entries


CASES = [("quarter_turn", (0.0, 0.0, 90.0, 1.0, 1.0)), ("shift_and_scale", (1.0, 0.0, 0.0, 2.0, 3.0))]
rng = np.random.default_rng(20261214)
CASES += [(f"random_{k}", tuple(float(v) for v in (*rng.uniform(-2, 2, 2), rng.uniform(-360, 360),
                                                    *rng.uniform(-3, 3, 2)))) for k in range(3)]


@pytest.mark.parametrize("params", [c[1] for c in CASES], ids=[c[0] for c in CASES])
def test_entries_match_the_transformed_raw_vectors(daq, params):
    shifti, shiftq, rotation, scalingi, scalingq = params
    for p in PATHS:
        daq.subscribe(p)
        # The module asks for the current value too: the raw side needs it as well.
        daq.getAsEvent(p)
    qa = daq.quantumAnalyzerModule()
    try:
        qa.set([("shifti", shifti), ("shiftq", shiftq), ("rotation", rotation), ("scalingi", scalingi),
                ("scalingq", scalingq), ("historylength", 100)])
        for p in PATHS:
            qa.subscribe(p)
        qa.execute()
        entries = {p: vectors(read_entries(qa, p, 3)) for p in PATHS}
        raw = poll_raw(daq, {(p, ts) for p in PATHS for ts, _ in entries[p]})
        for p in PATHS:
            assert len(entries[p]) >= 3, p
            for ts, got in entries[p]:
                assert ts in raw.get(p, {}), (p, ts)
                assert got.dtype == np.complex128
                np.testing.assert_allclose(got, transform(raw[p][ts], *params), rtol=1e-12, atol=1e-15)
        qa.finish()
        assert qa.finished()
        whole = qa.read(True)
        assert all(len(whole.get(p, [])) >= 1 for p in PATHS)
    finally:
        daq.unsubscribe("*")
        qa.clear()


@pytest.mark.parametrize("fileformat, form", [(4, "has no HDF5 form"), (2, "has no ZView form")],
                         ids=["hdf5", "zview"])
def test_a_save_in_a_format_without_vectors_raises_and_leaves_nothing(daq, tmp_path, monkeypatch, fileformat, form):
    monkeypatch.setenv("QORVEX_SAVE_TEMPLATE_DIR", str(tmp_path / "templates"))  # never the user's
    for p in PATHS:
        daq.subscribe(p)
    qa = daq.quantumAnalyzerModule()
    try:
        for p in PATHS:
            qa.subscribe(p)
        qa.set("save/directory", str(tmp_path / "saves"))
        qa.set("save/fileformat", fileformat)
        qa.execute()
        # The module's results come from the vectors the session polls as well.
        deadline = time.monotonic() + WAIT_S
        seen = set()
        while seen != set(PATHS) and time.monotonic() < deadline:
            seen |= {p for p in daq.poll(0.05, 100, 0, True) if p in PATHS}
        assert seen == set(PATHS)
        qa.finish()
        qa.save("qa")
        # The failure is raised by the module's next call, whichever it is.
        with pytest.raises(Exception, match=form):
            wait_until(lambda: qa.getInt("save/save") == 0, WAIT_S, what="the save to end")
            qa.progress()
        saves = tmp_path / "saves"
        assert not saves.exists() or sorted(saves.rglob("*")) == []
    finally:
        daq.unsubscribe("*")
        qa.clear()
