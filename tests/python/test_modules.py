"""Module classes through the factory methods of qxDAQServer."""
import gc

import numpy as np
import pytest

from conftest import DEV

FACTORY_CLASSES = [("record", "RecorderModule"), ("scopeModule", "ScopeModule"),
                   ("dataAcquisitionModule", "DataAcquisitionModule"), ("zoomFFT", "ZoomFFTModule")]


@pytest.mark.parametrize("factory, cls", FACTORY_CLASSES)
def test_factories_return_their_class(daq, core, factory, cls):
    module = getattr(daq, factory)()
    assert type(module) is getattr(core, cls)
    progress = module.progress()
    assert progress.shape == (1,) and progress.dtype == np.float64
    assert isinstance(module.finished(), bool)
    assert module.listNodes("*")
    module.clear()


ALL_FACTORIES = [("sweep", "SweeperModule"), ("zoomFFT", "ZoomFFTModule"), ("record", "RecorderModule"),
                 ("pidAdvisor", "PidAdvisorModule"), ("precompensationAdvisor", "PrecompensationAdvisorModule"),
                 ("deviceSettings", "DeviceSettingsModule"), ("awgModule", "AwgModule"),
                 ("impedanceModule", "ImpedanceModule"), ("multiDeviceSyncModule", "MultiDeviceSyncModule"),
                 ("scopeModule", "ScopeModule"), ("dataAcquisitionModule", "DataAcquisitionModule"),
                 ("quantumAnalyzerModule", "QuantumAnalyzerModule")]


@pytest.mark.parametrize("factory, cls", ALL_FACTORIES)
def test_every_factory_gives_its_class_or_says_the_module_is_missing(daq, core, factory, cls):
    try:
        module = getattr(daq, factory)()
    except core.errors.CoreError as error:
        assert "not available" in str(error)
        return
    assert type(module) is getattr(core, cls)
    module.clear()


def test_parameters_single_and_multiple_sets(daq):
    module = daq.record()
    module.set("/buffersize", 2.5)
    assert module.getDouble("/buffersize") == 2.5
    module.set(path="/historylength", value=np.int32(7))
    assert module.getInt("/historylength") == 7
    module.set([("/buffersize", 3.5), ("/historylength", 9)])
    assert module.getDouble("/buffersize") == 3.5 and module.getInt("/historylength") == 9
    module.set(items=[(["/buffer", "size"], 4.5)])
    assert module.getDouble("/buffersize") == 4.5
    assert module.getStringUnicode("/device") == module.getString("/device")
    flat = module.get("/buffersize", True)
    assert list(flat) == ["/buffersize"]
    assert module.get("/buffersize", None) == module.get("/buffersize")
    with pytest.raises(TypeError):
        module.get("/buffersize", "yes")


def test_multi_set_checks_every_pair_first(daq, core):
    module = daq.record()
    module.set("/buffersize", 1.5)
    with pytest.raises(core.errors.CoreError, match="Path and value must form a pair in the list."):
        module.set([("/buffersize", 2.5), ("/historylength", 1, 2)])
    with pytest.raises(TypeError, match="Object of type 'int' is not an instance of 'iterable'"):
        module.set([5])
    assert module.getDouble("/buffersize") == 1.5


def test_listing_errors_name_the_module_text(daq):
    module = daq.record()
    with pytest.raises(TypeError, match="listNodes\\(\\) takes 1 optional positional arguments but"):
        module.listNodes("*", 1, 2)
    with pytest.raises(TypeError, match="got an unexpected flag 'recursive'"):
        module.listNodesJSON("*", recursive=True)


def test_help_defaults_to_every_parameter(daq, capsys):
    module = daq.record()
    module.help()
    assert "buffersize" in capsys.readouterr().out.lower()


def test_clear_twice_then_illegal_handle(daq, core):
    module = daq.record()
    module.clear()
    module.clear()
    with pytest.raises(core.errors.CoreError, match="Illegal handle."):
        module.getInt("/historylength")


def test_module_keeps_its_server_alive(core, server):
    daq = core.qxDAQServer("127.0.0.1", server.port, 6)
    module = daq.record()
    del daq
    gc.collect()
    assert module.progress().shape == (1,)
    module.set("/buffersize", 2.0)
    assert module.getDouble("/buffersize") == 2.0
    del module
    gc.collect()


def test_execute_without_measurement_reports_an_error(daq, core):
    module = daq.record()
    with pytest.raises(core.errors.CoreError):
        module.execute()


def test_methods_of_one_class_refuse_another_class(daq, core):
    recorder = daq.record()
    scope = daq.scopeModule()
    with pytest.raises(TypeError):
        core.RecorderModule.execute(scope)
    assert core.ModuleBase.progress(recorder).shape == (1,)


@pytest.mark.parametrize("args, flags", [((1.0, 500), 1), ((1.0, 500, 3), 3)])
def test_deprecated_record_overload(daq, args, flags):
    with pytest.warns(DeprecationWarning, match="Use of arguments during module creation is deprecated"):
        module = daq.record(*args)
    assert module.getInt("/flags") == flags
    assert module.getDouble("/buffersize") == 1.0


def test_deprecated_factory_overload_warns(daq, core):
    with pytest.warns(DeprecationWarning, match="Use of arguments during module creation is deprecated"):
        module = daq.zoomFFT(500)
    assert type(module) is core.ZoomFFTModule


NON_FINITE = [float("nan"), float("inf"), float("-inf")]


@pytest.mark.parametrize("value", NON_FINITE, ids=["nan", "plus_inf", "minus_inf"])
@pytest.mark.parametrize("factory, path", [("sweep", "start"), ("sweep", "stop"), ("sweep", "samplecount"),
                                           ("sweep", "settling/time"), ("record", "/buffersize")])
def test_module_numbers_must_be_finite(daq, core, factory, path, value):
    module = getattr(daq, factory)()
    if factory == "sweep":
        module.set("device", DEV)
    before = module.getDouble(path)
    with pytest.raises(core.errors.InvalidArgumentError, match="takes finite numbers only"):
        module.set(path, value)
    with pytest.raises(core.errors.InvalidArgumentError):
        module.set([(path, value)])
    assert module.getDouble(path) == before
    module.set(path, 7.0)
    assert module.getDouble(path) == 7.0
    module.clear()
