"""Settings saved from every simulated device type load back whole: the
deviceSettings module applies every saved setting (errortext stays empty) and
a setting changed after the save is restored."""
import os
import re
import subprocess

import pytest

from conftest import SimServer
from test_device_settings import run

WAIT_S = 60.0
DEV = "dev7001"


def simulated_types():
    """Every device type the server lists in its help."""
    program = os.environ.get("QORVEX_SIMSERVER")
    if not program:
        return []
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=30, check=True).stdout
    block = help_text.split("Types, with their own options:")[1].split("Default:")[0]
    return re.findall(r"^\s+(\w+)\s", block, re.M)


def test_every_type_is_covered():
    assert len(simulated_types()) >= 14


@pytest.mark.parametrize("device_type", simulated_types())
def test_save_then_load_applies_every_setting(core, tmp_path, device_type):
    server = SimServer("--device", f"{device_type}:{DEV}")
    try:
        daq = core.qxDAQServer("127.0.0.1", server.port, 6)
        module = daq.deviceSettings()
        module.set("path", str(tmp_path))
        module.set("filename", "roundtrip")
        path = f"/{DEV}/oscs/0/freq"
        daq.setDouble(path, 1234.5)
        daq.sync()
        assert run(module, "save", DEV, WAIT_S) == ""
        daq.setDouble(path, 4321.0)
        daq.sync()
        assert run(module, "load", DEV, WAIT_S) == ""
        assert daq.getDouble(path) == 1234.5
        module.clear()
        del daq
    finally:
        server.stop()
