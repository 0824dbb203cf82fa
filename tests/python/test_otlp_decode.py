"""The tests' OTLP decoder gives back every id and text exactly, whatever
its bytes look like."""
import random

import pytest

import otlp_decode as otlp


def varint(n):
    out = bytearray()
    while True:
        out.append(n & 0x7F | (0x80 if n > 0x7F else 0))
        n >>= 7
        if not n:
            return bytes(out)


def field(number, body):
    return varint(number << 3 | 2) + varint(len(body)) + body


def request(trace_id, span_id, name):
    span = field(1, trace_id) + field(2, span_id) + field(5, name)
    return field(1, field(2, field(2, span)))


rng = random.Random(20261217)
# Ids that parse as a message of their own: a non-minimal varint (shorter
# when written again), a group, a nested length-delimited field, fixed fields.
shaped_ids = [
    bytes([0x08, 0x80, 0x80, 0x00]) + b"\x10\x01" * 6,
    b"\x0b\x08\x01\x0c" + b"\x10\x01" * 6,
    b"\x0a\x0e" + bytes(range(14)),
    b"\x09" + bytes(8) + b"\x15" + bytes(4) + b"\x18\x01",
]
random_ids = [bytes(rng.randrange(256) for _ in range(16)) for _ in range(200)]


@pytest.mark.parametrize("trace_id", shaped_ids + random_ids, ids=lambda b: b.hex())
def test_ids_and_names_come_back_exactly(trace_id):
    span_id = trace_id[:8]
    [span] = otlp.spans(request(trace_id, span_id, trace_id[::-1]))
    assert span["trace_id"].bytes() == trace_id
    assert span["span_id"].bytes() == span_id
    assert span["name"] == otlp.token(trace_id[::-1])
