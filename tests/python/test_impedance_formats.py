"""The impedance calibration formats as the library writes them, read back
with Python's own readers: every field of the binary image with struct, the
JSON text with json."""
import json
import math
import os
import struct
import subprocess

import pytest

CLI_TIMEOUT_S = 60


def _cli():
    program = os.environ.get("QORVEX_IMPEDANCE_CALIB_CLI")
    if not program or not os.path.exists(program):
        pytest.fail("QORVEX_IMPEDANCE_CALIB_CLI must name the calibration format program (set by ctest)")
    return program


def convert(tmp_path, document, device="dev3100"):
    """The library's JSON text and image of a document; (None, message) when refused."""
    source = tmp_path / "in.json"
    source.write_text(document if isinstance(document, str) else json.dumps(document))
    out_json, out_bin = tmp_path / "out.json", tmp_path / "out.bin"
    run = subprocess.run([_cli(), str(source), device, str(out_json), str(out_bin)],
                         capture_output=True, text=True, timeout=CLI_TIMEOUT_S)
    if run.returncode != 0:
        return None, run.stderr.strip()
    return out_json.read_text(), out_bin.read_bytes()


def trace(points=3, **condition):
    freq = [1000.0 * (i + 1) for i in range(points)]
    cond = {"VOLTAGERANGES": [3.0], "CURRENTRANGES": [0.01], "SHORTRL": [0, 1e-9], "OPENRC": [1e18, 0],
            "LOADRC": [1000, 0], "SHORT2TRL": [0, 0], "OPEN2TRC": [1e18, 0], "LOAD2TRC": [1000, 0],
            "FLAGS": 64, "VOLTAGECHANNEL": 0, "CURRENTCHANNEL": 0, "OUTPUTCHANNEL": 0,
            "EXTVOLTAGEGAIN": 1, "EXTCURRENTGAIN": 100, "VOLTAGEOFFSET": 0.25, "CURRENTOFFSET": -0.5}
    cond.update(condition)
    return {"CONDITION": cond,
            "TRACE": {"FREQUENCY": freq,
                      "SHORT": [[0.5 + i, 0.01 * i] for i in range(points)],
                      "OPEN": [[1e9, -1e6 * (i + 1)] for i in range(points)],
                      "LOAD": [[1000 + i, -i] for i in range(points)],
                      "COMMONMODE": [[1e-3, 2e-3]] * points}}


def document(traces, **header):
    h = {"MODE": "SOL", "VERSION": 2, "TIME": "2026/12/14 15:00:00", "DEVICE": "dev3100", "COMMENT": "c",
         "PREAMP": "", "LASTINTERNALCALIB": "", "START": 1000, "STOP": 3000, "POINTS": 3,
         "COMPDELAY": [1.5e-9, 2.5e-9],
         "FREQLIMIT4T": [[0.01, 1e7], [0.001, 1e6], [1e-5, 1000]] + [[0, 0]] * 5,
         "FREQLIMIT2T": [[0.01, 1e7], [0.001, 1e6], [1e-4, 5e4], [1e-5, 1000]] + [[0, 0]] * 4,
         "CURRENTINPUT": "CURRENTINPUT1", "VOLTAGEINPUT": "VOLTAGEINPUT1"}
    h.update(header)
    return {"HEADER": h, "TRACES": traces}


def decode_image(b):
    """The image field by field, at the offsets of its layout."""
    u32 = lambda at: struct.unpack_from("<I", b, at)[0]
    f64 = lambda at: struct.unpack_from("<d", b, at)[0]
    pair = lambda at: complex(*struct.unpack_from("<dd", b, at))
    text = lambda at, width: b[at:at + width]
    img = {"total": u32(0), "version": u32(4), "first_minus_8": u32(8), "mode": u32(12), "count": u32(16),
           "version2": u32(20), "device": text(24, 8), "preamp": text(32, 8), "time": text(40, 32),
           "comment": text(72, 32), "last": text(104, 32), "start": f64(136), "stop": f64(144),
           "points": struct.unpack_from("<q", b, 152)[0], "n": u32(160), "pad164": u32(164)}
    n = img["n"]
    img["delays"] = [f64(168 + 8 * i) for i in range(n)]
    at = 168 + 8 * n
    img["m4"], img["pad_m4"] = u32(at), u32(at + 4)
    img["limits4T"] = [pair(at + 8 + 16 * i) for i in range(img["m4"])]
    at += 8 + 16 * img["m4"]
    img["m2"], img["pad_m2"] = u32(at), u32(at + 4)
    img["limits2T"] = [pair(at + 8 + 16 * i) for i in range(img["m2"])]
    at += 8 + 16 * img["m2"]
    img["header_end"] = at
    img["traces"] = []
    for _ in range(img["count"]):
        t = {"start": at, "end": u32(at), "table": u32(at + 4), "flags": u32(at + 8), "vchannel": u32(at + 12)}
        nv = u32(at + 16)
        t["vranges"] = list(struct.unpack_from(f"<{nv}f", b, at + 20))
        t["cchannel"] = u32(at + 20 + 4 * nv)
        nc = u32(at + 24 + 4 * nv)
        t["cranges"] = list(struct.unpack_from(f"<{nc}f", b, at + 28 + 4 * nv))
        c = at + 28 + 4 * nv + 4 * nc
        t.update(shortRL=pair(c), openRC=pair(c + 16), loadRC=pair(c + 32), ochannel=u32(c + 48),
                 vgain=struct.unpack_from("<f", b, c + 52)[0], cgain=struct.unpack_from("<f", b, c + 56)[0],
                 pad=u32(c + 60), voffset=f64(c + 64), coffset=f64(c + 72), short2T=pair(c + 80),
                 open2T=pair(c + 96), load2T=pair(c + 112), np=u32(c + 128), record=u32(c + 132), c=c)
        t["points"] = [struct.unpack_from("<13d", b, c + 136 + 104 * k) for k in range(t["np"])]
        img["traces"].append(t)
        at = t["end"]
    img["end"] = at
    return img


