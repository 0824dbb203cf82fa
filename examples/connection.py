"""Command-line connection shared by the examples: the server and device
options, and a connection to the device they name (or the first one listed)."""
import qorvex.core


def add_arguments(parser):
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8004)
    parser.add_argument("--device", default=None, help="device id, e.g. dev2345 (default: the first one)")


def first_device(daq):
    """The first device the server lists (dev...)."""
    for name in daq.listNodes("/", recursive=False):
        leaf = name.strip("/").split("/")[0]
        if leaf.startswith("dev"):
            return leaf
    raise RuntimeError("the data server lists no device")


def connect(args):
    """The data server session at API level 6 and the device id to use."""
    daq = qorvex.core.qxDAQServer(args.host, args.port, 6)
    return daq, args.device or first_device(daq)
