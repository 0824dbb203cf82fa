"""A set of a list of pairs runs on a thread kept for the next one; a process
forked after such a set has none of those threads and must make its own
instead of waiting for them (multiprocessing forks by default)."""
import multiprocessing

from conftest import DEV

DOUBLE = f"/{DEV}/system/sim/double"
# Only keeps a broken child from hanging the test.
CHILD_TIMEOUT_S = 30.0


def set_in_child(core, port, value, result):
    daq = core.qxDAQServer("127.0.0.1", port, 6)
    daq.set([(DOUBLE, value)])
    result.put(daq.getDouble(DOUBLE))


def test_a_forked_child_sets_a_list_of_pairs(core, server, daq):
    daq.set([(DOUBLE, 1.25)])
    context = multiprocessing.get_context("fork")
    result = context.Queue()
    child = context.Process(target=set_in_child, args=(core, server.port, 2.5, result))
    child.start()
    child.join(CHILD_TIMEOUT_S)
    hung = child.is_alive()
    if hung:
        child.kill()
        child.join()
    assert not hung, "the child's set never ended"
    assert child.exitcode == 0
    assert result.get(timeout=CHILD_TIMEOUT_S) == 2.5
    # The parent's kept thread still serves it.
    daq.set([(DOUBLE, 3.75)])
    assert daq.getDouble(DOUBLE) == 3.75
