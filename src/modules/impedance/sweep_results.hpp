#pragma once
// The internal sweep's result for one node: the first wave of its last chunk.
#include "qxInterface/qxCore/nodes/core_node_tree.hpp"
#include "qxInterface/qxCore/waves/core_sweeper_wave.hpp"

#include <string>

namespace qorvex {

// Throws QXException naming the path when the sweep delivered nothing for
// it: no node, a node of another type, or no wave.
CoreSweeperWave& lastSweepWave(CoreNodeTree& tree, const std::string& path);

}  // namespace qorvex
