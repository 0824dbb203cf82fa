"""Messages that used to name neither the cause nor the next step: each keeps
the text a user met before and now goes on with the cause (the value given,
what is there instead). The table holds both texts: the message must start
with the former one and read as the latter in full."""
import json
import os
import select
import signal
import subprocess
import sys
import time

import pytest

from conftest import DEV, START_TIMEOUT_S, SimServer
from process_stop import stop_process

OTHER_DEV = "dev3456"  # the simulated server's second default device
AWG_TYPES = ("Device types with an AWG sequencer: Varn, VarnLI, VarnAWG, VarnQA, VarnIA, Corvan4, Corvan8, "
             "BriskQA2, BriskQA4, BriskSG4, BriskSG8, and BriskQC with sequencer qa or sg.")
SCOPE_PARAMETERS = ("averager/*, clearhistory, error, externalscaling, fft/*, historylength, lastreplace, mode, "
                    "records, save/*")
DURATION_RANGE = "The recording time must be >= 0 and <= 36000 s."


def scope_set(core, daq, name, value):
    scope = daq.scopeModule()
    try:
        scope.set(name, value)
    finally:
        scope.clear()


# id, call, error class, text before, text after
CASES = [
    ("poll_negative_duration", lambda core, daq: daq.poll(-1, 100), "CoreError",
     "Illegal duration", f"Illegal duration: -1 s. {DURATION_RANGE}"),
    ("poll_fraction_below_zero", lambda core, daq: daq.poll(-0.001, 100), "CoreError",
     "Illegal duration", f"Illegal duration: -0.001 s. {DURATION_RANGE}"),
    ("poll_nan_duration", lambda core, daq: daq.poll(float("nan"), 100), "CoreError",
     "Illegal duration", f"Illegal duration: nan s. {DURATION_RANGE}"),
    ("poll_past_ten_hours", lambda core, daq: daq.poll(36000.5, 100), "CoreError",
     "Illegal duration", f"Illegal duration: 36000.5 s. {DURATION_RANGE}"),
    ("poll_long_timeout", lambda core, daq: daq.poll(1, 100001), "CoreError",
     "Illegal timeout value", "Illegal timeout value: 100001 ms. The time-out must be <= 100000 ms."),
    ("get_of_unconnected_device", lambda core, daq: daq.getDouble("/dev9999/oscs/0/freq"), "NotFoundError",
     "Value or node not found: Path '/dev9999/oscs/0/freq'.",
     f"Value or node not found: Path '/dev9999/oscs/0/freq'. No device dev9999 is connected to the server; "
     f"connected: {DEV}, {OTHER_DEV}."),
    ("set_of_unconnected_device", lambda core, daq: daq.setInt("/DEV9999/sigouts/0/on", 1), "NotFoundError",
     "Value or node not found: Path '/dev9999/sigouts/0/on'.",
     f"Value or node not found: Path '/dev9999/sigouts/0/on'. No device dev9999 is connected to the server; "
     f"connected: {DEV}, {OTHER_DEV}."),
    ("sync_set_of_unconnected_device", lambda core, daq: daq.syncSetDouble("/dev1/oscs/0/freq", 1e5),
     "NotFoundError", "Value or node not found: Path '/dev1/oscs/0/freq'.",
     f"Value or node not found: Path '/dev1/oscs/0/freq'. No device dev1 is connected to the server; "
     f"connected: {DEV}, {OTHER_DEV}."),
    # A device that is there: the node is what is missing, and the text says no more.
    ("missing_node_of_connected_device", lambda core, daq: daq.getDouble(f"/{DEV}/oscs/0/nothing"), "NotFoundError",
     f"Value or node not found: Path '/{DEV}/oscs/0/nothing'.",
     f"Value or node not found: Path '/{DEV}/oscs/0/nothing'."),
    ("compile_for_unknown_type", lambda core, daq: core.compile_cadl("var a;\n", "VarnXX"), "CoreError",
     "Unsupported device or sequencer type (unknown, sequencer: auto).",
     f"Unsupported device or sequencer type (unknown, sequencer: auto). 'VarnXX' is not a device type. {AWG_TYPES}"),
    ("compile_for_type_without_sequencer", lambda core, daq: core.compile_cadl("var a;\n", "PellLI"), "CoreError",
     "Unsupported device or sequencer type (PellLI, sequencer: auto).",
     f"Unsupported device or sequencer type (PellLI, sequencer: auto). {AWG_TYPES}"),
    ("compile_for_type_needing_a_sequencer", lambda core, daq: core.compile_cadl("var a;\n", "BriskQC"), "CoreError",
     "Unsupported device or sequencer type (BriskQC, sequencer: auto).",
     f"Unsupported device or sequencer type (BriskQC, sequencer: auto). {AWG_TYPES}"),
    ("scope_module_device", lambda core, daq: scope_set(core, daq, "device", DEV), "CoreError",
     "Path device not found.",
     f"Path device not found. This module has no such parameter; it has {SCOPE_PARAMETERS}."),
]


