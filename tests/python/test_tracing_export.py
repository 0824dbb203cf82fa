"""Spans leaving the library: over OTLP/gRPC to the test collector and as
text, the library's own API-call spans beside the script's, and exports that
fail, stall or outlive the objects that made them."""
import socket
import textwrap
import threading

import pytest

import otlp_decode as otlp
from otlp_decode import token
from tracing_support import WAIT_S, Collector, collector, parse_text, run_script, tracing  # noqa: F401

DEV = "dev2345"
PATH = f"/{DEV}/oscs/0/freq"
DEFAULT_KEYS = ["service.name", "service.namespace", "service.version", "service.commitHash"]


def collected_spans(c):
    return [span for request in c.requests for span in otlp.spans(request)]


def script_work(tracing, daq):
    """A script span with attributes and an event around getDouble, and a
    `with` block that raises."""
    tracer = tracing.get_tracer("script", "2.0")
    with tracer.start_span("script.work", {"job": "sweep", "points": 3}) as work:
        work.set_attribute("ratio", 0.5)
        work.add_event("started", {"step": 1})
        daq.getDouble(PATH)
    with pytest.raises(ValueError):
        with tracer.start_span("script.fails"):
            raise ValueError("boom")


def test_spans_reach_the_collector(tracing, daq, collector):
    processor = tracing.BatchSpanProcessor(tracing.GrpcExporter("127.0.0.1", collector.port), 64, 10, 16)
    tracing.configure({"service.name": "mine", "site": "lab"}, processor, debug=True, merge_attributes=True)
    script_work(tracing, daq)
    tracing.force_flush()
    assert collector.wait_until(lambda c: len(collected_spans(c)) >= 3, WAIT_S)

    spans = {s["name"]: s for s in collected_spans(collector)}
    call = spans[token("qxDAQServer.getDouble()")]
    work = spans[token("script.work")]
    fails = spans[token("script.fails")]

    assert call["scope_name"] == token("qorvex.core")
    assert call["trace_id"] == work["trace_id"] and call["parent_span_id"] == work["span_id"]
    assert call["kind"] == otlp.SPAN_KIND_INTERNAL and "status" not in call
    assert call["resource"][token("service.name")] == token("tessra")
    assert call["resource"][token("site")] == token("lab")
    for key in DEFAULT_KEYS + ["telemetry.sdk.language", "telemetry.sdk.name", "telemetry.sdk.version"]:
        assert token(key) in call["resource"], key
    assert call["resource"][token("telemetry.sdk.language")] == token("cpp")
    assert len(call["resource"][token("service.commitHash")].bytes()) == 40

    assert (work["scope_name"], work["scope_version"]) == (token("script"), token("2.0"))
    assert work["resource"][token("service.name")] == token("mine")
    assert token("service.namespace") not in work["resource"]
    assert work["attributes"] == {token("job"): token("sweep"), token("points"): 3, token("ratio"): 0.5}
    [event] = work["events"]
    assert event["name"] == token("started") and otlp.attributes(event["attributes"]) == {token("step"): 1}
    assert work["start_time_unix_nano"] <= call["start_time_unix_nano"] <= call["end_time_unix_nano"]
    assert call["end_time_unix_nano"] <= work["end_time_unix_nano"]
    assert len(work["trace_id"].bytes()) == 16 and len(work["span_id"].bytes()) == 8
    assert "parent_span_id" not in work

    assert fails["status"]["code"] == otlp.STATUS_CODE_ERROR
    assert b"ValueError: boom" in fails["status"]["message"].bytes()


