#include "qxInterface/qxCore/nodes/node_factory.hpp"

#include "event_builder.hpp"
#include "qxInterface/qxCore/nodes/core_node_visitor.hpp"
#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

namespace qorvex {
namespace {

// Reports the visitor position and the element count of the node's chunks.
struct Inspector : CoreNodeVisitor {
  int position = -1;
  std::size_t elements = 0;
  template <typename T>
  void look(qxData<T>& node, int p) {
    position = p;
    for (const auto& c : node.chunks) elements += c->data.size();
  }
  void visit(qxData<BriskDemodulatorVectorData>& n) override { look(n, 0); }
  void visit(qxData<BriskScopeVectorData>& n) override { look(n, 1); }
  void visit(qxData<BriskResultLoggerVectorData>& n) override { look(n, 2); }
  void visit(qxData<BriskWaveformVectorData>& n) override { look(n, 3); }
  void visit(qxData<CoreTriggerSample>& n) override { look(n, 4); }
  void visit(qxData<CoreCounterSample>& n) override { look(n, 5); }
  void visit(qxData<CoreImpedanceSample>& n) override { look(n, 6); }
  void visit(qxData<CoreVectorData>& n) override { look(n, 7); }
  void visit(qxData<CoreAsyncReply>& n) override { look(n, 8); }
  void visit(qxData<CoreAdvisorWave>& n) override { look(n, 9); }
  void visit(qxData<CoreSpectrumWave>& n) override { look(n, 10); }
  void visit(qxData<CoreSweeperWave>& n) override { look(n, 11); }
  void visit(qxData<CoreTreeChange>& n) override { look(n, 12); }
  void visit(qxData<CoreScopeWave>& n) override { look(n, 13); }
  void visit(qxData<CorePwaWave>& n) override { look(n, 14); }
  void visit(qxData<CoreComplex>& n) override { look(n, 15); }
  void visit(qxData<CoreDouble>& n) override { look(n, 16); }
  void visit(qxData<CoreDioSample>& n) override { look(n, 17); }
  void visit(qxData<CoreAuxInSample>& n) override { look(n, 18); }
  void visit(qxData<CoreDemodSample>& n) override { look(n, 19); }
  void visitReserved() override { position = 20; }
  void visit(qxData<CoreInteger>& n) override { look(n, 21); }
  void visit(qxData<std::string>& n) override { look(n, 22); }
  void visit(qxData<CoreString>& n) override { look(n, 23); }
  void visit(QxNodeNone&) override { position = 24; }
};

struct FactoryCase {
  std::uint32_t code;
  int apiLevel;
  int position;
  bool timestamped;
};
void PrintTo(const FactoryCase& c, std::ostream* os) { test::printFields(c, os); }

class NodeFactory : public ::testing::TestWithParam<FactoryCase> {};

TEST_P(NodeFactory, MakesTheElementTypeOfTheCode) {
  const auto& p = GetParam();
  auto node = makeEmptyNode(p.code, p.apiLevel);
  Inspector inspector;
  node->accept(inspector);
  EXPECT_EQ(inspector.position, p.position);
  EXPECT_EQ(node->isTimestamped(), p.timestamped);
  EXPECT_TRUE(node->empty());
  EXPECT_EQ(node->path(), "");
  auto one = makeNodeWithOneChunk(p.code, p.apiLevel);
  EXPECT_EQ(one->chunkCount(), 1u);
  EXPECT_TRUE(one->allChunksEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, NodeFactory,
    ::testing::Values(FactoryCase{1, 1, 16, false}, FactoryCase{2, 1, 21, false}, FactoryCase{3, 1, 19, true},
                      FactoryCase{4, 1, 13, false}, FactoryCase{5, 1, 18, true}, FactoryCase{6, 1, 17, true},
                      FactoryCase{7, 1, 22, false}, FactoryCase{8, 1, 14, true}, FactoryCase{16, 1, 12, false},
                      FactoryCase{32, 1, 16, true}, FactoryCase{33, 1, 21, true}, FactoryCase{34, 1, 15, true},
                      FactoryCase{35, 1, 13, true}, FactoryCase{36, 1, 13, true}, FactoryCase{38, 5, 22, true},
                      FactoryCase{38, 6, 23, true}, FactoryCase{46, 1, 5, true}, FactoryCase{47, 1, 4, true},
                      FactoryCase{48, 1, 12, true}, FactoryCase{50, 1, 8, true}, FactoryCase{67, 1, 7, true},
                      FactoryCase{68, 1, 6, true}, FactoryCase{69, 1, 3, true}, FactoryCase{70, 1, 2, true},
                      FactoryCase{71, 1, 1, true}, FactoryCase{72, 1, 0, true}), test::CaseName());

class UnknownNodeType : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(UnknownNodeType, IsRefusedWithItsCode) {
  try {
    makeEmptyNode(GetParam(), 6);
    FAIL();
  } catch (const QXException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Unknown node type (" + std::to_string(GetParam()) + "). Consider to upgrade the Tessra API.");
    EXPECT_EQ(e.code(), 0x8000);
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, UnknownNodeType, ::testing::Values(0u, 9u, 37u, 64u, 65u, 66u, 73u, 0xFFFFFFFFu),
                                                 test::CaseName{"Type"});

// One event of each value type with two records (one for the single-record
// types) goes through the factory and the node's append.
struct RoadCase {
  std::uint32_t code;
  std::size_t expected;
};
void PrintTo(const RoadCase& c, std::ostream* os) { test::printFields(c, os); }

class EventToNode : public ::testing::TestWithParam<RoadCase> {};

TEST_P(EventToNode, AppendsTheEventsRecords) {
  const auto& p = GetParam();
  testing::EventBuilder b(p.code, "/DEV1/X/0/SAMPLE");
  const ValueTypeInfo* info = findValueType(p.code);
  ASSERT_NE(info, nullptr);
  if (info->layout == ValueLayout::Records) {
    b.field(0, std::uint64_t{100}).field(info->recordSize, std::uint64_t{200}).count(2);
  } else {
    b.field(0, std::uint64_t{100}).count(1);
  }
  auto node = makeNodeForEvent(b.event(), 6);
  ASSERT_EQ(node->chunkCount(), 1u);
  node->appendData(b.event());
  Inspector inspector;
  node->accept(inspector);
  EXPECT_EQ(inspector.elements, p.expected);
  EXPECT_EQ(node->path(), "/dev1/x/0/sample");
}

INSTANTIATE_TEST_SUITE_P(ValueTypes, EventToNode,
                         ::testing::Values(RoadCase{1, 2}, RoadCase{2, 2}, RoadCase{3, 2}, RoadCase{5, 2},
                                           RoadCase{6, 2}, RoadCase{7, 1}, RoadCase{8, 1}, RoadCase{16, 2},
                                           RoadCase{32, 2}, RoadCase{33, 2}, RoadCase{34, 2}, RoadCase{38, 1},
                                           RoadCase{46, 2}, RoadCase{47, 2}, RoadCase{48, 2}, RoadCase{50, 2},
                                           RoadCase{68, 2}), test::CaseName());

}  // namespace
}  // namespace qorvex
