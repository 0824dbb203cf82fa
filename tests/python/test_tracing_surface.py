"""The `_tracing` submodule as scripts see it: states, classes, overloads,
documentation texts and the errors at the boundary."""
import json
import textwrap

import numpy as np
import pytest

from tracing_support import parse_text, run_script, tracing  # noqa: F401  (fixture)


def configured(t, **kwargs):
    exporter = t.OstreamExporter()
    t.configure({}, t.BatchSpanProcessor(exporter, 64, 10, 16), **kwargs)
    return exporter


def exported(t, exporter):
    t.force_flush()
    return parse_text(exporter.read_traces())


def test_before_any_configure_everything_is_a_no_op():
    result = run_script(textwrap.dedent("""
        import json
        import qorvex.core as c
        t = c._tracing
        first = t.get_tracer("a")
        results = [t.enable_tracing(), t.disable_tracing(), t.force_flush(), t.shutdown()]
        second = t.get_tracer("a", "1.0")
        span = second.start_span("s")
        print(json.dumps({
            "results": [r is None for r in results],
            "noop": [type(first).__name__, type(second).__name__, type(span).__name__],
            "same_tracer": first is second,
        }))
    """))
    assert result.returncode == 0, result.stderr
    seen = json.loads(result.stdout.strip().splitlines()[-1])
    assert seen == {"results": [True] * 4, "noop": ["NoopTracer", "NoopTracer", "NoopSpan"], "same_tracer": True}


# Operations after a first configure, the tracer class get_tracer hands out
# then, and whether a span started then reaches the exporter.
STATE_CASES = [
    ("configured", [], "TelemetryTracer", True),
    ("disabled", ["disable_tracing"], "NoopTracer", False),
    ("disabled_then_enabled", ["disable_tracing", "enable_tracing"], "TelemetryTracer", True),
    ("enabled_twice", ["enable_tracing"], "TelemetryTracer", True),
    ("shut_down", ["shutdown"], "NoopTracer", False),
    ("shut_down_then_enabled", ["shutdown", "enable_tracing"], "TelemetryTracer", False),
    ("shut_down_twice_with_flag", ["shutdown", "enable_tracing", "shutdown", "enable_tracing"], "TelemetryTracer",
     False),
    ("flush_and_shutdown_while_disabled", ["disable_tracing", "force_flush", "shutdown", "enable_tracing"],
     "TelemetryTracer", True),
    ("shutdown_then_flush", ["shutdown", "force_flush"], "NoopTracer", False),
]


@pytest.mark.parametrize("name,operations,tracer_class,exports", STATE_CASES, ids=[c[0] for c in STATE_CASES])
def test_state_table(tracing, name, operations, tracer_class, exports):
    exporter = configured(tracing)
    for op in operations:
        assert getattr(tracing, op)() is None
    tracer = tracing.get_tracer("t")
    assert type(tracer).__name__ == tracer_class
    # A TelemetryTracer follows the flag at each call.
    tracing.TelemetryTracer("t").start_span("probe").end()
    tracing.force_flush()
    assert [s["name"] for s in parse_text(exporter.read_traces())] == (["probe"] if exports else [])


def test_configure_again_replaces_the_provider_and_exports_what_the_first_held(tracing):
    first = tracing.OstreamExporter()
    processor = tracing.BatchSpanProcessor(first, 64, 60000, 64)  # only a flush or shutdown exports
    tracing.configure({}, processor)
    noop_from_before = tracing.NoopTracer("x")
    tracing.get_tracer("t").start_span("queued").end()
    second = configured(tracing)
    assert [s["name"] for s in parse_text(first.read_traces())] == ["queued"]
    tracing.get_tracer("t").start_span("later").end()
    assert [s["name"] for s in exported(tracing, second)] == ["later"]
    assert type(noop_from_before.start_span("n")).__name__ == "NoopSpan"


