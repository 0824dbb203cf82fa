"""qxDAQServer against the simulated data server: construction, reads, get
forms, listings, sets, subscriptions, polls and the logging controls."""
import collections
import threading
import time
import warnings

import numpy as np
import pytest

from conftest import DEV

DEMOD_KEYS = ["timestamp", "x", "y", "frequency", "phase", "dio", "trigger", "auxin0", "auxin1"]
DEMOD_DTYPES = [np.uint64, np.float64, np.float64, np.float64, np.float64, np.uint32, np.uint32, np.float64,
                np.float64]
SAMPLE = f"/{DEV}/demods/0/sample"


# ---- construction ----

def test_two_argument_constructor_warns(core, server):
    with pytest.warns(DeprecationWarning, match="api level"):
        d = core.qxDAQServer("127.0.0.1", server.port)
    assert d.api_level == 6


def test_three_argument_constructor_does_not_warn(core, server):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        d = core.qxDAQServer("127.0.0.1", server.port, 6)
    assert d.host == "127.0.0.1"
    assert d.port == server.port
    assert d.api_level == d.getConnectionAPILevel() == 6


def test_port_out_of_range_is_refused_before_connecting(core):
    with pytest.raises(TypeError):
        core.qxDAQServer("127.0.0.1", 70000, 6)


def test_read_only_properties_and_no_new_attributes(daq):
    for name in ["host", "port", "api_level"]:
        with pytest.raises(AttributeError):
            setattr(daq, name, 1)
    with pytest.raises(AttributeError):
        daq.something_new = 1


# ---- typed reads ----

def test_typed_reads(daq):
    assert daq.getString(f"/{DEV}/features/devtype") == "VarnLI"
    assert daq.getStringUnicode(f"/{DEV}/features/devtype") == "VarnLI"
    assert isinstance(daq.getDouble(f"/{DEV}/oscs/0/freq"), float)
    assert isinstance(daq.getInt(f"/{DEV}/demods/0/enable"), int)
    daq.setComplex(f"/{DEV}/system/sim/complex", 1 + 2j)
    assert daq.getComplex(f"/{DEV}/system/sim/complex") == 1 + 2j


def test_keyword_arguments(daq):
    daq.setDouble(path=f"/{DEV}/system/sim/double", value=2.5)
    assert daq.getDouble(path=f"/{DEV}/system/sim/double") == 2.5


def test_get_sample_keys_and_dtypes(daq):
    s = daq.getSample(SAMPLE)
    assert list(s) == DEMOD_KEYS
    for key, dtype in zip(DEMOD_KEYS, DEMOD_DTYPES):
        assert s[key].dtype == dtype and s[key].shape == (1,)
    assert list(daq.getAuxInSample(f"/{DEV}/auxins/0/sample")) == ["timestamp", "ch0", "ch1"]
    assert list(daq.getDIO(f"/{DEV}/dios/0/input")) == ["timestamp", "dio"]


# ---- get ----

def test_get_flat_is_ordered_dict_of_value_dicts(daq):
    r = daq.get(f"/{DEV}/oscs/0/freq", True)
    assert isinstance(r, collections.OrderedDict)
    value = r[f"/{DEV}/oscs/0/freq"]
    assert value["timestamp"].dtype == np.uint64 and value["value"].dtype == np.float64


def test_get_nested(daq):
    r = daq.get(f"/{DEV}/demods")
    assert list(r) == [DEV]
    demods = r[DEV]["demods"]
    assert "0" in demods and "rate" in demods["0"]
    assert "value" in demods["0"]["rate"]


def test_get_argument_rules(daq):
    with pytest.raises(TypeError, match="first optional positional argument of get\\(\\) must be boolean"):
        daq.get(f"/{DEV}/oscs", 1)
    with pytest.raises(TypeError, match="takes from 1 to 2 optional positional arguments"):
        daq.get(f"/{DEV}/oscs", True, 8, 0)
    assert list(daq.get(f"/{DEV}/oscs", True, 2, flat=False)) == [DEV]


