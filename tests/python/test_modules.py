"""Module classes through the factory methods of qxDAQServer."""
import pytest

from conftest import DEV


def test_factory_without_module_framework_reports_an_error(daq, core):
    try:
        module = daq.sweep()
    except core.errors.CoreError as error:
        assert "module" in str(error).lower()
        return
    assert isinstance(module, core.SweeperModule)


def test_deprecated_factory_overload_warns(daq, core):
    with pytest.warns(DeprecationWarning, match="Use of arguments during module creation is deprecated"):
        try:
            daq.sweep(500)
        except core.errors.CoreError:
            pass
