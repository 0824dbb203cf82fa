"""A user const function is judged by its calls: a body that fails only for
a value no call passes compiles where it is defined, through Python and the
C library alike; a call that passes such a value is refused, naming the
call's line besides the line in the body."""
import ctypes
import json
import os
import re

import pytest

from const_function_cases import INVALID, VALID, call_line, program


class CompileResult(ctypes.Structure):
    _fields_ = [("elfData", ctypes.POINTER(ctypes.c_uint8)), ("elfSize", ctypes.c_uint32),
                ("messages", ctypes.c_char_p)]


@pytest.fixture(scope="module")
def capi():
    path = os.environ.get("QORVEX_CAPI_LIBRARY")
    if not path:
        pytest.skip("QORVEX_CAPI_LIBRARY names the C library (set by ctest)")
    lib = ctypes.CDLL(path)
    lib.qxAPIAllocateCompileResult.restype = ctypes.POINTER(CompileResult)
    lib.qxAPIDeallocateCompileResult.argtypes = [ctypes.POINTER(CompileResult)]
    lib.qxAPICompileCadl.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint,
                                     ctypes.c_char_p, ctypes.POINTER(CompileResult)]

    def compile_(source, waves):
        result = lib.qxAPIAllocateCompileResult()
        try:
            code = lib.qxAPICompileCadl(source.encode(), b"VarnLI", b"", 0,
                                        json.dumps({"wavepath": str(waves)}).encode(), result)
            messages = result.contents.messages.decode() if result.contents.messages else ""
        finally:
            lib.qxAPIDeallocateCompileResult(result)
        return code, json.loads(messages)["messages"] if messages else ""
    return compile_


@pytest.mark.parametrize("definitions,call,value", VALID, ids=[c[0] for c in VALID])
def test_a_function_failing_only_for_values_no_call_passes_compiles(core, capi, tmp_path, definitions, call, value):
    source = program(definitions, call)
    _, extra = core.compile_cadl(source, "VarnLI", wavepath=str(tmp_path))
    assert extra["messages"] == ""
    code, messages = capi(source, tmp_path)
    assert code == 0 and messages == "", messages


def test_a_var_times_a_parameter_is_judged_at_the_call(core, tmp_path):
    definitions = "var f(const p) { var v = getUserReg(0); return v * (p - 1); }"
    _, extra = core.compile_cadl(program(definitions, "f(3)"), "VarnLI", wavepath=str(tmp_path))
    assert extra["messages"] == ""
    with pytest.raises(RuntimeError, match=re.escape("just be multiplied with a natural number (in 'f' called on line 3)")):
        core.compile_cadl(program(definitions, "f(0.5)"), "VarnLI", wavepath=str(tmp_path))


@pytest.mark.parametrize("definitions,call,text", INVALID, ids=[c[0] for c in INVALID])
def test_a_call_with_a_failing_value_is_refused_at_the_call(core, capi, tmp_path, definitions, call, text):
    source = program(definitions, call)
    line = call_line(definitions)
    # Called from the call's line; a nested call names each call, innermost first.
    context = f"in 'f' called on line {line})"
    with pytest.raises(RuntimeError) as raised:
        core.compile_cadl(source, "VarnLI", wavepath=str(tmp_path))
    assert text in str(raised.value) and context in str(raised.value), str(raised.value)
    if "const g" in definitions:
        assert "(in 'g' called on line 2, " + context in str(raised.value)
    code, messages = capi(source, tmp_path)
    assert code != 0 and text in messages and context in messages, messages