def test_get_reports_missing_results_only_with_default_flags(daq):
    with pytest.raises(TypeError, match=f"for path '/{DEV}/demods/0/sample' with default flags"):
        daq.get(f"/{DEV}/oscs/0/freq,/{DEV}/demods/0/sample")
    with pytest.raises(TypeError, match="with default flags"):
        daq.get(f"/{DEV}/demods/0/sample", flat=True)
    assert len(daq.get(f"/{DEV}/demods/0/sample", False, 8)) == 0
    assert len(daq.get(f"/{DEV}/demods/0/sample", settingsonly=True)) == 0


# ---- listings ----

def test_list_nodes_flags_and_keywords(daq, core):
    plain = daq.listNodes(f"/{DEV}/demods/0")
    assert all(p.startswith(f"/{DEV}/demods/0") for p in plain)
    deep = daq.listNodes(f"/{DEV}/demods", recursive=True, leavesonly=True)
    assert f"/{DEV}/demods/0/rate" in deep
    assert daq.listNodes(f"/{DEV}/demods", 7) == daq.listNodes(f"/{DEV}/demods", core.qxListEnum.recursive | 6)
    assert daq.listNodes(f"/{DEV}/demods", 7, all=True) == daq.listNodes(f"/{DEV}/demods", 0)


@pytest.mark.parametrize("call, message", [
    (lambda d: d.listNodes(f"/{DEV}", foo=True), "got an unexpected flag 'foo'"),
    (lambda d: d.listNodes(f"/{DEV}", none=True), "got an unexpected flag 'none'"),
    (lambda d: d.listNodesJSON(f"/{DEV}", recursive=True), "got an unexpected flag 'recursive'"),
    (lambda d: d.listNodes(f"/{DEV}", 1, 2), "listNodes\\(\\) takes 1 optional positional argument but"),
    (lambda d: d.listNodesJSON(f"/{DEV}", 1, 2), "listNodesJSON\\(\\) takes 1 optional positional argument"),
])
def test_listing_argument_errors(daq, call, message):
    with pytest.raises(TypeError, match=message):
        call(daq)


def test_listing_refuses_float_and_negative_flags(daq):
    for bad in (1.0, -1):
        with pytest.raises((TypeError, RuntimeError)):
            daq.listNodes(f"/{DEV}", bad)


def test_list_nodes_json(daq):
    import json
    text = daq.listNodesJSON(f"/{DEV}/demods/0/rate", 1)
    assert f"/{DEV}/demods/0/rate" in {k.lower() for k in json.loads(text)}


# ---- sets ----

@pytest.mark.parametrize("value, getter, expected", [
    (True, "getInt", 1),
    (np.int32(5), "getInt", 5),
    (7, "getInt", 7),
    (1.5, "getDouble", 1.5),
    (np.float32(0.5), "getDouble", 0.5),
    (np.array(3.0), "getDouble", 3.0),
])
def test_set_dispatch_by_type(daq, value, getter, expected):
    path = f"/{DEV}/system/sim/double" if getter == "getDouble" else f"/{DEV}/system/sim/integer"
    daq.set(path, value)
    assert getattr(daq, getter)(path) == expected


def test_set_complex_and_string(daq):
    daq.set(f"/{DEV}/system/sim/complex", 2 - 1j)
    assert daq.getComplex(f"/{DEV}/system/sim/complex") == 2 - 1j
    daq.set(f"/{DEV}/system/sim/string", "hello")
    assert daq.getString(f"/{DEV}/system/sim/string") == "hello"


def test_set_double_takes_int_and_set_int_refuses_float(daq):
    daq.setDouble(f"/{DEV}/system/sim/double", 1)
    with pytest.raises(TypeError):
        daq.setInt(f"/{DEV}/system/sim/integer", 1.5)


WAVE = f"/{DEV}/awgs/0/waveform/waves/0"


@pytest.mark.parametrize("value, message", [
    (np.zeros(4, dtype=bool), "Illegal numpy array type"),
    (np.zeros((2, 2)), "Illegal number of dimensions in array \\(ndim != 1\\)"),
    (np.zeros(8)[::2], "Numpy array must be contiguous in memory"),
    (np.zeros(4, dtype=">f8"), "Illegal numpy array type"),
    ([1, 2], "Illegal type"),
])
def test_set_vector_refusals(daq, core, value, message):
    with pytest.raises(core.errors.CoreError, match=message):
        daq.setVector(WAVE, value)


