"""Helpers of the tracing tests: the text layout of OstreamExporter, the test
collector, and scripts run in a fresh interpreter."""
import os
import re
import subprocess
import sys

import pytest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tools", "otlp_collector"))

from otlp_collector import Collector  # noqa: E402

WAIT_S = 20.0
SCRIPT_TIMEOUT_S = 60.0


def parse_text(text):
    """The spans of OstreamExporter text: one dict per "{" ... "}" block with
    the top-level "key : value" entries, plus "attributes" and "resources"
    as dicts and "events" as a list of dicts (values as written)."""
    spans = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        if lines[i] != "{":
            assert lines[i] == "", f"text outside a span block: {lines[i]!r}"
            i += 1
            continue
        span = {"attributes": {}, "events": [], "resources": {}}
        section = None
        key = None
        i += 1
        while lines[i] != "}":
            line = lines[i]
            m = re.match(r"^  ([a-z_ -]+?) *: ?(.*)$", line)
            if m:
                key, value = m.group(1), m.group(2)
                section = key if key in ("attributes", "events", "resources", "links") else None
                if section is None:
                    span[key] = value
                i += 1
                continue
            if section is None:  # a value over several lines (a traceback)
                span[key] += "\n" + line
                i += 1
                continue
            if section == "events" and line == "\t{":
                event = {"attributes": {}}
                i += 1
                while lines[i] != "\t}":
                    em = re.match(r"^\t  ([a-z]+) *: ?(.*)$", lines[i])
                    if em:
                        if em.group(1) != "attributes":
                            event[em.group(1)] = em.group(2)
                    else:
                        k, _, v = lines[i][2:].partition(": ")
                        event["attributes"][k] = v
                    i += 1
                span["events"].append(event)
                i += 1
                continue
            assert section in ("attributes", "resources"), f"unexpected line {line!r}"
            k, _, v = line[1:].partition(": ")
            span[section][k] = v
            i += 1
        spans.append(span)
        i += 1
    return spans


def run_script(code, timeout=SCRIPT_TIMEOUT_S, env=None):
    """Runs Python code in a fresh interpreter with the test environment."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=timeout,
                          env=full_env)


@pytest.fixture
def tracing(core):
    """The _tracing submodule, left disabled and without API-call spans
    afterwards, so that each test starts from a known state."""
    t = core._tracing
    yield t
    t._set_wait_bound_ms(30000)
    t.configure({}, t.BatchSpanProcessor(t.OstreamExporter(), 1, 0, 1))
    t.shutdown()


@pytest.fixture
def collector():
    c = Collector()
    yield c
    c.stop()
