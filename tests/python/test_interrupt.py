"""Ctrl-C during a blocking call: the call ends with KeyboardInterrupt instead
of waiting out its time, no streamed data is lost and the session stays
usable. Each case runs interrupted_call.py in a process of its own."""
import os
import signal

import pytest

from conftest import Orchestrated, SimServer, interrupt_child

CHILD = os.path.join(os.path.dirname(__file__), "interrupted_call.py")
# The blocking calls wait 30 s (the module subscribe 5 s); an interrupted one
# ends within a slice. These bounds only keep a broken test from hanging.
READY_TIMEOUT_S = 20.0
INTO_CALL_S = 0.5
EXIT_TIMEOUT_S = 20.0


def stopped_at_the_end(s):
    yield s
    os.kill(s.process.pid, signal.SIGCONT)
    s.stop()


@pytest.fixture
def own_server():
    # A server of the test's own: some cases stop it for a while. A loaded
    # machine may not run it for a second or more; it catches up instead of
    # leaving a gap in the stream, which would look like data the poll lost.
    yield from stopped_at_the_end(SimServer("--max-lag", "60"))


@pytest.fixture
def own_broker():
    # Sessions to the orchestrator's port run over the broker and Cap'n Proto;
    # a Brisk device, whose sample stream Cap'n Proto carries.
    yield from stopped_at_the_end(Orchestrated("--max-lag", "60", "--device", "BriskLI:dev2345"))


def run_interrupted(server, name):
    # Half a second into the call its wait is well under way; the call
    # must still be blocked then.
    result, sent = interrupt_child([CHILD, str(server.port), str(server.process.pid), name],
                                   READY_TIMEOUT_S, INTO_CALL_S, EXIT_TIMEOUT_S)
    if result.get("caught") is not None:
        # For the record (-s shows it); not asserted, being a time.
        print(f"\nSIGINT -> KeyboardInterrupt, {name}: {(result['caught'] - sent) * 1000:.1f} ms")
    result.pop("caught", None)
    return result


def test_poll_ends_on_ctrl_c_and_the_next_poll_continues_the_stream(own_server):
    result = run_interrupted(own_server, "poll")
    assert result["outcome"] == "interrupted"
    assert result["after"] > 0
    # One step between all timestamps, from before the interrupted poll to
    # after it: what arrived while it ran went to the next poll, in order.
    assert len(result["steps"]) == 1 and result["steps"][0] > 0


# Every call that waits for the server, made while the server is stopped.
BLOCKING_CALLS = ["pollEvent", "sync", "module subscribe", "getDouble", "getInt", "getString", "getSample", "get",
                  "getList", "setDouble", "syncSetDouble", "listNodes", "listNodesJSON", "setVector", "subscribe",
                  "unsubscribe", "constructor", "connect"]


@pytest.mark.parametrize("name", BLOCKING_CALLS, ids=lambda name: name.replace(" ", "_"))
def test_blocking_call_ends_on_ctrl_c_and_the_session_stays_usable(own_server, name):
    result = run_interrupted(own_server, name)
    assert result == {"outcome": "interrupted", "usable": True}


# The same calls through the broker (getSample is refused there at once).
BROKER_CALLS = [name for name in BLOCKING_CALLS if name != "getSample"]


@pytest.mark.parametrize("name", BROKER_CALLS, ids=lambda name: name.replace(" ", "_"))
def test_broker_call_ends_on_ctrl_c_and_the_session_stays_usable(own_broker, name):
    result = run_interrupted(own_broker, f"broker {name}")
    assert result == {"outcome": "interrupted", "usable": True}


# Sets of a list of pairs (one pair, a transaction of several, a module's),
# made while the server is stopped; after the interrupt, sets and gets on the
# same session must get their own replies.
SET_CALLS = ["set pair", "set pairs", "set pairs with a vector", "module set"]


@pytest.mark.parametrize("server", ["own_server", "own_broker"])
@pytest.mark.parametrize("name", SET_CALLS, ids=lambda name: name.replace(" ", "_"))
def test_set_of_pairs_ends_on_ctrl_c_and_later_calls_get_their_own_replies(request, server, name):
    prefix = "broker " if server == "own_broker" else ""
    result = run_interrupted(request.getfixturevalue(server), prefix + name)
    assert result == {"outcome": "interrupted", "usable": True, "answered": True}
