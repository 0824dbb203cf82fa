#pragma once
// The node properties of a listing as the JSON text both protocols answer.
#include <string>
#include <vector>

#include "simserver/node_tree.hpp"

namespace qorvex::simserver {

// One member per listed node; the empty text when none was listed.
std::string nodePropsJson(const NodeTree& tree, const std::vector<std::string>& names);

}  // namespace qorvex::simserver
