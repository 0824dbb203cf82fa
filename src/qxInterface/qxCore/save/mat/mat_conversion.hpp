#pragma once
// Node data into MAT elements: one struct level per name of the node paths,
// node data at the leaves. Module nodes become a cell with one element per
// chunk, other nodes the element of their newest chunk. The per-type chunk
// layouts are in mat_layouts.hpp.
#include "qxInterface/qxCore/nodes/core_node_tree.hpp"
#include "qxInterface/qxCore/nodes/core_node_visitor.hpp"
#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "qxInterface/qxCore/save/mat/mat_elements.hpp"

#include <memory>
#include <string>

namespace qorvex {

// The root element of one file: a 1 by 1 struct whose values are the
// top-level variables, or the empty matrix for an empty tree. Names that
// are equal in natural order but differ in bytes stay two fields; a path
// that meets another in one field, or whose node would sit where another
// path continues, is logged as not saved.
std::shared_ptr<MATBase> treeToMat(const CoreNodeTree& tree);

class MATVisitor final : public CoreNodeVisitor {
public:
  void visit(qxData<BriskDemodulatorVectorData>& node) override;
  void visit(qxData<BriskScopeVectorData>& node) override;
  void visit(qxData<BriskResultLoggerVectorData>& node) override;
  void visit(qxData<BriskWaveformVectorData>& node) override;
  void visit(qxData<CoreTriggerSample>& node) override;
  void visit(qxData<CoreCounterSample>& node) override;
  void visit(qxData<CoreImpedanceSample>& node) override;
  void visit(qxData<CoreVectorData>& node) override;
  void visit(qxData<CoreAsyncReply>& node) override;
  void visit(qxData<CoreAdvisorWave>& node) override;
  void visit(qxData<CoreSpectrumWave>& node) override;
  void visit(qxData<CoreSweeperWave>& node) override;
  void visit(qxData<CoreTreeChange>& node) override;
  void visit(qxData<CoreScopeWave>& node) override;
  void visit(qxData<CorePwaWave>& node) override;
  void visit(qxData<CoreComplex>& node) override;
  void visit(qxData<CoreDouble>& node) override;
  void visit(qxData<CoreDioSample>& node) override;
  void visit(qxData<CoreAuxInSample>& node) override;
  void visit(qxData<CoreDemodSample>& node) override;
  void visitReserved() override;
  void visit(qxData<CoreInteger>& node) override;
  void visit(qxData<std::string>& node) override;
  void visit(qxData<CoreString>& node) override;
  void visit(QxNodeNone& node) override;

  // Empty for node types without a MAT form (the Brisk vector types).
  std::shared_ptr<MATBase> result;
};

std::shared_ptr<MATStruct> makeChunkHeaderStruct(const ChunkHeader& header);
// Logs the data-loss and timestamp-delta warnings when the flags call for them.
std::shared_ptr<MATStruct> makeLossFlagStruct(const SampleLossState& chunk);

std::shared_ptr<MATBase> makeUint8Scalar(std::uint8_t value);
std::shared_ptr<MATBase> makeUint32Scalar(std::uint32_t value);
std::shared_ptr<MATBase> makeUint64Scalar(std::uint64_t value);
std::shared_ptr<MATBase> makeDoubleScalar(double value);
std::shared_ptr<MATBase> makeLogicalScalar(bool value);
std::shared_ptr<MATBase> makeStringElement(const std::string& text);

// A rows by columns array of T's class taking over the values.
template <typename T>
std::shared_ptr<MATArray<T>> makeMatrix(std::uint64_t rows, std::uint64_t columns, MatValues<T> real,
                                        MatValues<T> imag = {}) {
  return std::make_shared<MATArray<T>>("", matDimension(rows), matDimension(columns),
                                       MatValueType<T>::classCode, std::move(real), std::move(imag));
}

// The frame every node type shares: no chunk gives the empty matrix; a
// module node a 1 by K cell of its chunks (0 by 0 for one empty chunk);
// any other node its newest chunk, or with `useLastValue` the cached last
// record when that chunk is empty.
template <typename T, typename ChunkConverter>
std::shared_ptr<MATBase> nodeToMat(const qxData<T>& node, bool useLastValue, ChunkConverter&& chunkToMat) {
  if (node.chunks.empty()) return makeEmptyMatrix();
  const bool typed = node.isTimestamped();
  if (node.isModuleNode()) {
    if (node.chunks.size() == 1 && node.chunks.front()->data.empty()) return std::make_shared<MATCell>("", 0, 0);
    auto cell = std::make_shared<MATCell>("", 1, node.chunks.size());
    std::uint64_t k = 0;
    for (const auto& chunk : node.chunks) cell->setCell(k++, chunkToMat(*chunk, typed));
    return cell;
  }
  const auto& newest = *node.chunks.back();
  if (useLastValue && newest.data.empty()) {
    qxDataChunk<T> substitute;
    substitute.data.push_back(node.lastSample);
    return chunkToMat(substitute, typed);
  }
  return chunkToMat(newest, typed);
}

}  // namespace qorvex
