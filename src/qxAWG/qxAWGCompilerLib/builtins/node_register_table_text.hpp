#pragma once
// The reader of the node register table text (node_register_tables.txt,
// embedded at build time). Exposed for its tests; built-ins use the makers
// of node_register.hpp.
#include "qxAWG/qxAWGCompilerLib/builtins/node_register.hpp"

#include <map>
#include <stdexcept>
#include <string>

namespace qorvex::awg::detail {

// Every table of the text by name. A malformed text throws
// std::runtime_error naming the line.
std::map<std::string, NodeRegisterMap> parseNodeRegisterTables(const std::string& text);

// The embedded tables, read once per process.
const std::map<std::string, NodeRegisterMap>& embeddedNodeRegisterTables();

}  // namespace qorvex::awg::detail
