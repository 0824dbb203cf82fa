"""Runs inside a fresh network namespace (started by test_discovery_netns.py
under `unshare -rn`): loopback and a veth pair, a simulated server on port
8004 that answers discovery on the fixed ports, joined to the group on one
veth end. Finds the device with the library's own settings, connects to the
address and port found and prints what it read as JSON."""
import json
import subprocess
import sys

from conftest import SimServer, START_TIMEOUT_S


def main():
    subprocess.run("ip link set lo up && ip link add qxv0 type veth peer name qxv1 && "
                   "ip addr add 10.99.0.1/24 dev qxv0 && ip addr add 10.99.0.2/24 dev qxv1 && "
                   "ip link set qxv0 up && ip link set qxv1 up", shell=True, check=True)
    import qorvex.core as core
    server = SimServer("--discovery", "--discovery-connected", "--discovery-group", "10.99.0.1", port=8004)
    try:
        line = server.read_line(START_TIMEOUT_S)
        assert line == "discovery 8019 8017 8018\n", line
        discovery = core.qxDiscovery()
        dev = discovery.find("dev2345")
        props = discovery.get(dev)
        daq = core.qxDAQServer(props["serveraddress"], props["serverport"], props["apilevel"])
        result = {"id": dev, "props": props, "devtype": daq.getString(f"/{dev.lower()}/features/devtype"),
                  "all": discovery.findAll()}
        del daq
    finally:
        server.stop()
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
