"""The AWG upload's image checksum against Python's binascii.crc_hqx(data,
0xFFFF): CRC-16/CCITT-FALSE over random lengths and unaligned starts, and
over whole files read piece by piece as the upload reads them."""
import binascii
import os
import random
import subprocess

import pytest

RUN_TIMEOUT_S = 60.0
PIECE = 512 * 1024  # the upload's read size; lengths around it cross pieces


def _probe():
    program = os.environ.get("QORVEX_CRC16_PROBE")
    if not program or not os.path.exists(program):
        pytest.fail("QORVEX_CRC16_PROBE must name the program (set by ctest)")
    return program


def probe(path, ranges=()):
    run = subprocess.run([_probe(), str(path), *(f"{o}:{n}" for o, n in ranges)], capture_output=True, text=True,
                         timeout=RUN_TIMEOUT_S)
    assert run.returncode == 0, run.stderr
    return [int(line) for line in run.stdout.split()]


def crc_hqx(data):
    return binascii.crc_hqx(data, 0xFFFF)


def test_ranges_of_every_short_length_and_start(tmp_path):
    rng = random.Random(20261214)
    data = rng.randbytes(70000)
    path = tmp_path / "data.bin"
    path.write_bytes(data)
    ranges = [(start, length) for start in range(0, 18) for length in (0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64)]
    ranges += [(rng.randrange(0, 1000), rng.randrange(0, 60000)) for _ in range(200)]
    whole, *parts = probe(path, ranges)
    assert whole == crc_hqx(data)
    assert parts == [crc_hqx(data[o:o + n]) for o, n in ranges]


@pytest.mark.parametrize("size", [1, 3, 4, 17, PIECE - 1, PIECE, PIECE + 1, 2 * PIECE + 7],
                         ids=lambda s: f"size_{s}")
def test_whole_file_read_in_pieces(tmp_path, size):
    data = random.Random(size).randbytes(size)
    path = tmp_path / "image.bin"
    path.write_bytes(data)
    assert probe(path) == [crc_hqx(data)]


def test_empty_file_keeps_the_initial_value(tmp_path):
    path = tmp_path / "empty.bin"
    path.write_bytes(b"")
    assert probe(path, [(0, 0)]) == [0xFFFF, 0xFFFF]