@pytest.mark.parametrize("call, error_class, before, after", [case[1:] for case in CASES],
                         ids=[case[0] for case in CASES])
def test_message_names_the_cause(core, daq, call, error_class, before, after):
    with pytest.raises(getattr(core.errors, error_class)) as raised:
        call(core, daq)
    text = str(raised.value)
    assert text.startswith(before), "the text met before is kept as it stood"
    assert text == after



CLEARED = "Illegal handle. This module was cleared with clear(), which ends it; make a new module to go on."
TIMEOUT_RANGE = "The time-out (timeout_ms) must be >= 0 and <= "


def cleared_module_call(core, daq):
    sweep = daq.sweep()
    sweep.clear()
    sweep.finished()


# Calls on a session: id, call, error class, text before, text after.
SESSION_CASES = [
    ("module_call_after_clear", cleared_module_call, "CoreError", "Illegal handle.", CLEARED),
    ("poll_negative_timeout", lambda core, daq: daq.poll(0.01, -1), "CoreError",
     "Illegal timeout value", f"Illegal timeout value: -1 ms. {TIMEOUT_RANGE}100000 ms."),
    ("poll_event_negative_timeout", lambda core, daq: daq.pollEvent(-5), "CoreError",
     "Illegal timeout value", f"Illegal timeout value: -5 ms. {TIMEOUT_RANGE}4294967295 ms."),
    ("nul_in_a_node_path", lambda core, daq: daq.getDouble(f"/{DEV}/oscs/0\x00x/freq"), "CoreError",
     f"Path: '/{DEV}/oscs/0",
     f"Path: '/{DEV}/oscs/0\\x00x/freq' is an illegal node path. '\\x00' is disallowed."),
]


@pytest.mark.parametrize("call, error_class, before, after", [case[1:] for case in SESSION_CASES],
                         ids=[case[0] for case in SESSION_CASES])
def test_session_message_names_the_cause(core, daq, call, error_class, before, after):
    test_message_names_the_cause(core, daq, call, error_class, before, after)


class HelloPeer:
    """hello_peer.py in a process of its own (see there)."""

    def __init__(self, *args):
        script = os.path.join(os.path.dirname(__file__), "hello_peer.py")
        self.process = subprocess.Popen([sys.executable, script, *args], stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())

    def stop(self):
        try:
            self.process.wait(timeout=PEER_WAIT_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=PEER_WAIT_S)


PEER_WAIT_S = 20.0
NOT_CONNECTED = ("Could not connect to a Qorvex data server on host '127.0.0.1' and port {port}. Make sure that the "
                 "server is running, host / port names are correct, API / DataServer versions match.")

