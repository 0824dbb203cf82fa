#pragma once
// Node-path roots: "/devN/" of a device or "/qx/" of the server. Compiled
// case-insensitive when the library is loaded.
#include <boost/regex.hpp>

namespace qorvex {

// "^(/dev[0-9]+/|/qx/)"
const boost::regex& deviceOrServerRootRegex();
// "^/dev[0-9]+/"
const boost::regex& deviceRootRegex();

}  // namespace qorvex
