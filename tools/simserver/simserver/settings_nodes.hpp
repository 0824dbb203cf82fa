#pragma once
// Nodes that the device settings tests touch: the automatic functions a
// settings load switches off first, and a vector setting of every element type.
#include "simserver/device_catalog.hpp"
#include "simserver/node_tree.hpp"

namespace qorvex::simserver {

// Adds the nodes the tree does not hold yet (another table may already
// define some of them, with hooks of its own).
void addSettingsNodes(NodeTree& tree, const DeviceSpec& device);

}  // namespace qorvex::simserver
