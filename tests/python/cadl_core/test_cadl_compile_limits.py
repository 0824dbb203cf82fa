"""A compile-time loop that never ends, inside other compile-time loops:
the first "too many iterations" ends the compile, in bounded time and
memory (the compile runs as a child process under an address-space limit)."""
import os
import resource
import subprocess

import pytest

if not os.environ.get("QORVEX_CADL_COMPILE"):
    # Run by its own ctest entry (cadl_compile_image_tests), which names the program.
    pytest.skip("QORVEX_CADL_COMPILE names the compile program (set by ctest)", allow_module_level=True)

RUN_TIMEOUT_S = 120
# One runaway loop unrolls to its limit in about 0.6 GB; each further pass of
# an enclosing loop would add as much again.
ADDRESS_SPACE_LIMIT = 2 << 30
TOO_MANY = ("too many iterations to unroll this loop, use a const variable for infinite loop or a var variable "
            "for this many iterations")

RUNAWAY = "cvar k = 0;\nwhile (k >= 0) {\n  k = k + 1;\n  setUserReg(0, k);\n}\n"


def _sanitized(program):
    # An address-sanitized build reserves terabytes of address space up front.
    with open(program, "rb") as f:
        return b"__asan_init" in f.read()


def _limit_address_space():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE_LIMIT, ADDRESS_SPACE_LIMIT))


NESTINGS = [
    ("alone", RUNAWAY, 2),
    ("in_for", "cvar i;\nfor (i = 0; i < 12; i++) {\n" + RUNAWAY + "}\n", 4),
    ("in_while_in_for", "cvar i;\ncvar j;\nfor (i = 0; i < 12; i++) {\nj = 0;\nwhile (j < 12) {\nj = j + 1;\n"
     + RUNAWAY + "}\n}\n", 8),
    ("in_repeat", "repeat (12) {\n" + RUNAWAY + "}\n", 3),
    ("in_do_while", "cvar i = 0;\ndo {\ni = i + 1;\n" + RUNAWAY + "} while (i < 12);\n", 5),
]


@pytest.mark.parametrize("label, source, line", NESTINGS, ids=[n[0] for n in NESTINGS])
def test_runaway_inner_loop_ends_the_compile_at_its_first_error(tmp_path, label, source, line):
    program = os.environ["QORVEX_CADL_COMPILE"]
    src = tmp_path / "runaway.seqc"
    src.write_text(source)
    result = subprocess.run([program, "16", str(src), str(tmp_path / "runaway.elf")], capture_output=True,
                            text=True, timeout=RUN_TIMEOUT_S, check=False,
                            preexec_fn=None if _sanitized(program) else _limit_address_space)
    assert result.returncode == 1, result.stderr
    errors = [text for text in result.stderr.splitlines() if text.startswith("Compiler Error")]
    assert errors == [f"Compiler Error (line: {line}): {TOO_MANY}"], result.stderr
    assert not (tmp_path / "runaway.elf").exists()
