#!/usr/bin/python3
"""A stand-in OTLP trace collector for tests: a gRPC server that takes
/opentelemetry.proto.collector.trace.v1.TraceService/Export requests as raw
bytes, keeps them, and accepts, refuses or stalls as told.

As a program it listens on HOST (default 127.0.0.1), port 0, prints its port
and writes each request it receives to stdout as one line of hex:

    otlp_collector.py [--host HOST] [--mode accept|refuse|stall]
"""
import argparse
import sys
import threading
from concurrent import futures

import grpc

SERVICE = "opentelemetry.proto.collector.trace.v1.TraceService"
METHOD = "Export"
EMPTY_RESPONSE = b""  # an ExportTraceServiceResponse without partial_success


class Collector:
    """mode: "accept" keeps the request and answers OK; "refuse" answers
    UNAVAILABLE; "stall" holds the call until release() or stop()."""

    def __init__(self, host="127.0.0.1", mode="accept", on_request=None, tls=None):
        """tls: (private key PEM, certificate chain PEM) to serve TLS."""
        self.mode = mode
        self.requests = []
        self.metadata = []  # the call metadata (headers) of every call, as dicts
        self.calls = 0
        self._on_request = on_request
        self._changed = threading.Condition()
        self._released = threading.Event()
        handler = grpc.method_handlers_generic_handler(
            SERVICE, {METHOD: grpc.unary_unary_rpc_method_handler(self._export)})
        self._server = grpc.server(futures.ThreadPoolExecutor(max_workers=4))
        self._server.add_generic_rpc_handlers((handler,))
        bracketed = f"[{host}]" if ":" in host and not host.startswith("[") else host
        if tls:
            credentials = grpc.ssl_server_credentials([tls])
            self.port = self._server.add_secure_port(f"{bracketed}:0", credentials)
        else:
            self.port = self._server.add_insecure_port(f"{bracketed}:0")
        if self.port == 0:
            raise OSError(f"cannot listen on {host}")
        self._server.start()

    def _export(self, request, context):
        with self._changed:
            self.calls += 1
            self.metadata.append(dict(context.invocation_metadata()))
            self._changed.notify_all()
        if self.mode == "refuse":
            context.abort(grpc.StatusCode.UNAVAILABLE, "the collector refuses spans")
        if self.mode == "stall":
            self._released.wait(timeout=120)
            context.abort(grpc.StatusCode.UNAVAILABLE, "the collector stalled")
        with self._changed:
            self.requests.append(bytes(request))
            self._changed.notify_all()
        if self._on_request:
            self._on_request(request)
        return EMPTY_RESPONSE

    def wait_until(self, predicate, timeout):
        """Waits until predicate(self) holds; returns whether it did in time."""
        with self._changed:
            return self._changed.wait_for(lambda: predicate(self), timeout=timeout)

    def release(self):
        self._released.set()

    def stop(self):
        self._released.set()
        self._server.stop(grace=None).wait(timeout=10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--mode", default="accept", choices=["accept", "refuse", "stall"])
    args = parser.parse_args()
    lock = threading.Lock()

    def show(request):
        with lock:
            print(bytes(request).hex(), flush=True)

    collector = Collector(args.host, args.mode, on_request=show)
    print(collector.port, flush=True)
    try:
        sys.stdin.read()  # runs until its input closes
    finally:
        collector.stop()


if __name__ == "__main__":
    main()
