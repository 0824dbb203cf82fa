"""Run by test_cadl_out_of_memory.py as a process of its own: compiles a
program that needs more memory than the address-space limit leaves, through
qorvex.core.compile_cadl or the C library's qxAPICompileCadl, then goes on
with further calls. Prints one line per step; any other end (a signal, exit
127) is the failure the test looks for.

    out_of_memory_child.py python|capi <margin MiB> <source MiB>
"""
import ctypes
import json
import os
import resource
import sys
import tempfile

QX_ERROR_MALLOC = 0x8002
SMALL = "var a = getUserReg(0);\nsetUserReg(1, a + 1);\n"


class CompileResult(ctypes.Structure):
    _fields_ = [("elfData", ctypes.POINTER(ctypes.c_uint8)), ("elfSize", ctypes.c_uint32),
                ("messages", ctypes.c_char_p)]


def python_compiler(waves):
    import qorvex.core as core

    def compile_(source):
        try:
            core.compile_cadl(source, "VarnLI", wavepath=waves)
            return "compiled"
        except MemoryError:
            return "MemoryError"
    return compile_


def capi_compiler(waves):
    lib = ctypes.CDLL(os.environ["QORVEX_CAPI_LIBRARY"])
    lib.qxAPIAllocateCompileResult.restype = ctypes.POINTER(CompileResult)
    lib.qxAPIDeallocateCompileResult.argtypes = [ctypes.POINTER(CompileResult)]
    lib.qxAPICompileCadl.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint,
                                     ctypes.c_char_p, ctypes.POINTER(CompileResult)]
    result = lib.qxAPIAllocateCompileResult()  # before the limit: the call's own state
    parameters = json.dumps({"wavepath": waves}).encode()

    def compile_(source):
        code = lib.qxAPICompileCadl(source.encode(), b"VarnLI", b"", 0, parameters, result)
        return {0: "compiled", QX_ERROR_MALLOC: "MemoryError"}.get(code, f"code {code:#x}")
    return compile_


def address_space_bytes():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no VmSize")


def main():
    mode, margin, source_mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    waves = tempfile.mkdtemp()
    compile_ = python_compiler(waves) if mode == "python" else capi_compiler(waves)
    line = "a = a + 1;\n"
    large = "var a = 0;\n" + line * (source_mib * 2**20 // len(line))
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    # No compile before the limit: the first one runs on threads that are new.
    resource.setrlimit(resource.RLIMIT_AS, (address_space_bytes() + margin * 2**20, hard))
    print("large:", compile_(large), flush=True)
    # Still under the limit: a small compile either fits or is refused alike.
    print("small under the limit:", compile_(SMALL), flush=True)
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    print("small:", compile_(SMALL), flush=True)


main()
