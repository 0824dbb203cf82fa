"""The OTLP exporter's settings from the environment: TLS with a CA file,
headers (the _TRACES_ form wins, never logged) and the time-out."""
import subprocess
import textwrap

import pytest

import otlp_decode as otlp
from otlp_decode import token
from tracing_support import WAIT_S, Collector, run_script, tracing  # noqa: F401

OPENSSL_TIMEOUT_S = 60


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True, timeout=OPENSSL_TIMEOUT_S)


@pytest.fixture(scope="module")
def certificates(tmp_path_factory):
    """A CA and a server certificate for localhost and 127.0.0.1."""
    d = tmp_path_factory.mktemp("tls")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=qorvex test CA", cwd=d)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
            "/CN=localhost", cwd=d)
    (d / "san.txt").write_text("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
            "server.pem", "-days", "2", "-extfile", "san.txt", cwd=d)
    return d


def export_one(tracing, port, name):
    tracing.configure({}, tracing.BatchSpanProcessor(tracing.GrpcExporter("127.0.0.1", port), 64, 10, 16))
    tracing.get_tracer("t").start_span(name).end()
    tracing.force_flush()


def test_tls_with_the_ca_file_and_headers(tracing, certificates, monkeypatch):
    tls = ((certificates / "server.key").read_bytes(), (certificates / "server.pem").read_bytes())
    c = Collector(tls=tls)
    try:
        monkeypatch.setenv("OTEL_EXPORTER_OTLP_CERTIFICATE", str(certificates / "ca.pem"))
        monkeypatch.setenv("OTEL_EXPORTER_OTLP_HEADERS", "x-api-key=generic,x-site=lab")
        monkeypatch.setenv("OTEL_EXPORTER_OTLP_TRACES_HEADERS", "x-api-key=secret")
        export_one(tracing, c.port, "over tls")
        assert c.wait_until(lambda c: len(c.requests) >= 1, WAIT_S)
        assert [s["name"] for s in otlp.spans(c.requests[0])] == [token("over tls")]
        assert c.metadata[0]["x-api-key"] == "secret" and "x-site" not in c.metadata[0]
    finally:
        c.stop()


def test_plaintext_exporter_cannot_reach_a_tls_collector(tracing, certificates, monkeypatch):
    tls = ((certificates / "server.key").read_bytes(), (certificates / "server.pem").read_bytes())
    c = Collector(tls=tls)
    try:
        monkeypatch.delenv("OTEL_EXPORTER_OTLP_CERTIFICATE", raising=False)
        monkeypatch.delenv("OTEL_EXPORTER_OTLP_TRACES_CERTIFICATE", raising=False)
        tracing._set_wait_bound_ms(2000)
        export_one(tracing, c.port, "plaintext")
        assert c.requests == []
    finally:
        c.stop()


def test_headers_never_reach_the_log_and_the_time_out_ends_a_stalled_export():
    c = Collector(mode="stall")
    try:
        script = textwrap.dedent(f"""
            import qorvex.core as c
            c.qxDiscovery().setDebugLevel(2)  # starts the log, written to the console
            t = c._tracing
            t.configure({{}}, t.BatchSpanProcessor(t.GrpcExporter("127.0.0.1", {c.port}), 64, 10, 16))
            t.get_tracer("t").start_span("s").end()
            t.force_flush()
            print("flushed", flush=True)
        """)
        # The bound of force_flush (30 s) is far beyond the export time-out:
        # the flush returns because the export gave up.
        result = run_script(script, env={"OTEL_EXPORTER_OTLP_HEADERS": "authorization=Bearer%20hush-hush",
                                         "OTEL_EXPORTER_OTLP_TIMEOUT": "2000"})
        assert result.returncode == 0, result.stderr
        assert "flushed" in result.stdout
        assert "failed" in result.stdout + result.stderr  # the failed export is logged ...
        assert "hush-hush" not in result.stdout + result.stderr  # ... without its headers
        assert c.metadata and c.metadata[0]["authorization"] == "Bearer hush-hush"
    finally:
        c.stop()