# A peer where a data server should be: id, peer arguments, error class, text
# before, text after ({port}: the peer's).
PEER_CASES = [
    ("hello_revision_past_32_bits", ["revision", "99999999999"], "ConnectionError", NOT_CONNECTED,
     NOT_CONNECTED + " The data server's hello gives revision 99999999999, outside the accepted range 0 to "
     "4294967295: this peer is not a data server this library can talk to. Check the host and port."),
    ("server_error_text_not_utf8", ["error", "0x8015", b"in use by \xff\xfe host".hex()], "ConnectionError",
     NOT_CONNECTED, NOT_CONNECTED + " Device is already connected to a different server: in use by \\xff\\xfe host"),
    ("another_service_answers_and_closes", ["sends", b"HTTP/1.1 400 Bad Request\r\n\r\n".hex()], "ConnectionError",
     NOT_CONNECTED, NOT_CONNECTED + " The peer sent 'HTTP/1.1 400 Bad Request\\r' instead of a data server's hello: "
     "it is not a data server."),
]


@pytest.mark.parametrize("peer_args, error_class, before, after", [case[1:] for case in PEER_CASES],
                         ids=[case[0] for case in PEER_CASES])
def test_connect_message_names_what_the_peer_did(core, peer_args, error_class, before, after):
    peer = HelloPeer(*peer_args)
    try:
        with pytest.raises(getattr(core.errors, error_class)) as raised:
            core.qxDAQServer("127.0.0.1", peer.port, 6)
    finally:
        peer.stop()
    text = str(raised.value)
    assert text.startswith(before.format(port=peer.port)), "the text met before is kept as it stood"
    assert text == after.format(port=peer.port)


# A waveform generator called with a count it does not take names every count
# it takes: id, program, the first error before, and after.
CADL_CASES = [
    ("gauss_short_or_long_form", "wave w = gauss(64, 32);\n", "function 'gauss' expects 3",
     "function 'gauss' expects 3 or 4 arguments, 2 argument(s) given"),
    ("hann_with_amplitude_or_not", "wave w = hann(64, 1, 2);\n", "function 'hann' expects 1",
     "function 'hann' expects 1 or 2 arguments, 3 argument(s) given"),
    ("rrc_three_to_five", "wave w = rrc(64, 32);\n", "function 'rrc' expects 3",
     "function 'rrc' expects 3 to 5 arguments, 2 argument(s) given"),
]


@pytest.mark.parametrize("program, before, after", [case[1:] for case in CADL_CASES],
                         ids=[case[0] for case in CADL_CASES])
def test_waveform_count_message_names_every_accepted_count(core, tmp_path, program, before, after):
    with pytest.raises(core.errors.CoreError) as raised:
        core.compile_cadl(program, "VarnLI", wavepath=str(tmp_path))
    first = str(raised.value).split("\n")[0]
    prefix = "Compilation failed: Compiler Error (line: 1): "
    assert first.startswith(prefix + before), "the text met before is kept as it stood"
    assert first == prefix + after


LOST = "Not connected to the data server at 127.0.0.1:{port}: the connection was lost ("
GO_ON = "). Connect again to go on."
MAKE_A_NEW_MODULE = (" This module belongs to the lost connection, which connect() does not bring back for it: make a "
                     "new module to go on.")
# At most this many calls until the module's own connection has seen the
# loss: a call that meets it says "Connection ... lost" once, the next ones
# say that it is not connected.
CALLS_TO_SEE_THE_LOSS = 3


# A module made before its server was lost, used after the session's
# connect(): id, how the module is made.
LOST_MODULE_CASES = [
    ("sweeper", lambda daq: daq.sweep()),
    ("data_acquisition", lambda daq: daq.dataAcquisitionModule()),
    ("scope", lambda daq: daq.scopeModule()),
]


@pytest.mark.parametrize("make", [case[1] for case in LOST_MODULE_CASES], ids=[case[0] for case in LOST_MODULE_CASES])
def test_module_of_a_lost_connection_says_to_make_a_new_module(core, servers, make):
    servers.append(SimServer())
    port = servers[0].port
    daq = core.qxDAQServer("127.0.0.1", port, 6)
    module = make(daq)
    servers[0].process.kill()
    servers[0].process.wait(timeout=START_TIMEOUT_S)
    servers.append(SimServer(port=port))
    daq.connect()
    assert daq.getInt(f"/{DEV}/demods/0/enable") in (0, 1), "the session is connected again"
    texts = []
    for _ in range(CALLS_TO_SEE_THE_LOSS):
        with pytest.raises(core.errors.ConnectionError) as raised:
            module.subscribe(f"/{DEV}/demods/0/sample")
        texts.append(str(raised.value))
        if texts[-1].startswith(LOST.format(port=port)):
            break
    text = texts[-1]
    assert text.startswith(LOST.format(port=port)), f"the module never said it is not connected: {texts}"
    cause = text[len(LOST.format(port=port)):].split(GO_ON)[0]
    assert text == LOST.format(port=port) + cause + GO_ON + MAKE_A_NEW_MODULE
    module.clear()


