"""A finished sweep saved in HDF5 through save/fileformat 4, read back with
h5py and compared with what the sweeper hands to Python."""
import h5py
import numpy
import pytest

from conftest import wait_until
from sweep_analysis import SWEEP_TIMEOUT_S, wait_finished
from test_sweeper import SAMPLE, fast_server, resonator_sweeper  # noqa: F401 (fixture)

LOOPS = 3


@pytest.fixture
def swept(core, fast_server, tmp_path):  # noqa: F811 (fixture)
    sw = resonator_sweeper(core, fast_server.port)
    sw.set("samplecount", 7)
    sw.set("loopcount", LOOPS)
    sw.set("save/directory", str(tmp_path))
    sw.execute()
    wait_finished(sw)
    yield sw
    sw.clear()


def save(sw, name):
    sw.set("save/fileformat", 4)
    sw.save(name)
    wait_until(lambda: sw.getInt("save/save") == 0, SWEEP_TIMEOUT_S, what="the save to end")
    sw.progress()  # raises a failed save


def test_every_loop_of_a_sweep_is_a_group_holding_its_wave(swept, tmp_path):
    save(swept, "h5sweep")
    waves = swept.read(True)[SAMPLE]
    assert len(waves) == LOOPS
    files = list(tmp_path.rglob("h5sweep_000/h5sweep_00000.h5"))
    assert len(files) == 1
    with h5py.File(files[0], "r") as f:
        assert sorted(f) == [f"{k:03d}" for k in range(LOOPS)]
        for k, chunk in enumerate(waves):
            group = f[f"/{k:03d}{SAMPLE}"]
            wave = chunk[0]
            compared = 0
            for name, values in wave.items():
                if name in group and numpy.ndim(values) == 1 and len(values) == 7:
                    numpy.testing.assert_array_equal(group[name][()], numpy.asarray(values), err_msg=name)
                    compared += 1
            assert compared >= 5
            assert group.attrs["nodetype"] in ("CoreSweeperWave", b"CoreSweeperWave")
            assert group.attrs["timebase"] > 0
            assert group["sweeperheader"][0]["samplecount"] == 7
            assert group["chunkheader"].dtype.itemsize == 200
        attributes = {k: (v.decode() if isinstance(v, bytes) else v) for k, v in f.attrs.items()}
        assert attributes["author"] == "file created by Tessra, Quendal"
        assert attributes["devicetype"]
        assert attributes["Tessra HDF5 Version"] == "1.0"


def test_an_unwritable_target_is_raised_by_the_next_call_with_its_path(swept, core, tmp_path):
    blocker = tmp_path / "not-a-folder"
    blocker.write_text("in the way")
    swept.set("save/directory", str(blocker))
    with pytest.raises(core.errors.CoreError, match="not-a-folder"):
        save(swept, "blocked")
