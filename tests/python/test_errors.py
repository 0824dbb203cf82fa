"""The errors submodule: classes, bases, and translation of server failures."""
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