def test_spans_as_text(tracing, daq):
    exporter = tracing.OstreamExporter()
    tracing.configure({"site": "lab"}, tracing.BatchSpanProcessor(exporter, 64, 10, 16), True)
    script_work(tracing, daq)
    tracing.force_flush()
    spans = {s["name"]: s for s in parse_text(exporter.read_traces())}
    call, work, fails = spans["qxDAQServer.getDouble()"], spans["script.work"], spans["script.fails"]
    assert call["instr-lib"] == "qorvex.core" and work["instr-lib"] == "script-2.0"
    assert call["trace_id"] == work["trace_id"] and call["parent_span_id"] == work["span_id"]
    assert len(call["trace_id"]) == 32 and len(call["span_id"]) == 16
    assert call["span kind"] == "Internal" and call["status"] == "Unset"
    # Without merge_attributes the API-call resource holds none of the user's.
    assert call["resources"]["service.name"] == "tessra" and "site" not in call["resources"]
    assert all(key in call["resources"] for key in DEFAULT_KEYS)
    assert work["resources"]["site"] == "lab" and work["resources"]["service.name"] == "unknown_service"
    assert work["attributes"] == {"job": "sweep", "points": "3", "ratio": "0.5"}
    assert work["events"][0]["name"] == "started" and work["events"][0]["attributes"] == {"step": "1"}
    assert fails["status"] == "Error" and "ValueError: boom" in fails["description"]


def api_call_names(tracing, exporter):
    tracing.force_flush()
    names = [s["name"] for s in parse_text(exporter.read_traces())]
    exporter.clear_traces()
    return [n for n in names if n.startswith("qxDAQServer.")]


def test_api_call_spans_follow_configure_and_the_switches(tracing, daq):
    exporter = tracing.OstreamExporter()
    processor = tracing.BatchSpanProcessor(exporter, 64, 10, 16)
    tracing.configure({}, processor)
    daq.getDouble(PATH)
    assert api_call_names(tracing, exporter) == []  # debug never set

    tracing.configure({}, processor, True)
    daq.getDouble(PATH)
    with pytest.raises(Exception):
        daq.getDouble("/nonexistent/node")  # a call that raises still ends its span
    assert api_call_names(tracing, exporter) == ["qxDAQServer.getDouble()"] * 2

    tracing.disable_tracing()
    daq.getDouble(PATH)
    tracing.enable_tracing()
    assert api_call_names(tracing, exporter) == []
    daq.getInt(f"/{DEV}/demods/0/enable")
    assert api_call_names(tracing, exporter) == ["qxDAQServer.getInt()"]

    # A configure without debug ends the API-call spans, and they stay off
    # through the switches.
    tracing.configure({}, processor, False, True)
    daq.getDouble(PATH)
    tracing.disable_tracing()
    tracing.enable_tracing()
    daq.getDouble(PATH)
    assert api_call_names(tracing, exporter) == []


def test_failed_call_span_has_no_error_status(tracing, daq):
    exporter = tracing.OstreamExporter()
    tracing.configure({}, tracing.BatchSpanProcessor(exporter, 64, 10, 16), True)
    with pytest.raises(Exception):
        daq.getDouble("/nonexistent/node")
    tracing.force_flush()
    [span] = [s for s in parse_text(exporter.read_traces()) if s["name"] == "qxDAQServer.getDouble()"]
    assert span["status"] == "Unset"


BYTES_CASES = [
    ("span_name", lambda t, s: None, b"name\xff", "name"),
    ("event_name", lambda t, s: s.add_event(b"ev\xfe"), b"span", "event"),
    ("attribute_key", lambda t, s: s.set_attribute(b"k\xc3", 1), b"span", "key"),
    ("error_message", lambda t, s: s.register_error(b"m\xed\xa0\x80"), b"span", "status"),
]


@pytest.mark.parametrize("name,act,span_name,where", BYTES_CASES, ids=[c[0] for c in BYTES_CASES])
def test_bytes_that_are_not_utf8_reach_the_collector_replaced(tracing, collector, name, act, span_name, where):
    tracing.configure({}, tracing.BatchSpanProcessor(tracing.GrpcExporter("127.0.0.1", collector.port), 64, 10, 16))
    span = tracing.get_tracer("t").start_span(span_name)
    act(tracing, span)
    span.end()
    tracing.get_tracer("t").start_span("valid").end()
    tracing.force_flush()
    assert collector.wait_until(lambda c: len(collected_spans(c)) >= 2, WAIT_S)
    spans = collected_spans(collector)
    assert token("valid") in [s["name"] for s in spans]  # the batch was accepted
    [seen] = [s for s in spans if s["name"] != token("valid")]
    replaced = {
        "name": lambda: seen["name"] == token("name\ufffd"),
        "event": lambda: seen["events"][0]["name"] == token("ev\ufffd"),
        "key": lambda: list(seen["attributes"]) == [token("k\ufffd")],
        "status": lambda: seen["status"]["message"] == token("m\ufffd\ufffd\ufffd"),
    }[where]
    assert replaced()


