#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"

#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

namespace qorvex::awg {
namespace {

using NodePtr = std::shared_ptr<Node>;

NodePtr chain(std::initializer_list<NodePtr> nodes) {
  NodePtr first, last;
  for (const auto& n : nodes) {
    if (last) {
      last->next = n;
      n->prev = last;
    } else {
      first = n;
    }
    last = n;
  }
  return first;
}

TEST(NodeTest, DefaultsAndClone) {
  const auto n = makeNode(Node::typePlay, 7);
  EXPECT_EQ(n->asmID, 7);
  EXPECT_EQ(n->config.channelMask, -1);
  EXPECT_EQ(n->slotRelease, 3u);
  EXPECT_EQ(n->self(), n);
  n->parts = 4;
  n->triggerValue = 9;
  n->next = makeNode(Node::typeLoad, 8);
  const auto c = n->clone();
  EXPECT_EQ(c->type, Node::typePlay);
  EXPECT_EQ(c->asmID, 7);
  EXPECT_EQ(c->parts, 4u);
  EXPECT_EQ(c->triggerValue, 9u);
  EXPECT_FALSE(c->next);
  EXPECT_EQ(c->self(), c);
}

TEST(NodeTest, ReplaceLinkOnABranchPrefersNextAndErasesAlternatives) {
  const auto branch = makeNode(Node::typeBranch, 1);
  const auto shared = makeNode(Node::typePlay, 2);
  const auto other = makeNode(Node::typePlay, 3);
  branch->next = shared;
  branch->alternatives = {shared, other};
  const auto fresh = makeNode(Node::typeLoad, 4);
  Node::replaceLink(branch, shared, fresh);
  EXPECT_EQ(branch->next, fresh);
  EXPECT_EQ(branch->alternatives[0], shared);
  EXPECT_EQ(fresh->prev.lock(), branch);
  Node::replaceLink(branch, other, nullptr);
  EXPECT_EQ(branch->alternatives.size(), 1u);
  const auto loop = makeNode(Node::typeLoop, 5);
  loop->body = other;
  Node::replaceLink(loop, other, nullptr);
  EXPECT_FALSE(loop->body);
}

TEST(NodeTest, RemoveKeepsTheSuccessorChain) {
  const auto a = makeNode(Node::typeLoad, 1);
  auto b = makeNode(Node::typePlay, 2);
  const auto c = makeNode(Node::typePlay, 3);
  chain({a, b, c});
  Node::remove(b);
  EXPECT_FALSE(b);
  EXPECT_EQ(a->next, c);
  EXPECT_EQ(c->prev.lock(), a);

  const auto branch = makeNode(Node::typeBranch, 4);
  auto only = makeNode(Node::typePlay, 5);
  branch->alternatives = {only};
  only->prev = branch;
  Node::remove(only);
  EXPECT_TRUE(branch->alternatives.empty());
}

TEST(NodeTest, InsertBefore) {
  const auto a = makeNode(Node::typeLoad, 1);
  const auto b = makeNode(Node::typePlay, 2);
  chain({a, b});
  const auto x = makeNode(Node::typeSetvar, 3);
  b->insertBefore(x);
  EXPECT_EQ(a->next, x);
  EXPECT_EQ(x->next, b);
  EXPECT_EQ(b->prev.lock(), x);
  EXPECT_EQ(x->prev.lock(), a);
}

TEST(NodeTest, SwapWithTheHeadOfALoopBody) {
  const auto start = makeNode(Node::typeLoad, 1);
  const auto loop = makeNode(Node::typeLoop, 2);
  chain({start, loop});
  const auto head = makeNode(Node::typePlay, 3);
  const auto second = makeNode(Node::typePlay, 4);
  loop->body = head;
  head->prev = loop;
  head->next = second;
  second->prev = head;
  loop->swapWithNext(head);
  EXPECT_EQ(start->next, head);
  EXPECT_EQ(head->next, loop);
  EXPECT_EQ(loop->body, second);
  EXPECT_EQ(second->prev.lock(), loop);
  EXPECT_EQ(head->asmID, 1) << "the position of the nearest node above that is no branch or loop";
}

TEST(NodeTest, SwapWithAnUnconnectedNodeThrowsAndChangesNothing) {
  const auto a = makeNode(Node::typeLoad, 1);
  const auto b = makeNode(Node::typePlay, 2);
  const auto c = makeNode(Node::typePlay, 3);
  chain({a, b});
  try {
    a->swapWithNext(c);
    FAIL();
  } catch (const QXAWGCompilerException& e) {
    EXPECT_STREQ(e.what(), "prefetch Error: tried to swap two not connected nodes");
  }
  EXPECT_EQ(a->next, b);
}

TEST(NodeTest, SetsPrecompBeforeNextPlay) {
  EXPECT_TRUE(Node::setsPrecompBeforeNextPlay(nullptr));
  const auto a = makeNode(Node::typeLoad, 1);
  const auto p = makeNode(Node::typeSetPrecomp, 2);
  const auto play = makeNode(Node::typePlay, 3);
  chain({a, p, play});
  EXPECT_TRUE(Node::setsPrecompBeforeNextPlay(a));
  EXPECT_FALSE(Node::setsPrecompBeforeNextPlay(play));
}

// An unrolled loop gives chains of 10^5 nodes; releasing one must not
// recurse once per node.
TEST(NodeTest, LongChainIsReleasedWithoutRecursion) {
  auto head = makeNode(Node::typeLoad, 0);
  auto tail = head;
  for (int i = 1; i < 200000; ++i) {
    auto n = makeNode(Node::typePlay, i);
    n->prev = tail;
    tail->next = n;
    tail = n;
  }
  auto loop = makeNode(Node::typeLoop, -1);
  loop->body = head;
  EXPECT_EQ(Node::lastOfChain(head), tail);
  tail.reset();
  head.reset();
  loop.reset();
  SUCCEED();
}

}  // namespace
}  // namespace qorvex::awg
