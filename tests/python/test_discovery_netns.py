"""qxDiscovery with its own ports and listening time, in a network namespace
the test makes: the device found is then reached by qxDAQServer."""
import json
import os
import subprocess
import sys

import pytest

CHILD_TIMEOUT_S = 60


def _namespaces_allowed():
    return subprocess.run(["unshare", "-rn", "true"], capture_output=True).returncode == 0


@pytest.mark.skipif(not _namespaces_allowed(), reason="network namespaces are refused here (unshare -rn failed)")
def test_find_then_connect_in_a_namespace():
    here = os.path.dirname(os.path.abspath(__file__))
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([os.path.abspath(p) for p in sys.path if p] + [here])
    done = subprocess.run(["unshare", "-rn", sys.executable, os.path.join(here, "discovery_netns_child.py")],
                          capture_output=True, text=True, timeout=CHILD_TIMEOUT_S, cwd=here, env=env)
    assert done.returncode == 0, done.stderr[-3000:]
    result = json.loads(done.stdout)
    assert result["id"] == "DEV2345"
    props = result["props"]
    assert (props["serveraddress"], props["serverport"], props["apilevel"]) == ("127.0.0.1", 8004, 6)
    assert props["discoverable"] is True and props["connected"] == "1GbE"
    assert result["devtype"] == "VarnLI"
    assert result["all"] == ["DEV2345", "DEV3456"]
