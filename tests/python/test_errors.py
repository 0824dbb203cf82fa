"""The errors submodule: classes, bases, and translation of server failures."""
import os
import socket
import subprocess
import sys

import pytest

from conftest import DEV


def test_class_hierarchy(core):
    e = core.errors
    assert e.CoreError.__mro__ == (e.CoreError, RuntimeError, Exception, BaseException, object)
    assert issubclass(e.TimeoutError, TimeoutError) and issubclass(e.TimeoutError, e.CoreError)
    assert issubclass(e.ConnectionError, ConnectionError) and issubclass(e.ConnectionError, e.CoreError)
    assert issubclass(e.SampleLossError, EOFError) and issubclass(e.SampleLossError, e.CoreError)
    for name in ["ReadOnlyError", "WriteOnlyError", "NotFoundError", "DeviceInUseError", "DeviceNotFoundError",
                 "InvalidArgumentError", "InvalidKeywordError", "DeviceInterfaceError"]:
        assert getattr(e, name).__bases__ == (e.CoreError,)
        assert getattr(e, name).__module__ == "qorvex.core.errors"


@pytest.mark.parametrize("args, text, code", [((), "", None), (("only",), "only", None), (("msg", 7), "msg", 7)])
def test_user_made_instances(core, args, text, code):
    err = core.errors.CoreError(*args)
    assert str(err) == text
    assert err.code == code


def test_not_found_is_translated(daq, core):
    with pytest.raises(core.errors.NotFoundError) as info:
        daq.getDouble(f"/{DEV}/does/not/exist")
    assert info.value.code == 0x4003
    assert info.value.args == (str(info.value), 0x4003)
    assert "Path" in str(info.value)


@pytest.mark.parametrize("path, character", [(f"/{DEV}/fréq", "é"), (f"/{DEV}/demods/0/€", "€")])
def test_non_ascii_path_is_named_in_readable_text(daq, core, path, character):
    with pytest.raises(core.errors.CoreError) as info:
        daq.getDouble(path)
    assert str(info.value) == f"Path: '{path}' is an illegal node path. '{character}' is disallowed."


def test_read_only_node(daq, core):
    with pytest.raises(core.errors.ReadOnlyError) as info:
        daq.setDouble(f"/{DEV}/system/sim/readonly", 1.0)
    assert info.value.code == 0x8013


def test_connection_refused(core, server):
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        free_port = s.getsockname()[1]
    with pytest.raises(core.errors.CoreError):
        core.qxDAQServer("127.0.0.1", free_port, 6)


PEER_WAIT_S = 20.0


class _Peer:
    """The server's part in a failing connection: "silent" listens and never
    accepts, "closed" has nothing listening on its port, "closes" is the
    binmsg peer of binmsg_closing_peer.py in a process of its own."""

    def __init__(self, part):
        self.sock = None
        self.process = None
        if part == "closes":
            script = os.path.join(os.path.dirname(__file__), "binmsg_closing_peer.py")
            self.process = subprocess.Popen([sys.executable, script], stdout=subprocess.PIPE, text=True)
            self.port = int(self.process.stdout.readline())
            return
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        if part == "closed":
            self.sock.close()
        else:
            self.sock.listen(1)

    def close(self):
        if self.sock:
            self.sock.close()
        if self.process:
            try:
                self.process.wait(timeout=PEER_WAIT_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=PEER_WAIT_S)


# A connect that times out, a refused connect and a connection that the
# server ends: each reaches the script as the error class it can catch.
@pytest.mark.parametrize("part, error, code, says", [
    ("silent", "TimeoutError", 0x800D, "No hello from the data server"),
    ("closed", "ConnectionError", 0x800C, "Could not connect"),
    ("closes", "ConnectionError", 0x800C, "lost: the server closed it"),
], ids=["connect-time-out", "refused", "lost"])
def test_connection_failures_have_their_classes(core, part, error, code, says):
    peer = _Peer(part)
    try:
        with pytest.raises(getattr(core.errors, error)) as info:
            daq = core.qxDAQServer("127.0.0.1", peer.port, 6)
            daq.getDouble("/dev1/a")
    finally:
        peer.close()
    assert info.value.code == code
    assert says in str(info.value)
    assert "boost::" not in str(info.value) and "waitAsync" not in str(info.value)


SIM_STRING = f"/{DEV}/system/sim/string"
TEXT_SETTERS = {
    "setString": lambda daq, value: daq.setString(SIM_STRING, value),
    "syncSetString": lambda daq, value: daq.syncSetString(SIM_STRING, value),
    "asyncSetString": lambda daq, value: daq.asyncSetString(SIM_STRING, value),
    "set": lambda daq, value: daq.set(SIM_STRING, value),
    "set-list": lambda daq, value: daq.set([(SIM_STRING, value)]),
}


@pytest.mark.parametrize("setter, value, says", [
    *[(name, "\ud800", r"'value' holds the lone surrogate '\\ud800' at position 0") for name in TEXT_SETTERS],
    *[(name, "ok\udfff", r"'value' holds the lone surrogate '\\udfff' at position 2") for name in TEXT_SETTERS],
    *[(name, 5, "A string node takes a str or bytes value, not int.")
      for name in ["setString", "syncSetString", "asyncSetString"]],
])
def test_text_value_that_stands_for_no_bytes_is_an_invalid_argument(daq, core, setter, value, says):
    daq.setString(SIM_STRING, "before")
    with pytest.raises(core.errors.InvalidArgumentError, match=says) as info:
        TEXT_SETTERS[setter](daq, value)
    assert info.value.code == 0x801F
    daq.sync()
    assert daq.getString(SIM_STRING) == "before"