REPLY_CHILD = os.path.join(os.path.dirname(__file__), "reply_timeout_child.py")
TIMED_OUT = "Command timed out."
REPLY_WAIT_MS = 15000  # the library's own wait for a reply
# Bounds only: each child waits one reply time-out.
CHILD_READY_S = 60.0
CHILD_DONE_S = 120.0

# A call whose reply does not come (the server's process stopped): id (the
# case of reply_timeout_child.py), the call and path the text names.
REPLY_TIMEOUT_CASES = [
    ("getDouble", f"getDouble of '/{DEV}/system/sim/double'"),
    ("setInt", f"setInt of '/{DEV}/system/sim/integer'"),
    ("syncSetDouble", f"syncSetDouble of '/{DEV}/system/sim/double'"),
    ("getString", f"getString of '/{DEV}/system/sim/string'"),
    ("getSample", f"getSample of '/{DEV}/demods/0/sample'"),
    ("setVector", f"setVector of '/{DEV}/awgs/0/commandtable/data'"),
    ("listNodes", f"listNodes of '/{DEV}/demods/0'"),
    ("get", f"get of '/{DEV}/system/sim/double'"),
    ("subscribe", f"subscribe of '/{DEV}/demods/0/sample'"),
    ("subscribe_list", f"subscribe of '/{DEV}/demods/0/sample' and 2 more paths"),
]


def read_ready(child, deadline):
    while time.monotonic() < deadline:
        readable, _, _ = select.select([child.stdout], [], [], max(0.0, deadline - time.monotonic()))
        if not readable:
            break
        line = child.stdout.readline()
        if line == "":
            break
        if line.strip() == "ready":
            return True
    return False


@pytest.fixture(scope="module")
def timed_out_calls():
    """Every case's outcome: each child waits the whole reply time-out, all
    at once, beside one stopped server."""
    server = SimServer()
    children = {}
    try:
        for case, _ in REPLY_TIMEOUT_CASES:
            children[case] = subprocess.Popen([sys.executable, REPLY_CHILD, str(server.port), case],
                                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                              stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + CHILD_READY_S
        for case, child in children.items():
            assert read_ready(child, deadline), f"{case}: the child did not connect: {child.stderr.read()[-2000:]}"
        stop_process(server.process.pid)
        for child in children.values():
            child.stdin.write("go\n")
            child.stdin.flush()
        outcomes = {}
        for case, child in children.items():
            out, err = child.communicate(timeout=CHILD_DONE_S)
            assert child.returncode == 0, f"{case}: exit status {child.returncode}: {err[-2000:]}"
            outcomes[case] = json.loads(out.strip().splitlines()[-1])
        return outcomes
    finally:
        server.process.send_signal(signal.SIGCONT)
        for child in children.values():
            if child.poll() is None:
                child.kill()
                child.wait()
        server.stop()


@pytest.mark.parametrize("case, said", REPLY_TIMEOUT_CASES, ids=[case[0] for case in REPLY_TIMEOUT_CASES])
def test_reply_timeout_names_the_call_its_path_and_the_wait(core, timed_out_calls, case, said):
    outcome = timed_out_calls[case]
    assert outcome["class"] == "TimeoutError"
    assert outcome["code"] == 0x800D
    assert outcome["text"].startswith(TIMED_OUT), "the text met before is kept as it stood"
    assert outcome["text"] == f"{TIMED_OUT} No reply to {said} within {REPLY_WAIT_MS} ms."
