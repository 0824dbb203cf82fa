#pragma once
// Registers the library's file writers with module saving. An explicit call,
// not a static initialiser: the linker drops unreferenced objects of a
// static library, initialisers included. Runs once however often called.
#include <boost/filesystem/path.hpp>

namespace qorvex {

void registerBuiltinSaveWriters();

// The folder of the ZView template: the user's settings folder unless
// QORVEX_SAVE_TEMPLATE_DIR names another (tests keep away from the user's).
boost::filesystem::path zviewTemplateDirectory();

}  // namespace qorvex