def test_set_vector_without_length_raises_size_error(daq):
    with pytest.raises(TypeError):
        daq.setVector(WAVE, 5)


def read_vector(daq, path):
    return daq.get(path, True, 0)[path][0]["vector"]


# The element type a vector travels as, seen in the dtype the server hands
# back: signed integers go as the unsigned type of their width, bytes unchanged.
VECTOR_DTYPES = [(np.int8, np.uint8), (np.uint8, np.uint8), (np.int16, np.uint16), (np.uint16, np.uint16),
                 (np.int32, np.uint32), (np.uint32, np.uint32), (np.int64, np.uint64), (np.uint64, np.uint64),
                 (np.float32, np.float32), (np.float64, np.float64), (np.complex64, np.complex64),
                 (np.complex128, np.complex128)]


@pytest.mark.parametrize("dtype, sent_as", VECTOR_DTYPES, ids=lambda t: np.dtype(t).name)
def test_set_vector_accepts_numeric_arrays(daq, dtype, sent_as):
    values = np.array([-2, -1, 0, 1, 2, 3, 4], dtype=np.int64).astype(dtype)
    daq.setVector(WAVE, values)
    back = read_vector(daq, WAVE)
    assert back.dtype == sent_as
    assert len(back) == len(values)
    assert back.tobytes() == values.tobytes()


def test_large_vector_reaches_the_server_process_exactly(daq):
    # 1024 blocks in flight at once; a block out of place or lost would show.
    values = np.random.default_rng(45).standard_normal(131072)
    daq.setVector(WAVE, values)
    back = read_vector(daq, WAVE)
    assert back.dtype == np.float64
    assert back.tobytes() == values.tobytes()


def test_set_items_uses_one_transaction(daq):
    daq.set([(f"/{DEV}/system/sim/double", 4.25), (f"/{DEV}/system/sim/integer", 9)])
    assert daq.getDouble(f"/{DEV}/system/sim/double") == 4.25
    assert daq.getInt(f"/{DEV}/system/sim/integer") == 9


def test_set_items_with_reset_node_is_refused_before_anything_is_sent(daq):
    daq.setInt(f"/{DEV}/system/sim/integer", 1)
    with pytest.raises(ValueError, match="Nodes that trigger a device reset may not be set within a transaction. "):
        daq.set([(f"/{DEV}/system/sim/integer", 2), (f"/{DEV}/system/shutdown", 1)])
    assert daq.getInt(f"/{DEV}/system/sim/integer") == 1


def test_set_items_pair_check_comes_first(daq, core):
    daq.setInt(f"/{DEV}/system/sim/integer", 1)
    with pytest.raises(core.errors.CoreError, match="Path and value must form a pair in the list."):
        daq.set([(f"/{DEV}/system/sim/integer", 2), (f"/{DEV}/system/sim/double", 2, 3)])
    assert daq.getInt(f"/{DEV}/system/sim/integer") == 1


def test_set_items_converts_every_value_before_the_transaction(daq, core):
    daq.setInt(f"/{DEV}/system/sim/integer", 1)
    with pytest.raises(core.errors.CoreError, match="Illegal type"):
        daq.set([(f"/{DEV}/system/sim/integer", 2), (f"/{DEV}/system/sim/double", [1, 2])])
    assert daq.getInt(f"/{DEV}/system/sim/integer") == 1
    # No transaction was left open: the next one works.
    daq.set([(f"/{DEV}/system/sim/integer", 3), (f"/{DEV}/system/sim/double", 1.0)])
    assert daq.getInt(f"/{DEV}/system/sim/integer") == 3


def test_failed_set_inside_a_transaction_ends_it(daq, core):
    with pytest.raises(core.errors.CoreError):
        daq.set([(f"/{DEV}/system/sim/integer", 5), (f"/{DEV}/sy$tem/bad", 1)])
    daq.set([(f"/{DEV}/system/sim/integer", 6), (f"/{DEV}/system/sim/double", 6.5)])
    assert daq.getInt(f"/{DEV}/system/sim/integer") == 6
    assert daq.getDouble(f"/{DEV}/system/sim/double") == 6.5


