"""The C library as the Python tests load it through ctypes: its event
record, and the calls every test of it makes, declared once."""
import ctypes
import os

import pytest


class QXEvent(ctypes.Structure):
    _fields_ = [("valueType", ctypes.c_uint32), ("count", ctypes.c_uint32), ("path", ctypes.c_char * 256),
                ("value", ctypes.c_void_p), ("data", ctypes.c_uint8 * 0x400000)]


def load_capi():
    """The library ctest names, with its session, poll and error calls
    declared (a test declares the others it calls); skips without it."""
    name = os.environ.get("QORVEX_CAPI_LIBRARY")
    if not name:
        pytest.skip("QORVEX_CAPI_LIBRARY names the C library (set by ctest)")
    lib = ctypes.CDLL(name)
    lib.qxAPIInit.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
    lib.qxAPIConnectEx.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_ushort, ctypes.c_int, ctypes.c_char_p]
    lib.qxAPIDisconnect.argtypes = [ctypes.c_void_p]
    lib.qxAPIDestroy.argtypes = [ctypes.c_void_p]
    lib.qxAPIGetLastError.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint]
    lib.qxAPISubscribe.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    lib.qxAPIPollDataEx.argtypes = [ctypes.c_void_p, ctypes.POINTER(QXEvent), ctypes.c_uint]
    lib.qxAPIAllocateEventEx.restype = ctypes.POINTER(QXEvent)
    lib.qxAPIDeallocateEventEx.argtypes = [ctypes.POINTER(QXEvent)]
    return lib