def test_one_processor_object_serves_two_configures(tracing):
    exporter = tracing.OstreamExporter()
    processor = tracing.BatchSpanProcessor(exporter, 64, 60000, 64)
    tracing.configure({}, processor)
    tracing.get_tracer("t").start_span("first").end()
    tracing.configure({}, processor)  # the first pipeline exports during its shutdown
    tracing.get_tracer("t").start_span("second").end()
    assert [s["name"] for s in exported(tracing, exporter)] == ["first", "second"]


def test_get_tracer_hands_out_new_telemetry_tracers_and_one_shared_noop_tracer(tracing):
    configured(tracing)
    a, b = tracing.get_tracer("a", "1.0"), tracing.get_tracer("a", "1.0")
    assert type(a).__name__ == "TelemetryTracer" and a is not b
    tracing.disable_tracing()
    n1, n2 = tracing.get_tracer("a"), tracing.get_tracer("b")
    assert type(n1).__name__ == "NoopTracer" and n1 is n2
    assert isinstance(n1.start_span("s"), tracing.Span)
    assert not isinstance(n1, tracing.Span)


DOC_CASES = [
    ("module", lambda t: t, "Tracing module."),
    ("SpanExporter", lambda t: t.SpanExporter, "Span exporter interface."),
    ("GrpcExporter", lambda t: t.GrpcExporter, "gRPC span exporter."),
    ("OstreamExporter", lambda t: t.OstreamExporter, "OS stream exporter."),
    ("SpanProcessor", lambda t: t.SpanProcessor, "Span processor interface."),
    ("BatchSpanProcessor", lambda t: t.BatchSpanProcessor, "Batch span processor."),
    ("Span", lambda t: t.Span, "Span interface."),
    ("NoopSpan", lambda t: t.NoopSpan, "TelemetrySpan class."),
    ("TelemetrySpan", lambda t: t.TelemetrySpan, "TelemetrySpan class."),
    ("NoopTracer", lambda t: t.NoopTracer, "TelemetryTracer class."),
    ("TelemetryTracer", lambda t: t.TelemetryTracer, "TelemetryTracer class."),
]


@pytest.mark.parametrize("name,get,doc", DOC_CASES, ids=[c[0] for c in DOC_CASES])
def test_documentation_texts(core, name, get, doc):
    assert get(core._tracing).__doc__ == doc


METHOD_DOC_CASES = [
    ("read_traces", lambda t: t.OstreamExporter.read_traces, ["Read trace data."]),
    ("clear_traces", lambda t: t.OstreamExporter.clear_traces, ["Clear trace data."]),
    ("set_attribute", lambda t: t.TelemetrySpan.set_attribute, ["Set span attribute."]),
    ("add_event", lambda t: t.NoopSpan.add_event, ["Add event to the span."] * 2),
    ("register_error", lambda t: t.TelemetrySpan.register_error, ["Register error to span."]),
    ("enter", lambda t: t.TelemetrySpan.__enter__, ["Enter"]),
    ("exit", lambda t: t.NoopSpan.__exit__, ["Exit"]),
    ("start_span", lambda t: t.TelemetryTracer.start_span, ["Start span."] * 4),
    ("get_current_span", lambda t: t.NoopTracer.get_current_span, ["Get current active span."]),
]


@pytest.mark.parametrize("name,get,texts", METHOD_DOC_CASES, ids=[c[0] for c in METHOD_DOC_CASES])
def test_method_documentation_texts(core, name, get, texts):
    doc = get(core._tracing).__doc__
    assert [line for line in doc.splitlines() if line.strip() in texts] == texts
    if len(texts) > 1:
        assert "Overloaded function." in doc


def test_enter_returns_the_span_class_in_its_signature(core):
    t = core._tracing
    assert "-> qorvex.core._tracing.TelemetrySpan" in t.TelemetrySpan.__enter__.__doc__
    assert "-> qorvex.core._tracing.NoopSpan" in t.NoopSpan.__enter__.__doc__