def test_set_items_entry_errors(daq):
    with pytest.raises(TypeError, match="Object of type 'int' is not an instance of 'iterable'"):
        daq.set([5])
    daq.set([])


def test_set_deprecated_sets_without_transaction(daq):
    daq.setDeprecated([(f"/{DEV}/system/sim/integer", 11), (f"/{DEV}/system/sim/double", 0.25)])
    assert daq.getInt(f"/{DEV}/system/sim/integer") == 11


# ---- subscriptions and polls ----

def test_poll_flat_and_nested(daq):
    daq.subscribe(SAMPLE)
    try:
        flat = daq.poll(0.2, 500, 0, True)
        assert list(flat) == [SAMPLE]
        chunk = flat[SAMPLE]
        assert list(chunk) == DEMOD_KEYS + ["time"]
        for key, dtype in zip(DEMOD_KEYS, DEMOD_DTYPES):
            assert chunk[key].dtype == dtype and chunk[key].ndim == 1
        assert len(chunk["timestamp"]) > 0
        assert list(chunk["time"]) == ["trigger", "dataloss", "blockloss", "ratechange", "invalidtimestamp",
                                       "mindelta"]
        nested = daq.poll(0.1, 500)
        assert "x" in nested[DEV]["demods"]["0"]["sample"]
    finally:
        daq.unsubscribe(SAMPLE)


def test_subscribe_list_and_illegal_elements(daq, core):
    paths = [SAMPLE, f"/{DEV}/demods/1/sample"]
    daq.subscribe(paths)
    daq.unsubscribe(paths)
    with pytest.raises(core.errors.CoreError, match="Illegal type"):
        daq.subscribe([SAMPLE, 5])
    daq.unsubscribe(SAMPLE)
    with pytest.raises(TypeError):
        daq.subscribe(5)


@pytest.mark.parametrize("seconds, timeout, message", [
    (-0.001, 10, "Illegal duration"),
    (36000.5, 10, "Illegal duration"),
    (float("nan"), 10, "Illegal duration"),
    (-1, 100001, "Illegal duration"),
    (1, 100001, "Illegal timeout value"),
])
def test_poll_argument_checks(daq, core, seconds, timeout, message):
    with pytest.raises(core.errors.CoreError, match=message):
        daq.poll(seconds, timeout)


def test_poll_zero_and_poll_event_timeout(daq):
    assert daq.poll(0, 0) == {}
    assert daq.pollEvent(10) == {}


def test_get_as_event_then_poll_event(daq):
    path = f"/{DEV}/oscs/0/freq"
    daq.getAsEvent(path)
    event = daq.pollEvent(2000)
    assert list(event) == [path]


def test_another_thread_progresses_during_poll(daq):
    daq.subscribe(SAMPLE)
    done = threading.Event()
    result = {}

    def poller():
        result["data"] = daq.poll(0.5, 500, 0, True)
        done.set()

    thread = threading.Thread(target=poller)
    started = time.monotonic()
    thread.start()
    spins = 0
    while not done.is_set() and time.monotonic() - started < 10:
        spins += 1
    thread.join(timeout=10)
    daq.unsubscribe(SAMPLE)
    assert done.is_set()
    assert spins > 1000
    assert SAMPLE in result["data"]


def test_debug_flag_is_a_property(daq):
    assert daq._debug is False
    daq._debug = True
    assert daq._debug is True


# ---- logging controls and versions ----

def test_version_and_revision(daq):
    assert daq.version() == "23.02"
    assert daq.revision() == 230241338


def test_log_path_and_levels(daq, tmp_path):
    assert isinstance(daq.getDebugLogpath(), str)
    daq.writeDebugLog(4, "written before logging starts")
    daq.setDebugLogpath(str(tmp_path))
    assert daq.getDebugLogpath() == str(tmp_path)
    daq.setDebugLevel(5)
    daq.setDebugLevelConsole(6)
    daq.setDebugLevelFile(5)
    with pytest.raises(TypeError):
        daq.setDebugLevel(-1)