def test_image_fields_at_their_offsets(tmp_path):
    doc = document([trace(3), trace(2, FLAGS=1, VOLTAGERANGES=[1.0, 0.3], CURRENTRANGES=[])])
    doc["TRACES"][1]["CONDITION"]["CURRENTRANGES"] = [1e-4]
    text, image = convert(tmp_path, doc)
    img = decode_image(image)
    assert img["total"] == len(image) == img["end"]
    assert img["version"] == img["version2"] == 2
    assert img["mode"] == 7 and img["count"] == 2
    assert img["first_minus_8"] == img["header_end"] - 8 == 432 + 8 * 2
    assert img["device"] == b"dev3100\0" and img["comment"] == b"c" + b"\0" * 31
    assert img["time"] == b"2026/12/14 15:00:00" + b"\0" * 13
    assert (img["start"], img["stop"], img["points"]) == (1000, 3000, 3)
    assert img["delays"] == [1.5e-9, 2.5e-9] and img["pad164"] == img["pad_m4"] == img["pad_m2"] == 0
    assert img["m4"] == img["m2"] == 8
    assert img["limits4T"][2] == complex(1e-5, 1000) and img["limits2T"][3] == complex(1e-5, 1000)
    first, second = img["traces"]
    assert first["start"] == img["header_end"]
    assert first["table"] == first["c"] + 128
    assert first["vranges"] == [3.0] and first["cranges"] == [pytest.approx(0.01)]
    assert (first["flags"], first["ochannel"], first["pad"]) == (64, 0, 0)
    assert (first["vgain"], first["cgain"], first["voffset"], first["coffset"]) == (1, 100, 0.25, -0.5)
    assert first["loadRC"] == 1000 and first["openRC"] == 1e18 and first["shortRL"] == 1e-9j
    assert first["np"] == 3 and first["record"] == 104
    f, sr, si, oR, oi, lr, li, cr, ci, s2r, s2i, l2r, l2i = first["points"][2]
    assert (f, sr, si, oR, oi, lr, li, cr, ci) == (3000, 2.5, 0.02, 1e9, -3e6, 1002, -2, 1e-3, 2e-3)
    assert all(math.isnan(v) for v in (s2r, s2i, l2r, l2i))
    assert second["start"] == first["end"] and second["vranges"] == [1.0, pytest.approx(0.3)]
    assert second["end"] == second["c"] + 136 + 104 * 2


def test_block_size_grows_from_164_bytes_and_strings_are_cut(tmp_path):
    doc = document([trace(1)], COMMENT="x" * 40, TIME="t" * 32, COMPDELAY=[])
    text, image = convert(tmp_path, doc)
    img = decode_image(image)
    assert img["comment"] == b"x" * 32 and img["time"] == b"t" * 32
    assert img["header_end"] == 440
    t = img["traces"][0]
    # 164 bytes without ranges and points; one voltage and one current range, one point.
    assert t["end"] - t["start"] == 164 + 4 + 4 + 104


def test_json_text_parses_and_round_trips_escaped_strings(tmp_path):
    comment = 'quote " backslash \\ tab \t newline \n bell \u0007'
    text, image = convert(tmp_path, document([trace(2)], COMMENT=comment, MODE="lll"))
    parsed = json.loads(text)
    assert parsed["HEADER"]["COMMENT"] == comment
    assert parsed["HEADER"]["MODE"] == "LLL"
    assert list(parsed["TRACES"][0]["TRACE"].keys()) == ["FREQUENCY", "LOAD2", "LOAD1", "LOAD0", "COMMONMODE"]
    assert text.startswith('{\n  "HEADER":\n  {\n    "MODE": "LLL",\n')
    again, image_again = convert(tmp_path, text)
    assert again == text and image_again == image


def test_keys_in_any_case_read_like_upper_case(tmp_path):
    upper, image = convert(tmp_path, document([trace(2)]))
    lower_doc = json.loads(json.dumps(document([trace(2)])).lower().replace('"sol"', '"SOL"'))
    lower, lower_image = convert(tmp_path, lower_doc)
    assert lower_image == image


@pytest.mark.parametrize("header,device,message", [
    ({"MODE": "INTERNAL", "DEVICE": "dev9999"}, "dev3100", "Internal calibration cannot be transferred between devices."),
    ({"CURRENTINPUT": "AUXIN7"}, "dev3100", "Invalid input type for current input."),
], ids=["internal_of_another_device", "unknown_current_input"])
def test_refused_documents(tmp_path, header, device, message):
    result, text = convert(tmp_path, document([trace(2)], **header), device)
    assert result is None and text == message


def test_internal_of_the_same_device_is_read(tmp_path):
    text, image = convert(tmp_path, document([trace(2)], MODE="INTERNAL", DEVICE="DEV3100"))
    assert decode_image(image)["mode"] == 16