def _span_and_tracer(t):
    t.configure({}, t.BatchSpanProcessor(t.OstreamExporter(), 64, 10, 16))
    tracer = t.get_tracer("x")
    return tracer, tracer.start_span("s")


TYPE_ERROR_CASES = [
    ("SpanExporter_has_no_constructor", lambda t: t.SpanExporter()),
    ("SpanProcessor_has_no_constructor", lambda t: t.SpanProcessor()),
    ("Span_has_no_constructor", lambda t: t.Span()),
    ("NoopSpan_has_no_constructor", lambda t: t.NoopSpan()),
    ("TelemetrySpan_has_no_constructor", lambda t: t.TelemetrySpan()),
    ("configure_with_an_exporter", lambda t: t.configure({}, t.OstreamExporter())),
    ("configure_with_a_list_resource", lambda t: t.configure([], t.BatchSpanProcessor(t.OstreamExporter(), 1, 1, 1))),
    ("configure_with_None", lambda t: t.configure({}, None)),
    ("configure_with_an_unknown_keyword", lambda t: t.configure({}, exporter=None, colour=1)),
    ("batch_with_None", lambda t: t.BatchSpanProcessor(None, 1, 1, 1)),
    ("batch_with_a_processor", lambda t: t.BatchSpanProcessor(t.BatchSpanProcessor(t.OstreamExporter(), 1, 1, 1),
                                                               1, 1, 1)),
    ("batch_queue_too_large", lambda t: t.BatchSpanProcessor(t.OstreamExporter(), 65536, 1, 1)),
    ("batch_queue_negative", lambda t: t.BatchSpanProcessor(t.OstreamExporter(), -1, 1, 1)),
    ("batch_queue_float", lambda t: t.BatchSpanProcessor(t.OstreamExporter(), 1.0, 1, 1)),
    ("grpc_port_too_large", lambda t: t.GrpcExporter("localhost", 70000)),
    ("tracer_without_name", lambda t: t.TelemetryTracer()),
    ("tracer_with_three_texts", lambda t: t.NoopTracer("a", "b", "c")),
    ("start_span_span_before_dict", lambda t: (lambda tr, s: tr.start_span("n", s, {}))(*_span_and_tracer(t))),
    ("start_span_by_keyword", lambda t: t.get_tracer("x").start_span(name="n")),
    ("add_event_by_keyword", lambda t: _span_and_tracer(t)[1].add_event(name="e")),
    ("add_event_with_a_list", lambda t: _span_and_tracer(t)[1].add_event("e", [1])),
]


@pytest.mark.parametrize("name,call", TYPE_ERROR_CASES, ids=[c[0] for c in TYPE_ERROR_CASES])
def test_type_errors_at_the_boundary(tracing, name, call):
    with pytest.raises(TypeError):
        call(tracing)


ZERO_CASES = [
    ("queue_of_zero", (0, 10, 16), ValueError),
    ("batch_of_zero", (64, 10, 0), ValueError),
    ("delay_of_zero", (64, 0, 16), None),
    ("largest_values", (65535, 0, 65535), None),
]


@pytest.mark.parametrize("name,numbers,error", ZERO_CASES, ids=[c[0] for c in ZERO_CASES])
def test_batch_processor_numbers(tracing, name, numbers, error):
    exporter = tracing.OstreamExporter()
    if error:
        with pytest.raises(error):
            tracing.BatchSpanProcessor(exporter, *numbers)
        return
    tracing.configure({}, tracing.BatchSpanProcessor(exporter, *numbers))
    tracing.get_tracer("t").start_span("s").end()
    tracing.force_flush()
    assert [s["name"] for s in parse_text(exporter.read_traces())] == ["s"]


def test_none_refused_before_anything_changes(tracing):
    exporter = configured(tracing)
    with pytest.raises(TypeError):
        tracing.configure({}, None, True)
    tracing.get_tracer("t").start_span("still").end()
    assert [s["name"] for s in exported(tracing, exporter)] == ["still"]


