"""Through the orchestrator, a subscribed stream whose kernel is lost (the
kernel stopped, or the whole server killed) is never a quiet one: a poll
after the loss raises ConnectionError naming the kernel, as a poll on a lost
binmsg connection does, once every sample received before the loss has been
polled; and the streams of the kernels that are left go on. When the whole
server goes, that is one error, and the session is not connected from then
on."""
import subprocess
import time

import pytest

from conftest import START_TIMEOUT_S, SimServer

LOST = "dev4568"  # the second kernel's device
KEPT = "dev4567"  # the first kernel's
DEVICES = ["--device", f"BriskLI:{KEPT}", "--device", f"BriskLI:{LOST}"]
# Polls of 0.1 s until the session has seen its sockets end.
SEE_LOSS_S = 20.0


class TwoKernels(SimServer):
    def __init__(self, port=0):
        super().__init__("--orchestrator", "--kernels", "2", "--kernel-control-stdin", *DEVICES,
                         stdin=subprocess.PIPE, port=port)
        self.read_line(START_TIMEOUT_S)  # binmsg port
        self.kernel_ports = [int(p) for p in self.read_line(START_TIMEOUT_S).split()[1:]]

    def control(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        answer = self.read_line(START_TIMEOUT_S)
        assert answer is not None and answer.split()[0] in ("stopped", "started"), answer


def sample(device):
    return f"/{device}/demods/0/sample"


def poll_until_raised(d):
    """The polls after the loss: what each returned, and the error raised."""
    returned = []
    deadline = time.monotonic() + SEE_LOSS_S
    while time.monotonic() < deadline:
        try:
            returned.append(d.poll(0.1, 50, 0, True))
        except ConnectionError as error:
            return returned, error
    return returned, None


@pytest.mark.parametrize("loss", ["kernel_stopped", "server_killed"])
def test_a_poll_after_the_loss_of_a_streaming_kernel_raises(core, loss):
    server = TwoKernels()
    try:
        d = core.qxDAQServer("127.0.0.1", server.port, 6)
        for device in (KEPT, LOST):
            d.setInt(f"/{device}/demods/0/enable", 1)
        d.subscribe([sample(KEPT), sample(LOST)])
        first = d.poll(0.3, 100, 0, True)
        assert sample(LOST) in first and sample(KEPT) in first

        if loss == "kernel_stopped":
            server.control("stop 1")
        else:
            server.process.kill()
            server.process.wait(timeout=START_TIMEOUT_S)
        _, error = poll_until_raised(d)
        assert error is not None, "every poll after the loss returned with success"
        if loss == "kernel_stopped":
            assert f"127.0.0.1:{server.kernel_ports[1]}" in str(error) and sample(LOST) in str(error), str(error)
            # Raised once for the loss, after everything the kernel sent
            # before it: the kept kernel's stream goes on, the lost one's is over.
            later = {}
            for _ in range(5):
                later.update(d.poll(0.1, 50, 0, True))
            assert sample(KEPT) in later
            assert sample(LOST) not in later, "samples received before the loss came after its error"
            # Subscribed again on the kernel started anew, the stream's next
            # loss is told again.
            server.control("start 1")
            d.subscribe(sample(LOST))
            for _ in range(50):
                if sample(LOST) in d.poll(0.1, 50, 0, True):
                    break
            else:
                pytest.fail("the stream subscribed again gave no data")
            server.control("stop 1")
            _, again = poll_until_raised(d)
            assert again is not None and sample(LOST) in str(again), str(again)
            server.control("start 1")
        else:
            # One error for the whole server: the orchestrator and every
            # kernel with its stream, after every sample received before it.
            for port in [server.port] + server.kernel_ports:
                assert f"127.0.0.1:{port}" in str(error), str(error)
            assert sample(KEPT) in str(error) and sample(LOST) in str(error), str(error)
            # From then on the session is not connected, as a lost binmsg
            # connection is, until connect().
            for _ in range(3):
                with pytest.raises(ConnectionError, match="Not connected"):
                    d.poll(0.1, 50, 0, True)
            # A server again on the same port: connect() starts clean.
            server.stop()
            server = TwoKernels(server.port)
            d.connect()
            for device in (KEPT, LOST):
                d.setInt(f"/{device}/demods/0/enable", 1)
            d.subscribe([sample(KEPT), sample(LOST)])
            again = {}
            for _ in range(20):
                again.update(d.poll(0.1, 50, 0, True))
                if len(again) == 2:
                    break
            assert sorted(again) == sorted([sample(KEPT), sample(LOST)])
    finally:
        server.stop()


def test_a_wildcard_subscription_over_two_kernels_is_kept_by_its_nodes_paths(core):
    """Each node a wildcard names is subscribed at its own kernel and its
    samples keyed by its own path, as on a plain connection; so the loss of one
    kernel is raised naming the node it streamed, and the other goes on."""
    server = TwoKernels()
    try:
        d = core.qxDAQServer("127.0.0.1", server.port, 6)
        for device in (KEPT, LOST):
            d.setInt(f"/{device}/demods/0/enable", 1)
        d.subscribe("/dev*/demods/0/sample")
        first = {}
        for _ in range(3):
            first.update(d.poll(0.1, 100, 0, True))
        assert sorted(first) == [sample(KEPT), sample(LOST)]

        server.control("stop 1")
        _, error = poll_until_raised(d)
        assert error is not None, "every poll after the loss returned with success"
        assert f"127.0.0.1:{server.kernel_ports[1]}" in str(error) and sample(LOST) in str(error), str(error)
        later = {}
        for _ in range(5):
            later.update(d.poll(0.1, 50, 0, True))
        assert sample(KEPT) in later
        server.control("start 1")
    finally:
        server.stop()
