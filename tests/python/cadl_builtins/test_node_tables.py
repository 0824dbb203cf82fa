"""The node register tables against their address formulas, written out
here independently of the compiler's table data: every key, address, type
and direct address of the six device types must agree."""
import os
import subprocess

import pytest

if not os.environ.get("QORVEX_NODE_TABLES_DUMP"):
    # Run by its own ctest entry (cadl_builtins_oracle_tests), which names the program.
    pytest.skip("QORVEX_NODE_TABLES_DUMP names the table dump program (set by ctest)", allow_module_level=True)

INT, LONG, FLOAT, DOUBLE, FREQ, PHASE = range(6)


def entries(prefix, offsets, base, direct=None):
    """offsets: leaf -> offset or (offset, type) or (offset, type, direct address)."""
    out = {}
    for leaf, desc in offsets.items():
        if not isinstance(desc, tuple):
            desc = (desc,)
        off = desc[0]
        typ = desc[1] if len(desc) > 1 else INT
        if len(desc) > 2:
            d = (1, desc[2])
        elif direct is not None:
            d = (1, direct + off)
        else:
            d = (0, 0)
        out[prefix + leaf] = (base + off, typ) + d
    return out


def varnli():
    t = {}
    for n in range(8):
        t.update(entries(f"demods/{n}/", {
            "adcselect": 0, "order": 4, "rate": (12, FLOAT), "oscselect": (16, INT, 805306432 + 4 * n),
            "harmonic": 20, "phaseshift": (24, INT, 805306508 + 64 * n), "sinc": 28, "bypass": 32,
            "timeconstant": (36, FLOAT), "enable": 40}, 5376 + 128 * n))
        t[f"oscs/{n}/freq"] = (5120 + 8 * n, FREQ, 1, 8 * n)
    t.update(entries("scopes/0/", {
        "enable": 0, "time": 4, "trigenable": 8, "trigrising": 12, "trigfalling": 16, "triglevel": (20, FLOAT),
        "length": 24, "trigholdoff": (28, FLOAT), "trigchannel": 36, "segments/count": 56, "channel": 60,
        "single": 64, "trighysteresis/absolute": (80, FLOAT), "cont": 84, "trighysteresis/relative": (92, FLOAT),
        "trighysteresis/mode": 96, "trigforce": 100, "segments/counts/enable": 108, "trigstate": 120,
        "triggate/enable": 128, "triggate/inputselect": 132, "trigreference": (136, FLOAT),
        "trigdelay": (140, FLOAT), "trigholdofftriggerenable": 144, "trigholdofftrigger": 148}, 6656))
    for m in range(2):
        c = f"scopes/0/channels/{m}/"
        t[c + "inputselect"] = (6696 + 8 * m, INT, 0, 0)
        t[c + "bwlimit"] = (6700 + 8 * m, INT, 0, 0)
        t[c + "limitlower"] = (6816 + 12 * m, FLOAT, 0, 0)
        t[c + "limitupper"] = (6820 + 12 * m, FLOAT, 0, 0)
    t.update(entries("scopes/0/stream/", {"enables/0": 0, "enables/1": 4, "rate": 8}, 60416))
    for n in range(2):
        t.update(entries(f"sigins/{n}/", {"ac": 0, "imp50": 4, "bw": 28, "on": 32, "range": 36, "diff": 56,
                                          "autorange": 60, "scaling": (64, FLOAT)}, 7428 + 128 * n))
        t.update(entries(f"sigouts/{n}/", {"on": 0, "range": (4, FLOAT), "imp50": 20, "autorange": 32,
                                           "offset": (48, FLOAT)}, 7680 + 64 * n))
        for m in range(8):
            t[f"sigouts/{n}/enables/{m}"] = (8192 + 64 * n + 8 * m, INT, 0, 0)
            t[f"sigouts/{n}/amplitudes/{m}"] = (8196 + 64 * n + 8 * m, FLOAT, 0, 0)
        t.update(entries(f"mods/{n}/", {
            "enable": 0, "output": 4, "mode": 8, "freqdevenable": 20, "freqdev": (24, FLOAT), "index": (28, FLOAT),
            "sampleenable": 32, "operation": 36, "rate": (40, FLOAT), "trigger": 44, "carrier/inputselect": 48,
            "carrier/order": 60, "carrier/timeconstant": (72, FLOAT), "carrier/oscselect": 84,
            "carrier/harmonic": 96, "carrier/phaseshift": (108, FLOAT), "carrier_enable": 120,
            "carrier_gain": (132, FLOAT), "sideband0_gain": (136, FLOAT), "sideband1_gain": (140, FLOAT)},
            8704 + 256 * n))
        for m in range(2):
            t.update(entries(f"mods/{n}/sidebands/{m}/", {
                "mode": 0, "inputselect": 40, "order": 52, "timeconstant": (64, FLOAT), "oscselect": 76,
                "harmonic": 88, "phaseshift": (100, FLOAT), "enable": 112}, 8716 + 256 * n + 4 * m))
        t.update(entries(f"boxcars/{n}/", {
            "enable": 0, "periods": 4, "windowstart": (8, FLOAT), "insel": 24, "oscsel": 28,
            "limitrate": (44, FLOAT), "baseline/enable": 48, "baseline/windowstart": (52, FLOAT),
            "windowsize": (60, FLOAT)}, 16896 + 128 * n))
        pwa = {"enable": 0, "single": 4, "oscselect": 8, "insel": 12, "mode": 16, "harmonic": 20,
               "shift": (24, FLOAT), "termination": 28, "samplecount": (32, LONG), "holdoff": (40, FLOAT)}
        t.update(entries(f"outputpwas/{n}/", dict(pwa, progress=(44, FLOAT), status=48), 17152 + 128 * n))
        t.update(entries(f"inputpwas/{n}/", pwa, 17408 + 128 * n))
    for n in range(4):
        t.update(entries(f"pids/{n}/", {
            "enable": 0, "demod/adcselect": 4, "demod/order": 8, "demod/timeconstant": (12, FLOAT),
            "setpoint": (16, FLOAT), "dlimittimeconstant": (20, FLOAT), "limitupper": (24, FLOAT),
            "limitlower": (28, FLOAT), "p": (32, FLOAT), "i": (36, FLOAT), "d": (40, FLOAT), "demod/harmonic": 44,
            "outputchannel": 52, "output": 56, "phaseunwrap": 72, "stream/rate": (92, FLOAT), "rate": (100, FLOAT),
            "mode": 104, "inputsource": 108, "inputchannel": 112, "center": (116, DOUBLE), "pll/automode": 148},
            18432 + 256 * n))
    t.update(entries("awgs/0/", {"enable": 0, "single": 4, "time": 8}, 20480))
    for m in range(16):
        t[f"awgs/0/userregs/{m}"] = (20576 + 4 * m, INT, 0, 0)
    for m in range(2):
        t.update(entries(f"awgs/0/triggers/{m}/", {
            "level": (0, FLOAT), "hysteresis/absolute": (4, FLOAT), "hysteresis/relative": (8, FLOAT),
            "hysteresis/mode": 12, "rising": 16, "falling": 20, "channel": 24, "force": 28, "state": 32,
            "gate/enable": 36, "gate/inputselect": 40}, 20992 + 64 * m))
        t.update(entries(f"awgs/0/auxtriggers/{m}/", {"channel": 0, "rising": 4, "falling": 8, "state": 12},
                         21248 + 16 * m))
        t.update(entries(f"awgs/0/outputs/{m}/", {"amplitude": (0, FLOAT), "mode": 4}, 21760 + 64 * m))
    for n in range(4):
        t.update(entries(f"auxouts/{n}/", {"preoffset": (0, DOUBLE), "offset": (8, FLOAT), "scale": (16, FLOAT),
                                           "limitlower": (32, FLOAT), "limitupper": (36, FLOAT),
                                           "outputselect": 52, "demodselect": 56}, 55040 + 64 * n))
        t.update(entries(f"triggers/in/{n}/", {"imp50": 0, "level": 4, "dcc_fedge": 16}, 55552 + 32 * n))
        t.update(entries(f"triggers/out/{n}/", {"srcsel": 0, "dir": 4, "static_value": 8, "hold": 16,
                                                "delay": (20, FLOAT)}, 55808 + 32 * n))
    ops = {"demodselect": 0, "value": 4, "coeff": 8, "scale": (12, FLOAT)}
    for n in range(2):
        t.update(entries(f"aucarts/{n}/", {"mode": 0, "enable": 4, "rate": (8, FLOAT)}, 59392 + 64 * n))
        t.update(entries(f"aupolars/{n}/", {"mode": 0, "enable": 4, "rate": (8, FLOAT), "reserved1": 12,
                                            "flags": 52}, 59904 + 64 * n))
        for m in range(2):
            t.update(entries(f"aucarts/{n}/ops/{m}/", ops, 59408 + 64 * n + 16 * m))
            t.update(entries(f"aupolars/{n}/ops/{m}/", ops, 59920 + 64 * n + 16 * m))
    t["__setDIO/dios/0/output"] = (7180, INT, 0, 0)
    return t