def test_no_op_span_is_shared_and_does_nothing(tracing):
    tracer = tracing.NoopTracer("a", "b")
    first = tracer.start_span("x")
    assert tracer.start_span("y", {"k": 1}) is first
    assert tracer.get_current_span() is first
    assert first.__enter__() is first
    for op in (lambda s: s.set_attribute("k", 1), lambda s: s.add_event("e"), lambda s: s.add_event("e", {}),
               lambda s: s.register_error("m"), lambda s: s.end(), lambda s: s.__exit__(None, None, None)):
        assert op(first) is None
    configured(tracing)
    tracing.disable_tracing()
    assert tracing.TelemetryTracer("t").start_span("z") is first


def test_no_instance_attributes(tracing):
    configured(tracing)
    for obj in (tracing.get_tracer("t"), tracing.get_tracer("t").start_span("s"), tracing.NoopTracer("n"),
                tracing.OstreamExporter()):
        with pytest.raises(AttributeError):
            obj.colour = 1


def test_tracer_constructors_take_keywords(tracing):
    for tracer in (tracing.TelemetryTracer(name="a"), tracing.TelemetryTracer(name="a", version="1"),
                   tracing.NoopTracer("a"), tracing.NoopTracer("a", version="1")):
        assert not isinstance(tracer, tracing.Span)


# A value given to set_attribute, and how the text shows it (None: not set).
ATTRIBUTE_CASES = [
    ("text", "v", "v"),
    ("true_is_bool", True, "true"),
    ("int", 42, "42"),
    ("negative_int", -(2 ** 63), str(-(2 ** 63))),
    ("float", 1.5, "1.5"),
    ("numpy_float_is_double", np.float64(2.5), "2.5"),
    ("numpy_int_left_out", np.int64(3), None),
    ("list_left_out", [1], None),
    ("none_left_out", None, None),
    ("bytes_left_out", b"x", None),
]


@pytest.mark.parametrize("name,value,text", ATTRIBUTE_CASES, ids=[c[0] for c in ATTRIBUTE_CASES])
def test_attribute_values(tracing, name, value, text):
    exporter = configured(tracing)
    span = tracing.get_tracer("t").start_span("s")
    span.set_attribute(name="k", value=value)
    span.add_event("e", {"k": value, 7: "int key"})
    span.end()
    [seen] = exported(tracing, exporter)
    assert seen["attributes"].get("k") == text
    assert seen["events"][0]["attributes"] == ({} if text is None else {"k": text})


def test_int_out_of_range_raises_and_records_nothing(tracing):
    exporter = configured(tracing)
    span = tracing.get_tracer("t").start_span("s")
    with pytest.raises(RuntimeError):
        span.set_attribute("k", 2 ** 63)
    span.end()
    [seen] = exported(tracing, exporter)
    assert seen["attributes"] == {}


# start_span overloads: what is given, and whether the result is a child of
# the given parent ("explicit"), of the active span ("active") or a root.
def test_start_span_overloads_choose_by_argument_type(tracing):
    exporter = configured(tracing)
    tracer = tracing.get_tracer("t")
    explicit = tracer.start_span("explicit")
    explicit.end()  # no longer active: only an explicit parent makes it one
    with tracer.start_span("active"):
        tracer.start_span("with_parent", explicit).end()
        tracer.start_span("with_attributes", {"a": 1}).end()
        tracer.start_span("with_both", {"a": 2}, explicit).end()
        tracer.start_span("with_noop_parent", tracing.NoopTracer("n").start_span("x")).end()
    tracer.start_span("root").end()
    spans = {s["name"]: s for s in exported(tracing, exporter)}
    ids = {name: s["span_id"] for name, s in spans.items()}
    assert spans["with_parent"]["parent_span_id"] == ids["explicit"]
    assert spans["with_both"]["parent_span_id"] == ids["explicit"]
    assert spans["with_both"]["attributes"] == {"a": "2"}
    assert spans["with_attributes"]["parent_span_id"] == ids["active"]
    assert spans["with_attributes"]["attributes"] == {"a": "1"}
    assert spans["with_noop_parent"]["parent_span_id"] == ids["active"]
    assert spans["root"]["parent_span_id"] == "0" * 16
    assert spans["root"]["trace_id"] != spans["active"]["trace_id"]


