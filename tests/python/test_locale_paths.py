"""Node paths keep their letters in a host whose locale maps the ASCII
letters differently: a child Python process runs in the Turkish 8-bit locale
(turkish_locale_paths.py) and polls, sets, gets and lists paths with an 'i'."""
import json
import os
import subprocess
import sys

import pytest

from conftest import SimServer

CHILD = os.path.join(os.path.dirname(__file__), "turkish_locale_paths.py")
LOCALE = "tr_TR"
# A bound only, so that a broken child does not hang the test.
CHILD_TIMEOUT_S = 60.0


def test_paths_with_i_in_the_turkish_locale():
    server = SimServer()
    try:
        env = dict(os.environ, LC_ALL=LOCALE)
        child = subprocess.run([sys.executable, CHILD, str(server.port)], env=env, capture_output=True, text=True,
                               timeout=CHILD_TIMEOUT_S)
    finally:
        server.stop()
    assert child.returncode == 0, child.stderr
    result = json.loads(child.stdout.strip().splitlines()[-1])
    if result["ctype"] != LOCALE:
        pytest.skip(f"locale {LOCALE} is not installed (the child runs in {result['ctype']})")
    assert result["polled"] == ["/dev2345/auxins/0/sample"]
    assert result["got"] == 0.25
    assert result["listed"] == ["/dev2345/pids/0/i"]
    assert result["event"] == ["/dev2345/pids/0/i"]
