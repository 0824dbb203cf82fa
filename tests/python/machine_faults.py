"""What the randomized machines (session_machine.py, module_machine.py)
share: the error a broken invariant raises, and the faults whose checks are
set aside, by number."""
import os


class Violation(AssertionError):
    pass


def faults_set_aside(variable, known):
    """The fault numbers `variable` lists ("1,2" or "1 2"; "" for none), or
    `known` when it is not set."""
    text = os.environ.get(variable)
    if text is None:
        return set(known)
    return {int(n) for n in text.replace(",", " ").split()}
