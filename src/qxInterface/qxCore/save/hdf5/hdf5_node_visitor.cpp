#include "qxInterface/qxCore/save/hdf5/hdf5_node_visitor.hpp"

#include "logging/logger.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_column_maps.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace qorvex {

std::string hdf5GroupPath(std::uint64_t number, const std::string& nodePath) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "/%03llu", static_cast<unsigned long long>(number));
  return digits + nodePath;
}

HDF5CoreNodeVisitor::HDF5CoreNodeVisitor(std::string nodePath, std::shared_ptr<HDF5FileCreator> creator)
    : nodePath(std::move(nodePath)), creator(std::move(creator)) {}

void HDF5CoreNodeVisitor::skipUnsupported(const char* kind) {
  if (!collectOnly) return;
  skippedKind = kind;
  QX_LOG(warning) << "HDF5 files hold no " << kind << "; node " << nodePath << " is not saved.";
}

void HDF5CoreNodeVisitor::visit(qxData<BriskDemodulatorVectorData>&) { skipUnsupported("vector data"); }
void HDF5CoreNodeVisitor::visit(qxData<BriskScopeVectorData>&) { skipUnsupported("vector data"); }
void HDF5CoreNodeVisitor::visit(qxData<BriskResultLoggerVectorData>&) { skipUnsupported("vector data"); }
void HDF5CoreNodeVisitor::visit(qxData<BriskWaveformVectorData>&) { skipUnsupported("vector data"); }
void HDF5CoreNodeVisitor::visit(qxData<CoreVectorData>&) { skipUnsupported("vector data"); }
void HDF5CoreNodeVisitor::visit(qxData<CoreTriggerSample>& node) { writeNodeGroup(node); }
void HDF5CoreNodeVisitor::visit(qxData<CoreCounterSample>& node) { writeNodeGroup(node); }
void HDF5CoreNodeVisitor::visit(qxData<CoreImpedanceSample>& node) { writeNodeGroup(node); }
void HDF5CoreNodeVisitor::visit(qxData<CoreAsyncReply>& node) { writeNodeGroup(node); }
void HDF5CoreNodeVisitor::visit(qxData<CoreAdvisorWave>& node) { writeNodeGroup(node); }
void HDF5CoreNodeVisitor::visit(qxData<CoreSpectrumWave>& node) { writeNodeGroup(node); }
void HDF5CoreNodeVisitor::visit(qxData<CoreSweeperWave>& node) { writeNodeGroup(node); }
void HDF5CoreNodeVisitor::visit(qxData<CoreTreeChange>& node) { writeNodeGroup(node); }
void HDF5CoreNodeVisitor::visit(qxData<CoreScopeWave>& node) { writeNodeGroup(node); }
void HDF5CoreNodeVisitor::visit(qxData<CorePwaWave>& node) { writeNodeGroup(node); }
void HDF5CoreNodeVisitor::visit(qxData<CoreComplex>& node) { writeNodeGroup(node); }
void HDF5CoreNodeVisitor::visit(qxData<CoreDouble>& node) { writeNodeGroup(node); }
void HDF5CoreNodeVisitor::visit(qxData<CoreDioSample>& node) { writeNodeGroup(node); }
void HDF5CoreNodeVisitor::visit(qxData<CoreAuxInSample>& node) { writeNodeGroup(node); }
void HDF5CoreNodeVisitor::visit(qxData<CoreDemodSample>& node) { writeNodeGroup(node); }
void HDF5CoreNodeVisitor::visit(qxData<CoreInteger>& node) { writeNodeGroup(node); }
void HDF5CoreNodeVisitor::visit(qxData<std::string>& node) { writeNodeGroup(node); }
void HDF5CoreNodeVisitor::visit(qxData<CoreString>& node) { writeNodeGroup(node); }

template <typename T>
void HDF5CoreNodeVisitor::writeNodeGroup(qxData<T>& node) {
  if (collectOnly) {
    CollectedChunks chunks;
    chunks.module = node.isModuleNode();
    chunks.chunkCount = node.chunks.size();
    if (chunks.module) {
      for (const auto& chunk : node.chunks) {
        chunks.createdTimestamps.push_back(chunk && chunk->header ? chunk->header->createdtimestamp : 0);
      }
    }
    collected[nodePath] = std::move(chunks);
    return;
  }

  creator->appendMode = !node.isModuleNode();
  if (!chunkIndices) return;
  const auto entry = chunkIndices->find(nodePath);
  if (entry == chunkIndices->end()) return;
  const auto& indices = entry->second;
  const auto found = std::find(indices.begin(), indices.end(), chunkIndex);
  if (found == indices.end()) return;
  const auto position = static_cast<std::size_t>(found - indices.begin());
  // A node with fewer chunks than its list (changed since the collect pass) is skipped there.
  if (position >= node.chunks.size()) return;
  const auto& chunk = *std::next(node.chunks.begin(), static_cast<std::ptrdiff_t>(position));
  if (!chunk) return;

  const auto groupPath = hdf5GroupPath(creator->numberedGroups ? groupNumber : 0, nodePath);
  if (chunk->data.empty()) {
    writeEmptyChunkColumns(node, groupPath);
    return;
  }

  const ChunkHeader noHeader;
  const ChunkHeader& header = chunk->header ? *chunk->header : noHeader;
  const detail::GridShape grid{header.gridrows == 0 ? 1u : header.gridrows, header.gridcols};
  detail::forEachValueType([&](auto tag) {
    using V = typename decltype(tag)::type;
    creator->writeColumnMap(groupPath, detail::makeColumns<V>(chunk->data), grid);
  });
  if (node.isModuleNode()) creator->writeChunkHeader(header, chunk->lossState(), groupPath);
  if constexpr (std::is_same_v<T, CoreSweeperWave>) creator->writeSweeperHeader(chunk->data.front(), groupPath);
  creator->writeNodeAttributes(groupPath, detail::nodeTypeName<T>(), node.timeBase());
  creator->writeRootAttributes();
}

template <typename T>
void HDF5CoreNodeVisitor::writeEmptyChunkColumns(const qxData<T>& node, const std::string& groupPath) {
  // The latest value: the last element of the newest chunk, else the cached one.
  const auto& newest = node.chunks.back();
  const std::vector<T> probe{newest && !newest->data.empty() ? newest->data.back() : node.lastSample};
  const detail::GridShape row{1, 0};
  // The uint64 columns ("timestamp" among them) go with the first value
  // type written, once, so raw columns stay aligned.
  bool uint64Written = false;
  detail::forEachValueType([&](auto tag) {
    using V = typename decltype(tag)::type;
    const auto columns = detail::makeColumns<V>(probe);
    if (columns.empty() || creator->linkExists(groupPath + "/" + columns.begin()->first)) return;
    if constexpr (std::is_same_v<V, std::uint64_t>) {
      // A lone "timestamp" only ever comes with another value type.
      if (!uint64Written && (columns.size() > 1 || columns.count("timestamp") == 0)) {
        creator->writeColumnMap(groupPath, columns, row);
        uint64Written = true;
      }
    } else {
      creator->writeColumnMap(groupPath, columns, row);
      if (!uint64Written) {
        const auto integers = detail::makeColumns<std::uint64_t>(probe);
        if (!integers.empty()) creator->writeColumnMap(groupPath, integers, row);
        uint64Written = true;
      }
    }
  });
}

}  // namespace qorvex