def varnqa():
    li = varnli()
    keep = {"scopes", "sigins", "sigouts", "awgs", "auxouts", "triggers"}
    t = {k: v for k, v in li.items() if k.split("/")[0] in keep}
    t["oscs/0/freq"] = li["oscs/0/freq"]
    t["qas/0/integration/length"] = (26428, INT, 1, 52)
    return t


def corvan():
    t = {}
    for n in range(8):
        for m in range(2):
            t[f"sines/{n}/enables/{m}"] = (5376 + 64 * n + 4 * m, INT, 0, 0)
            t[f"sines/{n}/amplitudes/{m}"] = (5384 + 64 * n + 4 * m, FLOAT, 0, 0)
        t.update(entries(f"sines/{n}/", {"oscselect": 0, "phaseshift": (4, PHASE), "harmonic": 8},
                         5392 + 64 * n, direct=156 + 12 * (n % 2)))
        t.update(entries(f"sigouts/{n}/", {"on": 0, "range": (4, FLOAT), "direct": 28, "offset": (48, FLOAT),
                                           "filter": 56, "delay": (76, FLOAT)}, 6912 + 128 * n))
    for n in range(16):
        t[f"oscs/{n}/freq"] = (5128 + 16 * n, FREQ, 1, 8 * n)
    t["oscs/phasereset"] = (56492, INT, 1, 136)
    for n in range(4):
        t.update(entries(f"awgs/{n}/", {"enable": 0, "single": 4, "time": 8}, 20480 + 512 * n))
        for m in range(16):
            t[f"awgs/{n}/userregs/{m}"] = (20576 + 512 * n + 4 * m, INT, 0, 0)
        mod = {}
        for i, base in ((0, 0), (1, 64)):
            mod.update({f"gain({i})": (base, FLOAT), f"modulation_mode({i})": base + 8, f"hold({i})": base + 12,
                        f"gain_0({i})": (base + 20, FLOAT), f"gain_1({i})": (base + 28, FLOAT)})
        t.update(entries(f"modulation/{n}/", mod, 27648 + 128 * n))
        for m in range(2):
            for k in range(4):
                t.update(entries(f"awgs/{n}/outputs/{m}/modulation/carriers/{k}/",
                                 {"oscselect": 0, "phaseshift": (4, FLOAT), "harmonic": 8},
                                 274432 + 256 * n + 128 * m + 32 * k))
    t["__setDIO/dios/0/output"] = (6668, INT, 0, 0)
    return t


