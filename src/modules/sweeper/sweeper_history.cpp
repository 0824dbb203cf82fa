#include "modules/sweeper/sweeper_history.hpp"

#include <cmath>
#include <limits>

#include "modules/common/module_save.hpp"
#include "qxInterface/qxCore/nodes/chunk_header.hpp"
#include "qxInterface/qxCore/waves/sweeper_statistics.hpp"

namespace qorvex {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint32_t kChunkFinished = 1;

}  // namespace

SweeperHistory::SweeperHistory(std::shared_ptr<EntryNameGenerator> names) : names_(std::move(names)) {}

qxData<CoreSweeperWave>& SweeperHistory::waveNodeFor(const std::string& path, double timebase) {
  auto it = nodes_.find(path);
  if (it == nodes_.end()) {
    const std::uint64_t chunks = std::max<std::uint64_t>(firstNodeChunkCount(nodes_), 1);
    auto node = std::make_shared<qxData<CoreSweeperWave>>(true);
    node->growBy(chunks);
    node->setModuleNode(true);
    node->setTimeBase(timebase);
    it = nodes_.emplace(path, std::move(node)).first;
  } else if (it->second->empty()) {
    it->second->growBy(1);
  }
  return static_cast<qxData<CoreSweeperWave>&>(*it->second);
}

void SweeperHistory::addPoint(const std::string& path, const StatisticsHolder& statistics,
                              const SweepPointInfo& info) {
  auto& node = waveNodeFor(path, info.timebase);
  auto& chunk = node.lastDataChunk();
  if (!chunk.header->isHeaderValid()) {
    const std::string name = names_ ? names_->nameFor(info.nextTimestamp) : std::string();
    chunk.header = std::make_shared<ChunkHeader>(info.nextTimestamp, name);
    chunk.header->bandwidth = kNaN;
  }
  chunk.header->changedtimestamp = info.nextTimestamp;
  chunk.lastTimestamp = info.nextTimestamp;
  if (chunk.data.empty()) {
    const std::uint8_t flags = static_cast<std::uint8_t>((info.sincFilter ? 2 : 0) + (info.phaseUnwrap ? 1 : 0));
    chunk.data.push_back(CoreSweeperWave::fromStatistics(statistics, info.pointCount, flags,
                                                         static_cast<std::uint8_t>(info.scan),
                                                         static_cast<std::uint8_t>(info.bandwidthControl),
                                                         info.centerFrequency.has_value()));
  }
  chunk.header->bandwidth = info.bandwidthControl == 2 ? kNaN : info.bandwidth;

  SweepPointSettings settings;
  settings.bandwidth = info.bandwidth;
  settings.tc = info.timeConstant.value_or(kNaN);
  settings.tcmeas = info.measuredTimeConstant.value_or(kNaN);
  settings.settling = info.pointSettlingTime.value_or(kNaN);
  settings.settimestamp = info.setTimestamp.value_or(0);
  settings.nexttimestamp = info.nextTimestamp;
  settings.centerfrequency = info.centerFrequency.value_or(kNaN);
  CoreSweeperWave& wave = chunk.data.back();
  wave.setPoint(info.timestamp, info.gridValue, statistics, settings, info.waveIndex);
  if (info.hasPhase && info.phaseUnwrap) wave.unwrapPhase("phase");
}

void SweeperHistory::limitHistory(std::uint64_t n) {
  if (firstNodeChunkCount(nodes_) < n) return;
  for (auto& [path, node] : nodes_) node->resize(n);
}

void SweeperHistory::finishLastChunks() {
  for (auto& [path, node] : nodes_) {
    if (!node->empty()) node->lastChunkHeader()->setFlag(kChunkFinished, true);
  }
}

void SweeperHistory::clearUnfinishedLastChunks() {
  for (auto& [path, node] : nodes_) {
    if (!node->empty() && (node->lastChunkHeader()->flags & kChunkFinished) == 0) node->clearLastBuffer();
  }
}

void SweeperHistory::growAll() {
  for (auto& [path, node] : nodes_) node->growBy(1);
}

bool SweeperHistory::anyNodeEmpty() const {
  for (const auto& [path, node] : nodes_) {
    if (node->empty()) return true;
  }
  return false;
}

bool SweeperHistory::allLastChunksStarted() const {
  if (nodes_.empty()) return false;
  for (const auto& [path, node] : nodes_) {
    if (node->empty() || !node->lastChunkHeader()->isHeaderValid()) return false;
  }
  return true;
}

void SweeperHistory::stampLast(const std::string& path, std::uint64_t timestamp) {
  const auto it = nodes_.find(path);
  if (it != nodes_.end()) it->second->setLastTimestamp(timestamp);
}

void SweeperHistory::moveTo(CoreNodeTree& tree, bool keepLastChunk) {
  if (&tree != &nodes_) {
    tree.clear();
    tree.swap(nodes_);
  }
  if (!keepLastChunk) return;
  for (const auto& [path, node] : tree) nodes_.emplace(path, node->makeLastChunkCopy());
}

void SweeperHistory::saveOnRequest(ModuleSave& save, const DeviceType& device) { save.saveIfRequested(nodes_, device); }

void SweeperHistory::saveOnRead(ModuleSave& save, const DeviceType& device) { save.saveOnReadIfEnabled(nodes_, device); }

}  // namespace qorvex
