#include "utils/path/path_expressions.hpp"

namespace qorvex {

// Accessors guard against use from other units' static initialization;
// the objects below build them at load all the same.
const boost::regex& deviceOrServerRootRegex() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& re = *new boost::regex("^(/dev[0-9]+/|/qx/)", boost::regex::perl | boost::regex::icase);
  return re;
}

const boost::regex& deviceRootRegex() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& re = *new boost::regex("^/dev[0-9]+/", boost::regex::perl | boost::regex::icase);
  return re;
}

namespace {
[[maybe_unused]] const bool builtAtLoad = (deviceOrServerRootRegex(), deviceRootRegex(), true);
}

}  // namespace qorvex
