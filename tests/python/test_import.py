"""Import surface: attributes, classes, submodules and the listing enumeration."""
import re

import pytest

MODULE_CLASSES = ["RecorderModule", "SweeperModule", "ZoomFFTModule", "DeviceSettingsModule", "PidAdvisorModule",
                  "PrecompensationAdvisorModule", "AwgModule", "ImpedanceModule", "MultiDeviceSyncModule",
                  "ScopeModule", "DataAcquisitionModule", "QuantumAnalyzerModule"]
FACTORIES = {"sweep": "SweeperModule", "zoomFFT": "ZoomFFTModule", "record": "RecorderModule",
             "pidAdvisor": "PidAdvisorModule", "precompensationAdvisor": "PrecompensationAdvisorModule",
             "deviceSettings": "DeviceSettingsModule", "awgModule": "AwgModule", "impedanceModule": "ImpedanceModule",
             "multiDeviceSyncModule": "MultiDeviceSyncModule", "scopeModule": "ScopeModule",
             "dataAcquisitionModule": "DataAcquisitionModule", "quantumAnalyzerModule": "QuantumAnalyzerModule"}


def test_attributes(core):
    assert core.__version__ == "23.02.41338"
    assert re.fullmatch(r"[0-9a-f]{40}", core.__commit_hash__)
    assert "Tessra" in core.__doc__
    assert core._tracing.__doc__ == "Tracing module."
    assert core.errors.__doc__ == "qorvex.core exception classes."
    assert core.errors.__name__ == "qorvex.core.errors"


def test_classes_and_bases(core):
    for name in MODULE_CLASSES:
        cls = getattr(core, name)
        assert cls.__bases__ == (core.ModuleBase,)
    with pytest.raises(TypeError):
        core.AwgModule()


def test_factory_methods(core):
    for method, cls in FACTORIES.items():
        doc = getattr(core.qxDAQServer, method).__doc__
        assert f"Create a {cls} object." in doc
    assert not hasattr(core.qxDAQServer, "pllAdvisor")
    assert not hasattr(core.qxDAQServer, "saveEngine")
    assert "DEPRECATED, use record() without arguments." in core.qxDAQServer.record.__doc__


def test_module_class_methods(core):
    assert "execute" not in core.QuantumAnalyzerModule.__dict__
    assert core.QuantumAnalyzerModule.execute.__doc__ == core.ModuleBase.execute.__doc__
    assert "read" not in core.AwgModule.__dict__
    # Registered without read of their own: read is ModuleBase's, found by inheritance.
    for cls in (core.ImpedanceModule, core.MultiDeviceSyncModule):
        assert "read" not in cls.__dict__
        assert cls.read is core.ModuleBase.read
    assert "execute" not in core.PrecompensationAdvisorModule.__dict__
    assert "get" in core.PrecompensationAdvisorModule.__dict__
    assert "Start the recorder." in core.RecorderModule.execute.__doc__
    assert "save(self: qorvex.core.AwgModule, path: str)" in core.AwgModule.save.__doc__
    assert "path: str = '*'" in core.SweeperModule.help.__doc__


def test_server_instances_take_no_new_attributes(core):
    assert core.qxDAQServer.port.__doc__.startswith("The port used for the active connection.")


def test_list_enum(core):
    e = core.qxListEnum
    assert len(e.__members__) == 13
    assert (e.recursive | e.absolute) == 3 and type(e.recursive | e.absolute) is int
    assert e.recursive == 1
    assert e.all == e.none
    assert (e.all == None) is False  # noqa: E711
    assert e.none.name == "all"
    assert str(e.leafsonly) == "qxListEnum.leavesonly"
    assert e(3).name == "???" and "3" in repr(e(3))
    assert e.excludevectors == 0x1000000
    assert not hasattr(__import__("qorvex.core").core, "recursive")


def test_not_built_parts_say_so(core):
    with pytest.raises(core.errors.CoreError, match="'samplerate' is mandatory for Corvan."):
        core.compile_cadl("", "Corvan8")
    with pytest.raises(core.errors.InvalidArgumentError, match="'index'"):
        core.compile_cadl("", "Corvan8", index=-1)
    with pytest.raises(TypeError):
        core.qxDiscovery(1)
