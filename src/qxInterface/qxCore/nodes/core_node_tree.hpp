#pragma once
// A tree of node data: node path to node, in byte-wise path order. All nodes
// of one tree hold the same number of chunks, and chunk i of every node
// belongs to the same record; the walks below keep it so.
#include "qxInterface/qxCore/nodes/qx_node.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace qorvex {

class CoreNodeTree : public std::map<std::string, std::shared_ptr<QxNode>> {
public:
  using std::map<std::string, std::shared_ptr<QxNode>>::map;
};

// QxNode::growBy(1) on every node, in path order.
void growAllNodesByOne(CoreNodeTree& tree);
// QxNode::shiftBuffer on every node, in path order.
void shiftAllNodeBuffers(CoreNodeTree& tree);
// The chunk count of the first node; 0 for an empty tree.
std::uint64_t firstNodeChunkCount(const CoreNodeTree& tree);
// Copies every chunk of every source node into the target node of the same
// path (made as an empty copy when missing); target-only nodes gain as many
// empty chunks. Checked before anything changes: an error leaves the target
// as it was.
void mergeNodeMaps(const CoreNodeTree& source, CoreNodeTree& target);
// Moves the `count` oldest chunks of every source node into the target node
// of the same path; target-only nodes are dropped when they hold no chunk,
// else gain `count` empty chunks. Checked before anything changes.
void transferNodeMap(CoreNodeTree& source, CoreNodeTree& target, std::uint64_t count);

}  // namespace qorvex
