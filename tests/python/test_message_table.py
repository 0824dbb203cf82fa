"""What a user reads when a call fails, against a real server process (the
simulated server, or a peer process that sends what a server should not or
stops answering):

- messages that used to blame the wrong thing ("Provided buffer is too small"
  for a message from the server or an upload past a limit, a time-out naming
  a reply that an async set never waits for, a bare "Resource temporarily
  unavailable", a module "not found" that went with its connection, a list
  subscribe that leaves paths subscribed without a word) now name what
  happened: each row gives texts the message must hold and texts it must not;
- every message that quotes an input quotes at most its first 256 bytes and
  then its length: 1 MB names, values and paths give short messages, on the
  Python face and through the C library's last-error text (which then fits a
  1 KB buffer)."""
import ctypes
import json
import re
import os
import subprocess
import sys
import tempfile

import numpy as np
import pytest

from capi_library import load_capi
from conftest import DEV, START_TIMEOUT_S

HERE = os.path.dirname(os.path.abspath(__file__))
PEER = os.path.join(HERE, "stalling_peer.py")
STALLED_CHILD = os.path.join(HERE, "stalled_server_child.py")
PATH = f"/{DEV}/demods/0/sample"
# The library's reply time-out is 15 s; the children wait it out side by side.
STALLED_LIMIT_S = 120
HEAD = 256
MB = 1 << 20
# A message quoting a 1 MB input in the one way: its head, its length and the
# message's own words.
SHORT = 1024


@pytest.fixture
def peer(peer_processes):
    return lambda mode: peer_processes(PEER, mode)


@pytest.fixture(scope="module")
def stalled_children():
    """Both rows that wait out the reply time-out, started at once."""
    children = {case: subprocess.Popen([sys.executable, STALLED_CHILD, case], stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True)
                for case in ("async_sets", "subscribe_list")}
    yield children
    for child in children.values():
        if child.poll() is None:
            child.kill()
        child.wait(timeout=START_TIMEOUT_S)


def stalled_outcome(children, case):
    out, err = children[case].communicate(timeout=STALLED_LIMIT_S)
    assert children[case].returncode == 0, err
    return json.loads(out.strip().splitlines()[-1])


def poll_error(core, port):
    daq = core.qxDAQServer("127.0.0.1", port, 6)
    daq.subscribe(PATH)
    with pytest.raises(core.errors.CoreError) as raised:
        for _ in range(50):
            daq.poll(0.1, 100)
    return raised.value


# ---------------------------------------------------------------- the wrong thing blamed

@pytest.mark.parametrize("mode, named", [
    ("longpath", ["its path is 256 bytes", "more than the 255 bytes a poll event holds"]),
    ("bigvalues", ["the values are 4194368 bytes", "more than the 4194304 bytes (4 MiB) a poll event holds",
                   f"'{PATH}'"]),
])
def test_message_past_the_receive_limit_names_its_size_and_the_limit(core, peer, mode, named):
    error = poll_error(core, peer(mode).port)
    text = str(error)
    assert error.args[1] == 0x8010
    assert text.startswith("The data message of path "), text
    for part in named:
        assert part in text, text


