#include "qxInterface/qxCore/nodes/core_node_tree.hpp"

#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "support/exception_text.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

namespace qorvex {
namespace {

using DemodNode = qxData<CoreDemodSample>;

// A demodulator node of `chunks` chunks; chunk i holds one sample at base + i.
std::shared_ptr<DemodNode> node(std::size_t chunks, std::uint64_t base = 0) {
  auto n = std::make_shared<DemodNode>(true);
  for (std::size_t i = 0; i < chunks; ++i) {
    auto c = std::make_shared<DemodNode::Chunk>();
    auto s = CoreDemodSample::makeDefault();
    s.timestamp = base + i;
    c->data.push_back(s);
    n->chunks.push_back(c);
  }
  return n;
}

using test::messageOf;

TEST(CoreNodeTree, KeysCompareByteWise) {
  CoreNodeTree tree;
  tree["/dev1/b"] = node(1);
  tree["/dev1/a/b"] = node(1);
  tree["/dev1/a"] = node(1);
  auto it = tree.begin();
  EXPECT_EQ((it++)->first, "/dev1/a");
  EXPECT_EQ((it++)->first, "/dev1/a/b");
  EXPECT_EQ((it++)->first, "/dev1/b");
}

TEST(CoreNodeTree, FirstNodeChunkCount) {
  CoreNodeTree tree;
  EXPECT_EQ(firstNodeChunkCount(tree), 0u);
  tree["/b"] = node(2);
  tree["/a"] = node(4);
  EXPECT_EQ(firstNodeChunkCount(tree), 4u);
}

TEST(CoreNodeTree, MergeCopiesEveryChunkAndKeepsNodesInStep) {
  CoreNodeTree source{{"/dev1/b", node(3, 10)}, {"/dev1/d", node(3, 20)}};
  CoreNodeTree target{{"/dev1/a", node(1)}, {"/dev1/c", node(1)}, {"/dev1/e", node(1)}};
  mergeNodeMaps(source, target);
  ASSERT_EQ(target.size(), 5u);
  for (const auto& [path, n] : target) EXPECT_EQ(n->chunkCount(), (path == "/dev1/b" || path == "/dev1/d") ? 3u : 4u) << path;
  auto b = std::dynamic_pointer_cast<DemodNode>(target["/dev1/b"]);
  EXPECT_EQ(b->chunks.back()->data.front().timestamp, 12u);
  EXPECT_NE(b->chunks.back(), std::dynamic_pointer_cast<DemodNode>(source["/dev1/b"])->chunks.back());
  EXPECT_EQ(source["/dev1/b"]->chunkCount(), 3u);

  CoreNodeTree empty;
  mergeNodeMaps(empty, target);
  EXPECT_EQ(target["/dev1/a"]->chunkCount(), 4u);
}

TEST(CoreNodeTree, MergeErrorsLeaveTheTargetAsItWas) {
  CoreNodeTree uneven{{"/a", node(2)}, {"/b", node(3)}};
  CoreNodeTree target{{"/0", node(1)}};
  EXPECT_EQ(messageOf([&] { mergeNodeMaps(uneven, target); }), "Not enough or too many chunks available to copy.");
  EXPECT_EQ(target.size(), 1u);
  EXPECT_EQ(target["/0"]->chunkCount(), 1u);

  CoreNodeTree source{{"/a", node(2)}, {"/b", node(2)}};
  CoreNodeTree mixed{{"/a", node(1)}, {"/b", std::make_shared<qxData<CoreDouble>>(true)}};
  EXPECT_EQ(messageOf([&] { mergeNodeMaps(source, mixed); }), "Nodes of different types cannot be transferred.");
  EXPECT_EQ(mixed["/a"]->chunkCount(), 1u);

  CoreNodeTree withNone{{"/a", node(1)}, {"/z", std::make_shared<QxNodeNone>()}};
  EXPECT_EQ(messageOf([&] { mergeNodeMaps(source, withNone); }), "qxNodeNone cannot grow.");
  EXPECT_EQ(withNone["/a"]->chunkCount(), 1u);
}

TEST(CoreNodeTree, TransferMovesChunksAndDropsEmptyTargetOnlyNodes) {
  CoreNodeTree source{{"/b", node(3, 10)}, {"/d", node(3, 20)}};
  auto moved = std::dynamic_pointer_cast<DemodNode>(source["/b"])->chunks.front();
  CoreNodeTree target{{"/a", node(1)}, {"/c", std::make_shared<DemodNode>(true)}, {"/e", node(2)}};
  transferNodeMap(source, target, 2);
  EXPECT_EQ(target.count("/c"), 0u);
  EXPECT_EQ(target["/a"]->chunkCount(), 3u);
  EXPECT_EQ(target["/e"]->chunkCount(), 4u);
  EXPECT_EQ(std::dynamic_pointer_cast<DemodNode>(target["/b"])->chunks.front(), moved);
  EXPECT_EQ(source["/b"]->chunkCount(), 1u);
  EXPECT_EQ(source["/d"]->chunkCount(), 1u);
}

TEST(CoreNodeTree, TransferShortfallLeavesBothTreesAsTheyWere) {
  CoreNodeTree source{{"/a", node(3)}, {"/b", node(1)}};
  CoreNodeTree target{{"/0", node(1)}};
  EXPECT_EQ(messageOf([&] { transferNodeMap(source, target, 2); }), "Not enough chunks available to transfer.");
  EXPECT_EQ(source["/a"]->chunkCount(), 3u);
  EXPECT_EQ(target.size(), 1u);
  EXPECT_EQ(target["/0"]->chunkCount(), 1u);
}

TEST(CoreNodeTree, GrowAndShiftEveryNode) {
  CoreNodeTree tree{{"/a", node(2)}, {"/b", node(2)}};
  growAllNodesByOne(tree);
  EXPECT_EQ(tree["/a"]->chunkCount(), 3u);
  shiftAllNodeBuffers(tree);
  EXPECT_EQ(tree["/b"]->chunkCount(), 3u);
  EXPECT_TRUE(std::dynamic_pointer_cast<DemodNode>(tree["/b"])->chunks.back()->data.empty());

  CoreNodeTree single{{"/a", node(2)}, {"/b", node(1)}};
  EXPECT_EQ(messageOf([&] { shiftAllNodeBuffers(single); }), "Accessing last data chunk on empty data.");
  EXPECT_EQ(std::dynamic_pointer_cast<DemodNode>(single["/a"])->chunks.back()->data.size(), 1u);
}

}  // namespace
}  // namespace qorvex
