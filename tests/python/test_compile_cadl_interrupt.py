"""Ctrl-C during a long compile_cadl: the compile stops and the call ends with
the signal handler's exception soon after, instead of once the whole compile
is done; the interpreter compiles again as before. Each case runs
interrupted_compile.py in a process of its own."""
import os

import pytest

from conftest import interrupt_child

CHILD = os.path.join(os.path.dirname(__file__), "interrupted_compile.py")
READY_TIMEOUT_S = 20.0
INTO_CALL_S = 0.5
# The child's compile runs for well over ten seconds undisturbed; a stopped
# one ends within a wait slice and the compiler's next look at its flag.
INTERRUPT_BOUND_S = 5.0
EXIT_TIMEOUT_S = 120.0


# The image phase: the program is compiled in seconds, then its 80 MB image
# is made, in about half a second on a quick machine: the signal goes as soon
# as the child says the making has begun.
IMAGE_READY_TIMEOUT_S = 120.0
IMAGE_INTERRUPT_BOUND_S = 1.0


# Per phase: how long until the child is in it, how long into it the signal
# comes, and the bound on the end.
PHASES = {"evaluation": (READY_TIMEOUT_S, INTO_CALL_S, INTERRUPT_BOUND_S),
          "image": (IMAGE_READY_TIMEOUT_S, 0.0, IMAGE_INTERRUPT_BOUND_S)}


@pytest.mark.parametrize("phase", ["evaluation", "image"])
@pytest.mark.parametrize("handler", ["default", "own"])
def test_ctrl_c_ends_a_long_compile_in_each_phase(handler, phase):
    ready_timeout, into_call, bound = PHASES[phase]
    result, sent = interrupt_child([CHILD, handler, phase], ready_timeout, into_call, EXIT_TIMEOUT_S)
    assert result["outcome"] == "interrupted"
    assert result["caught"] - sent < bound
    assert result["same_after"]