def test_upload_past_the_server_limit_names_its_size_and_the_limit(core, daq):
    values = np.zeros((64 << 20) // 8 + 1)
    with pytest.raises(core.errors.CoreError) as raised:
        daq.setVector(f"/{DEV}/awgs/0/waveform/waves/0", values)
    text = str(raised.value)
    assert text == (f"The data server refused the upload of 67108872 bytes (8388609 elements) to "
                    f"'/{DEV}/awgs/0/waveform/waves/0' as too long: Vector too long. It takes at most 67108864 "
                    f"bytes (64 MiB) in one vector."), text


def test_async_set_after_a_round_of_unanswered_requests_blames_the_server(stalled_children):
    outcome = stalled_outcome(stalled_children, "async_sets")
    assert outcome["class"] == "TimeoutError", outcome
    # The references in use before the sets (those of the connect) were answered.
    assert 65530 <= outcome["calls"] <= 65535, outcome
    assert "has not answered the request sent 65535 requests before this one within 15000 ms" in outcome["text"]
    assert "No reply to asyncSetInt" not in outcome["text"], outcome["text"]


def test_list_subscribe_that_times_out_names_the_paths_that_stay_subscribed(stalled_children):
    outcome = stalled_outcome(stalled_children, "subscribe_list")
    assert outcome["class"] == "TimeoutError", outcome
    text = outcome["text"]
    paths = [f"/{DEV}/demods/{i}/sample" for i in range(8)]
    assert (f"3 paths stay subscribed, as the server had subscribed them before the time-out: "
            f"'{paths[0]}', '{paths[1]}', '{paths[2]}'; the 5 paths from the one without a reply on may be "
            f"subscribed or not.") in text, text


REPLACED = "The module belonged to the connection that disconnect() closed or a new connect replaced"


@pytest.mark.parametrize("call, before", [
    (lambda m: m.set("device", DEV), "Illegal module handle encountered in attempt to set parameter 'device'."),
    (lambda m: m.get("device"), "No module found for the handle specified."),
    (lambda m: m.execute(), "No module found for the handle specified."),
])
def test_module_of_a_closed_connection_says_so(core, daq, call, before):
    module = daq.sweep()
    daq.disconnect()
    daq.connect()
    with pytest.raises(core.errors.CoreError) as raised:
        call(module)
    text = str(raised.value)
    assert text.startswith(before) and REPLACED in text, text


def test_module_cleared_on_its_own_is_not_blamed_on_the_connection(core, daq):
    module = daq.sweep()
    module.clear()
    with pytest.raises(core.errors.CoreError) as raised:
        module.set("device", DEV)
    assert REPLACED not in str(raised.value)


THREAD_CHILD = """
import json, os, resource, sys
import qorvex.core as core
# Past the process limit no thread starts; root is held to it only as another user.
if os.getuid() == 0:
    os.setgid(65534)
    os.setuid(65534)
hard = resource.getrlimit(resource.RLIMIT_NPROC)[1]


def without_threads(call):
    resource.setrlimit(resource.RLIMIT_NPROC, (1, hard))
    try:
        call()
        return {"class": None}
    except Exception as error:
        return {"class": type(error).__name__, "text": str(error)}
    finally:
        resource.setrlimit(resource.RLIMIT_NPROC, (hard, hard))


# Before any call has started the worker that long calls wait on.
outcomes = {"compile_cadl": without_threads(lambda: core.compile_cadl("var a;\\n", "VarnLI"))}
daq = core.qxDAQServer("127.0.0.1", int(sys.argv[1]), 6)
outcomes["sweep"] = without_threads(daq.sweep)
print(json.dumps(outcomes), flush=True)
"""


def test_thread_that_cannot_start_is_named(server):
    # A home the other user may use: the compile looks at the user's folder.
    with tempfile.TemporaryDirectory(dir="/tmp") as home:
        os.chmod(home, 0o777)
        run = subprocess.run([sys.executable, "-c", THREAD_CHILD, str(server.port)], capture_output=True, text=True,
                             timeout=60, env={**os.environ, "QORVEX_TEST_HOME": home})
    assert run.returncode == 0, run.stderr
    outcomes = json.loads(run.stdout.strip().splitlines()[-1])
    # A module's thread: the library's error; the worker of a long call: MemoryError, as an allocation there is.
    for name, error_class in (("sweep", "CoreError"), ("compile_cadl", "MemoryError")):
        outcome = outcomes[name]
        assert outcome["class"] == error_class, outcomes
        assert outcome["text"].startswith("Could not start the thread of "), outcomes
        assert "Resource temporarily unavailable" in outcome["text"], outcomes
        assert "limit of memory or of threads" in outcome["text"], outcomes


# ---------------------------------------------------------------- inputs quoted whole

BIG = "q" * MB
NEAR_LIMIT_PATH = f"/{DEV}/" + "q" * 60000  # within the protocol's 65535 bytes
LIST_TEXT = "q" * 60000


def sweep_with_device(daq):
    module = daq.sweep()
    module.set("device", DEV)
    return module


# id, call, the input's length
QUOTED = [
    ("connect_host", lambda core, daq: core.qxDAQServer(BIG, 8004, 6), MB),
    ("device_serial", lambda core, daq: daq.connectDevice(BIG, "1GbE"), MB),
    # A module keeps at most 64 KiB of a text parameter.
    ("module_device_list", lambda core, daq: daq.sweep().set("device", LIST_TEXT), len(LIST_TEXT)),
    ("module_parameter", lambda core, daq: daq.sweep().set(BIG, 1), MB),
    ("module_get_path", lambda core, daq: sweep_with_device(daq).getInt(BIG), MB),
    ("module_keyword_value", lambda core, daq: daq.scopeModule().set("mode", BIG), MB),
    ("integer_parameter_given_4_mib_of_text", lambda core, daq: daq.scopeModule().set("mode", "q" * (4 * MB)),
     4 * MB),
    ("compile_device_type", lambda core, daq: core.compile_cadl("var a;\n", BIG), MB),
    ("compile_keyword", lambda core, daq: core.compile_cadl("var a;\n", "VarnLI", **{BIG: 1}), MB),
    ("get_of_missing_node", lambda core, daq: daq.getDouble(NEAR_LIMIT_PATH), len(NEAR_LIMIT_PATH)),
    ("set_of_missing_node", lambda core, daq: daq.setInt(NEAR_LIMIT_PATH, 1), len(NEAR_LIMIT_PATH)),
    ("subscribe_of_missing_node", lambda core, daq: daq.subscribe(NEAR_LIMIT_PATH), len(NEAR_LIMIT_PATH)),
    ("get_of_no_node", lambda core, daq: daq.get(NEAR_LIMIT_PATH), len(NEAR_LIMIT_PATH)),
]


def check_quoted(text, length):
    """Short, the input cut to its head, then its length."""
    assert len(text) < SHORT, text[:300]
    assert "q" * (HEAD + 1) not in text, text
    assert re.search("q{%d}\\.\\.\\.'? \\(%d bytes\\)" % (HEAD - 20, length), text), text


@pytest.mark.parametrize("call, length", [row[1:] for row in QUOTED], ids=[row[0] for row in QUOTED])
def test_message_quotes_a_long_input_by_its_head_and_length(core, daq, call, length):
    with pytest.raises(Exception) as raised:
        call(core, daq)
    check_quoted(str(raised.value), length)


# ---------------------------------------------------------------- the C library's texts

@pytest.fixture(scope="module")
def capi():
    lib = load_capi()
    handle = ctypes.c_ulonglong
    text = ctypes.c_char_p
    lib.qxAPIGetValueD.argtypes = [ctypes.c_void_p, text, ctypes.POINTER(ctypes.c_double)]
    lib.qxAPIConnectDevice.argtypes = [ctypes.c_void_p, text, text, text]
    lib.qxAPIModCreate.argtypes = [ctypes.c_void_p, ctypes.POINTER(handle), text]
    lib.qxAPIModClear.argtypes = [ctypes.c_void_p, handle]
    lib.qxAPIModSetString.argtypes = [ctypes.c_void_p, handle, text, text]
    lib.qxAPIModSetDoubleData.argtypes = [ctypes.c_void_p, handle, text, ctypes.c_double]
    return lib


@pytest.fixture
def c_session(capi):
    opened = []

    def connect(port):
        conn = ctypes.c_void_p()
        assert capi.qxAPIInit(ctypes.byref(conn)) == 0
        opened.append(conn)
        assert capi.qxAPIConnectEx(conn, b"127.0.0.1", port, 6, None) == 0
        return conn

    yield connect
    for conn in opened:
        capi.qxAPIDisconnect(conn)
        capi.qxAPIDestroy(conn)


def last_error(capi, conn, size=1024):
    buffer = ctypes.create_string_buffer(size)
    assert capi.qxAPIGetLastError(conn, buffer, size) == 0, "the text does not fit a 1 KB buffer"
    return buffer.value.decode()


C_BIG = b"q" * MB


def c_module(capi, conn, name=b"sweep"):
    handle = ctypes.c_ulonglong()
    assert capi.qxAPIModCreate(conn, ctypes.byref(handle), name) == 0
    return handle


# id, call (lib, conn), the input's length
C_QUOTED = [
    ("module_name", lambda lib, conn: lib.qxAPIModCreate(conn, ctypes.byref(ctypes.c_ulonglong()), C_BIG), MB),
    ("device_serial", lambda lib, conn: lib.qxAPIConnectDevice(conn, C_BIG, b"1GbE", None), MB),
    ("module_device_list", lambda lib, conn: lib.qxAPIModSetString(conn, c_module(lib, conn), b"device",
                                                                   LIST_TEXT.encode()), len(LIST_TEXT)),
    ("module_parameter", lambda lib, conn: lib.qxAPIModSetDoubleData(conn, c_module(lib, conn), C_BIG, 1.0), MB),
    ("get_of_missing_node", lambda lib, conn: lib.qxAPIGetValueD(conn, NEAR_LIMIT_PATH.encode(),
                                                                 ctypes.byref(ctypes.c_double())),
     len(NEAR_LIMIT_PATH)),
]


@pytest.mark.parametrize("call, length", [row[1:] for row in C_QUOTED], ids=[row[0] for row in C_QUOTED])
def test_c_last_error_quotes_a_long_input_by_its_head_and_length(capi, c_session, server, call, length):
    conn = c_session(server.port)
    assert call(capi, conn) != 0
    check_quoted(last_error(capi, conn), length)


def test_c_module_of_a_closed_connection_says_so(capi, c_session, server):
    conn = c_session(server.port)
    module = c_module(capi, conn)
    assert capi.qxAPIDisconnect(conn) == 0
    assert capi.qxAPIConnectEx(conn, b"127.0.0.1", server.port, 6, None) == 0
    assert capi.qxAPIModSetString(conn, module, b"device", DEV.encode()) != 0
    text = last_error(capi, conn)
    assert text.startswith("Illegal module handle encountered in attempt to set parameter 'device'.") and \
        REPLACED in text, text


def test_c_poll_past_the_receive_limit_names_its_size(capi, c_session, peer):
    conn = c_session(peer("longpath").port)
    assert capi.qxAPISubscribe(conn, PATH.encode()) == 0
    event = capi.qxAPIAllocateEventEx()
    try:
        result = 0
        for _ in range(50):
            result = capi.qxAPIPollDataEx(conn, event, 100)
            if result != 0:
                break
    finally:
        capi.qxAPIDeallocateEventEx(event)
    assert result == 0x8010
    assert "its path is 256 bytes, more than the 255 bytes a poll event holds" in last_error(capi, conn)
