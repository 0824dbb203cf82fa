"""Random names and values come back unchanged through both exporters, and
over OTLP with U+FFFD where their bytes were not UTF-8."""
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import otlp_decode as otlp
from otlp_decode import token
from tracing_support import WAIT_S, collector, parse_text, tracing  # noqa: F401

# The text layout is line based: names without line breaks, keys without ": ".
line_text = st.text(st.characters(blacklist_categories=("Cs",), blacklist_characters="\n\r"), min_size=1,
                    max_size=20)
key_text = line_text.filter(lambda k: ": " not in k and not k.endswith(":"))
values = st.one_of(line_text, st.booleans(), st.integers(-(2 ** 63), 2 ** 63 - 1),
                   st.floats(allow_nan=False, allow_infinity=False))
examples = settings(max_examples=40, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])


def text_of(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        return repr(value) if value != int(value) or abs(value) >= 1e16 else None
    return str(value)


@examples
@given(name=line_text, key=key_text, value=values)
def test_text_round_trip(tracing, name, key, value):
    exporter = tracing.OstreamExporter()
    tracing.configure({}, tracing.BatchSpanProcessor(exporter, 64, 0, 16))
    span = tracing.get_tracer("t").start_span(name, {key: value})
    span.add_event(name)
    span.end()
    tracing.force_flush()
    [seen] = parse_text(exporter.read_traces())
    assert seen["name"] == name and seen["events"][0]["name"] == name
    [(seen_key, seen_value)] = seen["attributes"].items()
    assert seen_key == key
    if isinstance(value, float):
        assert float(seen_value) == value
    else:
        assert seen_value == text_of(value)


raw_bytes = st.binary(min_size=1, max_size=20)


@examples
@given(name=raw_bytes, key=st.one_of(key_text, raw_bytes.filter(lambda b: b"\n" not in b)), value=values)
def test_otlp_round_trip(tracing, collector, name, key, value):
    tracing.configure({}, tracing.BatchSpanProcessor(tracing.GrpcExporter("127.0.0.1", collector.port), 64, 0, 16))
    before = len(collector.requests)
    span = tracing.get_tracer("t").start_span(name)
    span.set_attribute(key, value)
    span.end()
    tracing.force_flush()
    assert collector.wait_until(lambda c: len(c.requests) > before, WAIT_S)
    [seen] = otlp.spans(collector.requests[-1])
    assert seen["name"] == token(name.decode("utf-8", errors="replace"))
    expected_key = key.decode("utf-8", errors="replace") if isinstance(key, bytes) else key
    [(seen_key, seen_value)] = seen["attributes"].items()
    assert seen_key == token(expected_key)
    if isinstance(value, str):
        assert seen_value == token(value)
    else:
        assert seen_value == value and type(seen_value) is type(value)