# A collector that does not take the spans: the script goes on, and
# force_flush returns within the (shortened) bound.
FAILING_COLLECTOR_CASES = ["refuse", "stall", "absent"]


@pytest.mark.parametrize("mode", FAILING_COLLECTOR_CASES)
def test_failing_collector_does_not_hold_the_script(tracing, mode):
    c = Collector(mode="accept" if mode == "absent" else mode)
    port = c.port
    if mode == "absent":
        c.stop()
    try:
        tracing._set_wait_bound_ms(300)
        tracing.configure({}, tracing.BatchSpanProcessor(tracing.GrpcExporter("127.0.0.1", port), 64, 10, 16))
        tracing.get_tracer("t").start_span("s").end()
        if mode != "absent":
            assert c.wait_until(lambda c: c.calls >= 1, WAIT_S)
        tracing.get_tracer("t").start_span("goes on").end()
        flushed = threading.Thread(target=tracing.force_flush)
        flushed.start()
        flushed.join(WAIT_S)
        assert not flushed.is_alive()
        done = threading.Thread(target=tracing.shutdown)
        done.start()
        done.join(WAIT_S)
        assert not done.is_alive()
    finally:
        c.stop()


def test_force_flush_lets_other_python_threads_run(tracing):
    c = Collector(mode="stall")
    try:
        tracing._set_wait_bound_ms(int(WAIT_S * 3000))  # longer than any wait here
        tracing.configure({}, tracing.BatchSpanProcessor(tracing.GrpcExporter("127.0.0.1", c.port), 64, 10, 16))
        tracing.get_tracer("t").start_span("s").end()
        assert c.wait_until(lambda c: c.calls >= 1, WAIT_S)
        tracing.get_tracer("t").start_span("queued").end()
        flushing = threading.Thread(target=tracing.force_flush)
        flushing.start()
        ran = threading.Event()
        threading.Thread(target=ran.set).start()  # needs the interpreter lock
        assert ran.wait(WAIT_S)
        assert flushing.is_alive()  # still waiting for the stalled collector
        c.release()
        flushing.join(WAIT_S)
        assert not flushing.is_alive()
    finally:
        c.stop()


def ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


@pytest.mark.parametrize("host", ["::1", "[::1]"], ids=["bare", "bracketed"])
def test_collector_on_ipv6_loopback(tracing, host):
    if not ipv6_loopback():
        pytest.skip("this machine has no IPv6 loopback")
    c = Collector(host="::1")
    try:
        tracing.configure({}, tracing.BatchSpanProcessor(tracing.GrpcExporter(host, c.port), 64, 10, 16))
        tracing.get_tracer("t").start_span("over ipv6").end()
        tracing.force_flush()
        assert c.wait_until(lambda c: len(c.requests) >= 1, WAIT_S)
        assert [s["name"] for s in collected_spans(c)] == [token("over ipv6")]
    finally:
        c.stop()


def test_replaced_pipelines_write_into_a_released_exporter(tracing, daq):
    # The script drops every reference to the exporter and processor; the
    # state drops the processor at the next configure before the old
    # providers' last exports, which still go into the shared buffer.
    reader = tracing.OstreamExporter()
    exporter = tracing.OstreamExporter()
    tracing.configure({}, tracing.BatchSpanProcessor(exporter, 64, 60000, 64), True)
    tracing.get_tracer("t").start_span("queued").end()
    daq.getDouble(PATH)
    del exporter
    tracing.configure({}, tracing.BatchSpanProcessor(reader, 64, 10, 16))
    tracing.get_tracer("t").start_span("after").end()
    tracing.force_flush()
    assert [s["name"] for s in parse_text(reader.read_traces())] == ["after"]


