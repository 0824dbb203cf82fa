#pragma once
// Hands every node to the group writer of its element type. In the collect
// pass it records the created timestamps of a module node's chunks; in the
// write pass it writes the node's chunk of one chunk index into the group
// "/NNN" + node path: the columns, or the node's latest value for an empty
// chunk, then the chunk header (module nodes), the sweeper header, the
// node attributes and the root attributes.
#include "qxInterface/qxCore/nodes/core_node_visitor.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_file_creator.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qorvex {

// Node path -> the chunk index of every chunk of the node, in chunk order.
using ChunkIndexTable = std::map<std::string, std::vector<std::uint64_t>>;

// What the collect pass learns of one node.
struct CollectedChunks {
  bool module = false;
  std::uint64_t chunkCount = 0;
  std::vector<std::uint64_t> createdTimestamps;  // module nodes only
};

class HDF5CoreNodeVisitor final : public CoreNodeVisitor {
public:
  HDF5CoreNodeVisitor(std::string nodePath, std::shared_ptr<HDF5FileCreator> creator);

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
  void visitReserved() override {}
  void visit(qxData<CoreInteger>& node) override;
  void visit(qxData<std::string>& node) override;
  void visit(qxData<CoreString>& node) override;
  void visit(QxNodeNone& node) override {}

  std::string nodePath;
  std::shared_ptr<HDF5FileCreator> creator;  // empty in the collect pass
  bool collectOnly = false;
  std::map<std::string, CollectedChunks> collected;          // collect-pass output
  const char* skippedKind = nullptr;                         // collect pass: the kind HDF5 files hold none of
  std::shared_ptr<const ChunkIndexTable> chunkIndices;       // write-pass input
  std::uint64_t chunkIndex = 0;
  std::uint64_t groupNumber = 0;

private:
  template <typename T>
  void writeNodeGroup(qxData<T>& node);
  template <typename T>
  void writeEmptyChunkColumns(const qxData<T>& node, const std::string& groupPath);
  // Vector and Brisk data have no HDF5 layout: one warning per node and save.
  void skipUnsupported(const char* kind);
};

// "/" + the number in at least three digits + the node path.
std::string hdf5GroupPath(std::uint64_t number, const std::string& nodePath);

}  // namespace qorvex
