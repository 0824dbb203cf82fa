"""The deviceSettings module end to end: save, read and load through the
Python face, the written file checked with xml.etree."""
import math
import time
import xml.etree.ElementTree as ET

import pytest

from conftest import DEV, wait_until
from non_regular_files import NO_FILE, NON_REGULAR, make_non_regular

WAIT_S = 30.0


def run(module, command, device=DEV, limit=WAIT_S):
    module.set("device", device)
    module.set("command", command)
    module.execute()
    wait_until(module.finished, limit, what=f"the command {command!r} to finish")
    return module.getString("errortext")


@pytest.fixture
def settings(daq, tmp_path):
    module = daq.deviceSettings()
    module.set("path", str(tmp_path))
    module.set("filename", "settings")
    module.set("throwonerror", 2)
    yield module, tmp_path / "settings.xml"
    module.clear()


def test_saved_file_is_the_documented_document(daq, settings):
    module, file = settings
    daq.setDouble(f"/{DEV}/demods/0/rate", 1674.107)
    daq.sync()
    rate = daq.getDouble(f"/{DEV}/demods/0/rate")
    assert run(module, "save") == ""
    text = file.read_text()
    assert text.startswith('<?xml version="1.0" encoding="utf-8"?>')
    root = ET.fromstring(text.encode())
    assert root.tag == "settings" and root.get("format") == "6"
    assert [c.tag for c in root] == ["head", "deviceSettings"]
    head = root.find("head")
    assert [c.tag for c in head] == ["version", "revision", "modified"]
    assert head.find("version").text == "23.2" and head.find("revision").text == "41338"
    assert abs(int(head.find("modified").text) - time.time()) < 3600
    entry = root.find("deviceSettings")
    assert entry.get("deviceType") == "VarnLI" and entry.get("deviceSerial") == DEV
    assert [c.tag for c in entry] == ["options", "nodes"]
    assert sorted(o.text for o in entry.find("options")) == ["BOX", "MF", "PID"]
    assert float(entry.find("nodes/demods/ch0/rate").text) == rate
    complex_element = entry.find("nodes/system/sim/complex")
    assert complex_element.get("complextype") == "double"
    assert [c.tag for c in complex_element] == ["real", "imag"]
    assert entry.find("nodes/simvectors/asciiz").get("vectortype") == "6"


def test_save_read_change_load(daq, settings):
    module, _ = settings
    path = f"/{DEV}/oscs/1/freq"
    daq.setDouble(path, 23456.125)
    daq.sync()
    assert run(module, "save") == ""
    result = module.read(flat=True)
    assert path in result
    assert path not in module.read(flat=True)
    daq.setDouble(path, 1000.0)
    daq.sync()
    assert run(module, "load") == ""
    assert daq.getDouble(path) == 23456.125


def test_bad_file_leaves_device_and_file_alone(daq, settings):
    module, file = settings
    path = f"/{DEV}/oscs/1/freq"
    daq.setDouble(path, 3000.5)
    daq.sync()
    file.write_text("<settings><deviceSettings")
    reason = f"Unable to read settings file {file}: it is not valid XML: "
    assert run(module, "load").startswith("Error during loading of settings. " + reason)
    assert run(module, "save").startswith("Error during saving of settings. " + reason)
    assert file.read_text() == "<settings><deviceSettings"
    assert daq.getDouble(path) == 3000.5
    assert not math.isnan(daq.getDouble(path))


@pytest.mark.parametrize("name, cause", [
    ("", "it would give the hidden file '.xml'"),
    (".", "it would give the hidden file '..xml'"),
    ("..", "it would give the hidden file '...xml'"),
    ("n" * 252, "more than the 255 bytes a file name may have"),
], ids=["empty", "dot", "dotdot", "256_bytes"])
def test_a_name_that_makes_another_file_is_refused_with_the_reason(daq, settings, name, cause):
    module, _ = settings
    folder = settings[1].parent
    module.set("filename", name)
    for command in ("save", "load"):
        text = run(module, command)
        assert cause in text, text
        assert "boost" not in text and "system:" not in text, text
    assert sorted(p.name for p in folder.iterdir()) == []


@pytest.mark.parametrize("kind, what", NON_REGULAR, ids=[k for k, _ in NON_REGULAR])
def test_a_settings_file_that_is_no_regular_file_is_refused_at_once(daq, settings, kind, what):
    module, file = settings
    what = f"it is {what}, not a regular file" if what else NO_FILE[kind]
    held = make_non_regular(kind, file)
    try:
        for command in ("load", "save"):
            # A FIFO once held the module until clear() gave up on it.
            text = run(module, command, limit=10.0)
            if kind in NO_FILE:
                # The name leads to no file: the module's own words or the system's, with the name.
                assert str(file) in text and (what in text or "does not exist" in text), text
            else:
                assert f"Unable to read settings file {file}: {what}" in text, text
    finally:
        if held is not None:
            held.close()


@pytest.mark.parametrize("length", [248, 251, 252, 255])
def test_a_name_up_to_255_bytes_is_saved_with_nothing_beside(daq, settings, length):
    module, _ = settings
    folder = settings[1].parent
    name = "n" * (length - len(".xml"))
    module.set("filename", name)
    assert run(module, "save") == ""
    assert run(module, "load") == ""
    assert sorted(p.name for p in folder.iterdir()) == [name + ".xml"]
