#pragma once
// pybind11 takes a Python object it could not make (an int, a str, the list
// for a returned vector) for a bug of its own: with assertions on, its
// failure path asserts that no Python error is set, and under no memory the
// MemoryError is, so the interpreter aborts. A call that runs out of memory
// must raise, never end the script: the build includes this header first in
// every source of the extension, so pybind11 is read here once, with its
// assertions off; the extension's own assertions stay on below it.
#ifndef NDEBUG
#define NDEBUG
#define QORVEX_PYBIND11_WITHOUT_ASSERTIONS
#endif
#include <pybind11/pybind11.h>
#ifdef QORVEX_PYBIND11_WITHOUT_ASSERTIONS
#undef NDEBUG
#undef QORVEX_PYBIND11_WITHOUT_ASSERTIONS
#endif
#include <cassert>