def brisksg():
    t = {}
    for n in range(8):
        t[f"sgchannels/{n}/sines/0/phaseshift"] = (589852 + 64 * n, PHASE, 0, 0)
        for m in range(8):
            t[f"sgchannels/{n}/oscs/{m}/freq"] = (594944 + 128 * n + 16 * m, FREQ, 0, 0)
    return t


def briskqa():
    return {f"qachannels/{n}/oscs/0/freq": (538112 + 32 * n, FREQ, 0, 0) for n in range(4)}


CASES = [(1, varnli, 566), (2, corvan, 334), (4, varnqa, 209), (8, briskqa, 4), (16, brisksg, 72),
         (32, brisksg, 72)]


def dump(device):
    tool = os.environ["QORVEX_NODE_TABLES_DUMP"]
    out = subprocess.run([tool, str(device)], check=True, capture_output=True, text=True, timeout=60).stdout
    table = {}
    for line in out.splitlines():
        key, address, typ, direct, direct_address = line.split(" ")
        table[key] = (int(address), int(typ), int(direct), int(direct_address))
    return table


@pytest.mark.parametrize("device,expected,size", CASES, ids=[str(c[0]) for c in CASES])
def test_table_matches_formulas(device, expected, size):
    want = expected()
    assert len(want) == size
    got = dump(device)
    assert sorted(got) == sorted(want), set(got) ^ set(want)
    for key in want:
        assert got[key] == want[key], key
    # The compiler's table is ordered byte-wise by key.
    assert list(got) == sorted(got, key=lambda k: k.encode())