def test_get_current_span_without_active_span_has_no_effect(tracing):
    exporter = configured(tracing)
    current = tracing.get_tracer("t").get_current_span()
    assert type(current).__name__ == "TelemetrySpan"
    current.set_attribute("k", 1)
    current.end()
    assert exported(tracing, exporter) == []


def test_with_block_sets_error_status_with_traceback_and_propagates(tracing):
    exporter = configured(tracing)
    tracer = tracing.get_tracer("t")
    with pytest.raises(KeyError, match="boom"):
        with tracer.start_span("failing") as span:
            assert span.__enter__() is span
            raise KeyError("boom")
    with tracer.start_span("fine"):
        pass
    span = tracer.start_span("registered")
    span.register_error(message="went wrong")
    span.end()
    spans = {s["name"]: s for s in exported(tracing, exporter)}
    assert spans["failing"]["status"] == "Error"
    assert "Traceback" in spans["failing"]["description"] and "KeyError: 'boom'" in spans["failing"]["description"]
    assert (spans["fine"]["status"], spans["fine"]["description"]) == ("Unset", "")
    assert (spans["registered"]["status"], spans["registered"]["description"]) == ("Error", "went wrong")


def test_read_and_clear_traces(tracing):
    exporter = tracing.OstreamExporter()
    assert exporter.read_traces() == ""
    tracing.configure({}, tracing.BatchSpanProcessor(exporter, 64, 10, 16))
    tracing.get_tracer("t").start_span("s").end()
    tracing.force_flush()
    assert exporter.read_traces() == exporter.read_traces() != ""
    assert exporter.clear_traces() is None
    assert exporter.read_traces() == ""


def test_text_keeps_the_bytes_of_names_and_read_traces_refuses_them(tracing):
    exporter = configured(tracing)
    span = tracing.get_tracer("t").start_span(b"bad\xff")
    span.add_event(b"ev\xfe")
    span.end()
    tracing.force_flush()
    with pytest.raises(UnicodeDecodeError):
        exporter.read_traces()
    with pytest.raises(UnicodeDecodeError):
        exporter.read_traces()  # the buffer keeps its content
    exporter.clear_traces()
    assert exporter.read_traces() == ""


RESOURCE_CASES = [
    ("bool", True, "true"),
    ("int", 7, "7"),
    ("float", 0.25, "0.25"),
    ("text", "x", "x"),
    ("list_dropped", [1], None),
]


@pytest.mark.parametrize("name,value,text", RESOURCE_CASES, ids=[c[0] for c in RESOURCE_CASES])
def test_resource_values(tracing, name, value, text):
    exporter = tracing.OstreamExporter()
    tracing.configure({"v": value, 3: "int key"}, tracing.BatchSpanProcessor(exporter, 64, 10, 16))
    tracing.get_tracer("t").start_span("s").end()
    [seen] = exported(tracing, exporter)
    assert seen["resources"].get("v") == text
    assert "3" not in seen["resources"]
    assert seen["resources"]["service.name"] == "unknown_service"
    assert seen["resources"]["telemetry.sdk.language"] == "cpp"
    assert {"telemetry.sdk.name", "telemetry.sdk.version"} <= set(seen["resources"])


def test_configure_with_an_out_of_range_int_resource_keeps_the_providers(tracing):
    exporter = configured(tracing)
    with pytest.raises(RuntimeError):
        tracing.configure({"big": 2 ** 64}, tracing.BatchSpanProcessor(tracing.OstreamExporter(), 1, 1, 1))
    tracing.get_tracer("t").start_span("s").end()
    assert [s["name"] for s in exported(tracing, exporter)] == ["s"]