def test_reader_clearing_while_spans_are_exported(tracing):
    exporter = tracing.OstreamExporter()
    tracing.configure({}, tracing.BatchSpanProcessor(exporter, 4096, 0, 8))
    stop = threading.Event()
    total = []

    def produce():
        tracer = tracing.TelemetryTracer("t")
        for i in range(2000):
            tracer.start_span(f"s{i}").end()
        stop.set()

    producer = threading.Thread(target=produce)
    producer.start()
    while not stop.is_set():
        text = exporter.read_traces()
        total.extend(s["name"] for s in parse_text(text))  # whole blocks only
        exporter.clear_traces()
    producer.join(WAIT_S)
    tracing.force_flush()
    total.extend(s["name"] for s in parse_text(exporter.read_traces()))
    assert len(total) <= 2000 and len(set(total)) == len(total)


EXIT_SCRIPT = textwrap.dedent("""
    import sys
    import qorvex.core as c
    t = c._tracing
    t._set_wait_bound_ms({bound})
    processor = t.BatchSpanProcessor(t.GrpcExporter("127.0.0.1", {port}), 64, 60000, 64)
    t.configure({{}}, processor, True)
    span = t.get_tracer("t").start_span("left open")
    t.get_tracer("t").start_span("ended").end()
    print("done", flush=True)
""")


@pytest.mark.parametrize("mode", ["accept", "stall"])
def test_exit_without_shutdown(mode):
    c = Collector(mode=mode)
    try:
        # A stalled collector holds the exit for the bound only; one that
        # accepts gets the spans, however slow the machine.
        result = run_script(EXIT_SCRIPT.format(port=c.port, bound=300 if mode == "stall" else int(WAIT_S * 1000)))
        assert result.returncode == 0, result.stderr
        assert result.stdout.strip() == "done"
        if mode == "accept":
            names = [s["name"] for s in collected_spans(c)]
            assert token("ended") in names and set(names) <= {token("ended"), token("left open")}
    finally:
        c.stop()


def test_compile_cadl_span_carries_its_five_attributes(core, tracing):
    exporter = tracing.OstreamExporter()
    tracing.configure({}, tracing.BatchSpanProcessor(exporter, 64, 10, 16), True)
    with pytest.raises(Exception):  # the sequencer compiler may be missing; the span is there either way
        core.compile_cadl("playWave(1);", "Corvan8", "opt1\nopt2", 1, samplerate=2.0e9)
    tracing.force_flush()
    [span] = [s for s in parse_text(exporter.read_traces()) if s["name"] == "compile_cadl()"]
    assert span["instr-lib"] == "qorvex.core"
    assert span["attributes"]["compileCadl.cadlCode.sizeBytes"] == "12"
    assert span["attributes"]["compileCadl.device.type"] == "Corvan8"
    assert span["attributes"]["compileCadl.device.awgCore"] == "1"
    assert "samplerate" in span["attributes"]["compileCadl.kwargs"]
    assert "compileCadl.options" in span["attributes"]


# configure's arguments by position and keyword: whether API calls then
# open spans.
CONFIGURE_CASES = [
    ("keywords_in_either_order", lambda t, p: t.configure(exporter=p, resource={}), False),
    ("debug_third_positional", lambda t, p: t.configure({}, p, True), True),
    ("merge_only_has_no_effect", lambda t, p: t.configure({}, p, False, True), False),
    ("debug_by_keyword", lambda t, p: t.configure(resource={}, exporter=p, debug=True), True),
]


@pytest.mark.parametrize("name,call,api_spans", CONFIGURE_CASES, ids=[c[0] for c in CONFIGURE_CASES])
def test_configure_arguments(tracing, daq, name, call, api_spans):
    exporter = tracing.OstreamExporter()
    call(tracing, tracing.BatchSpanProcessor(exporter, 64, 10, 16))
    assert type(tracing.get_tracer("t")).__name__ == "TelemetryTracer"
    daq.getDouble(PATH)
    assert api_call_names(tracing, exporter) == (["qxDAQServer.getDouble()"] if api_spans else [])