def test_command_log(daq, tmp_path):
    log = tmp_path / "commands.log"
    daq.logOn(0xFFFFFFFF, str(log))
    daq.setDouble(f"/{DEV}/system/sim/double", 1.25)
    daq.logOff()
    assert "system/sim/double" in log.read_text().lower()


def test_command_log_records_a_poll_once_however_long_it_waits(daq, tmp_path):
    log = tmp_path / "commands.log"
    daq.logOn(0xFFFFFFFF, str(log))
    daq.poll(0.35, 100)
    daq.pollEvent(250)
    daq.logOff()
    lines = log.read_text().splitlines()
    assert [line for line in lines if "poll(" in line] == ["daq.poll(   0.350000000, 100)"]
    assert [line for line in lines if "pollEvent(" in line] == ["daq.pollEvent(250)"]


@pytest.mark.parametrize("flags", [0x1, 0x8, 0x9, 0xC])
def test_poll_with_loss_flags_on_a_clean_stream(daq, flags):
    daq.subscribe(SAMPLE)
    try:
        data = daq.poll(0.2, 500, flags, True)
    finally:
        daq.unsubscribe(SAMPLE)
    time_dict = data[SAMPLE]["time"]
    assert time_dict["dataloss"] is False and time_dict["invalidtimestamp"] is False
    assert np.all(np.diff(data[SAMPLE]["timestamp"].astype(np.int64)) > 0)


def test_sync_async_and_byte_sets(daq):
    assert daq.syncSetDouble(f"/{DEV}/system/sim/double", 1.75) == 1.75
    assert daq.syncSetInt(f"/{DEV}/system/sim/integer", 12) == 12
    daq.syncSetString(f"/{DEV}/system/sim/string", "synced")
    assert daq.getString(f"/{DEV}/system/sim/string") == "synced"
    daq.asyncSetDouble(f"/{DEV}/system/sim/double", 2.75)
    daq.asyncSetInt(f"/{DEV}/system/sim/integer", 13)
    daq.asyncSetString(f"/{DEV}/system/sim/string", b"async")
    daq.sync()
    assert daq.getDouble(f"/{DEV}/system/sim/double") == 2.75
    assert daq.getInt(f"/{DEV}/system/sim/integer") == 13
    daq.setByte(f"/{DEV}/system/sim/string", b"bytes")
    assert daq.getByte(f"/{DEV}/system/sim/string") == "bytes"
    daq.setString(f"/{DEV}/system/sim/string", b"as bytes")
    assert daq.getString(f"/{DEV}/system/sim/string") == "as bytes"
    with pytest.raises(RuntimeError):
        daq.setString(f"/{DEV}/system/sim/string", 5)


def test_deprecated_reads_and_flush(daq):
    with pytest.warns(DeprecationWarning, match="getList"):
        listed = daq.getList(path=f"/{DEV}/oscs/0/freq", flags=0)
    assert listed[0][0] == f"/{DEV}/oscs/0/freq"
    daq.flush()
    daq.echoDevice(DEV)


def test_help_prints_and_needs_a_path(daq, capsys):
    daq.help(f"/{DEV}/oscs/0/freq")
    assert "freq" in capsys.readouterr().out.lower()
    with pytest.raises(TypeError):
        daq.help()


def test_set_string_dispatch_and_bytes_as_vector(daq):
    daq.set(f"/{DEV}/system/sim/string", "dispatched")
    assert daq.getString(f"/{DEV}/system/sim/string") == "dispatched"
    daq.set(WAVE, b"\x01\x02")
    back = read_vector(daq, WAVE)
    assert back.dtype == np.uint8 and back.tolist() == [1, 2]
    daq.set(WAVE, np.arange(3, dtype=np.float64))
    back = read_vector(daq, WAVE)
    assert back.dtype == np.float64 and back.tolist() == [0.0, 1.0, 2.0]


@pytest.mark.parametrize("text", ["abc", "\u00e9t\u00e9"], ids=["ascii", "non_ascii"])
def test_set_vector_sends_text_as_its_utf8_bytes(daq, text):
    daq.setVector(f"/{DEV}/awgs/0/commandtable/data", text)
    assert read_vector(daq, f"/{DEV}/awgs/0/commandtable/data") == text
