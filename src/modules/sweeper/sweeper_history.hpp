#pragma once
// Results of a sweeper between reads: one sweeper-wave node per result path,
// one chunk per sweep pass, kept aligned chunk for chunk across the nodes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "qxInterface/qxCore/nodes/core_node_tree.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/waves/core_sweeper_wave.hpp"
#include "utils/timing/entry_name_generator.hpp"

namespace qorvex {

class DeviceType;
class ModuleSave;
class StatisticsHolder;

// What the sweeper knows of one point beside its statistics.
struct SweepPointInfo {
  double timebase = 0.0;
  double gridValue = 0.0;
  double bandwidth = 0.0;
  std::optional<double> timeConstant;
  std::optional<double> measuredTimeConstant;
  std::optional<double> pointSettlingTime;
  std::optional<std::uint64_t> setTimestamp;
  std::optional<double> centerFrequency;
  std::uint64_t timestamp = 0;
  std::uint64_t nextTimestamp = 0;
  std::uint64_t pointCount = 0;
  std::uint64_t waveIndex = 0;
  std::uint64_t scan = 0;
  std::uint64_t bandwidthControl = 0;
  bool hasPhase = false;
  bool sincFilter = false;
  bool phaseUnwrap = false;
};

class SweeperHistory {
public:
  // Chunk names come from the module's result-entry name generator.
  explicit SweeperHistory(std::shared_ptr<EntryNameGenerator> names);

  // Writes the point into the wave of the path's last chunk, opening header
  // and wave on the first point of a pass. A wave index beyond the wave's
  // point count throws.
  void addPoint(const std::string& path, const StatisticsHolder& statistics, const SweepPointInfo& info);
  // The path's node, made with as many empty chunks as the others have.
  qxData<CoreSweeperWave>& waveNodeFor(const std::string& path, double timebase);

  // Keeps the newest n chunks per node once the first node has n or more.
  void limitHistory(std::uint64_t n);
  void finishLastChunks();
  void clearUnfinishedLastChunks();
  void growAll();
  bool anyNodeEmpty() const;
  bool allLastChunksStarted() const;
  bool empty() const noexcept { return nodes_.empty(); }
  void stampLast(const std::string& path, std::uint64_t timestamp);

  // Hands every node to the reader's tree (emptied first). With
  // keepLastChunk the history keeps a copy of each last chunk to go on filling.
  void moveTo(CoreNodeTree& tree, bool keepLastChunk);

  void saveOnRequest(ModuleSave& save, const DeviceType& device);
  void saveOnRead(ModuleSave& save, const DeviceType& device);

  const CoreNodeTree& nodes() const noexcept { return nodes_; }

private:
  CoreNodeTree nodes_;
  std::shared_ptr<EntryNameGenerator> names_;
};

}  // namespace qorvex
