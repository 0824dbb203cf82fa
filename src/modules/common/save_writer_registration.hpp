#pragma once
// Registers the library's file writers with module saving. An explicit call,
// not a static initialiser: the linker drops unreferenced objects of a
// static library, initialisers included. Runs once however often called.
namespace qorvex {

void registerBuiltinSaveWriters();

}  // namespace qorvex
