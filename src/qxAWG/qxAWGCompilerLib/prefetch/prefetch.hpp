#pragma once
// The waveform prefetch planner of one compilation. It takes the plan graph
// the evaluation built beside the instruction list, gives every play a load,
// decides where each load happens and where it sits in the cache, and
// finally writes the prefetch, configuration and play instructions into the
// list. The passes live in their own files: preparation (prefetch.cpp),
// load placement, play-state propagation, the cache walk, the rewriting and
// the dump.
#include "qxAWG/qxAWGCompilerLib/backend/asm_entry.hpp"
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_config.hpp"
#include "qxAWG/qxAWGCompilerLib/core/cancel_callback.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/cache.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/play_config.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace qorvex::awg {

class AsmCommands;
class Resources;
class Waveform;

// What the planner reads of the compile configuration.
struct PrefetchSettings {
  std::uint32_t deviceType = 0;
  bool explicitPrefetch = false;
  bool fifoPlayMode = false;
  std::uint64_t coreCount = 1;
  std::uint64_t coreIndex = 0;

  static PrefetchSettings of(const AWGCompilerConfig& config) {
    return {config.deviceType, config.explicitPrefetch, config.fifoPlayMode, config.coreCount, config.coreIndex};
  }
};

class Prefetch {
public:
  using NodePtr = std::shared_ptr<Node>;
  using WaveformPtr = std::shared_ptr<Waveform>;
  using WarningCallback = std::function<void(const std::string&)>;
  // True when the compilation is to stop.
  using CancelPoll = std::function<bool()>;

  Prefetch(PrefetchSettings settings, const DeviceConstants& constants, std::shared_ptr<AsmCommands> asmCommands,
           std::shared_ptr<Resources> resources, WarningCallback warn);

  Prefetch(const AWGCompilerConfig& config, const DeviceConstants& constants,
           std::shared_ptr<AsmCommands> asmCommands, std::shared_ptr<Resources> resources, WarningCallback warn)
      : Prefetch(PrefetchSettings::of(config), constants, std::move(asmCommands), std::move(resources),
                 std::move(warn)) {}

  void setCancel(CancelPoll cancel) { cancel_ = std::move(cancel); }
  // The compile's cancel callback, held weakly and polled between nodes.
  void setCancel(CancelCallbackRef cancel) {
    cancel_ = [cancel = std::move(cancel)] { return cancelRequested(cancel); };
  }
  // The root: a load without waveform at startEntry (the empty load marker
  // behind the start label), followed by firstNode; sets every back link.
  void buildRoot(const NodePtr& firstNode, AsmEntry& startEntry);
  // Implicit loads, compacted branches, loop copies of setvars, shared
  // loads of locked waveforms, concurrency and the waveform pass.
  void prepare();
  std::vector<WaveformPtr>& coreWaveformList(std::size_t index);
  // FIFO play mode: which played waveforms need a fixed cache place.
  void markFixed();
  void place();
  // Prints the plan from node (the root when empty); see plan_dump.cpp.
  void dump(const NodePtr& node, int indent) const;
  void dump(const NodePtr& node, int indent, std::ostream& out) const;
  // A copy of the list with the planned instructions inserted; the second
  // form takes the list over instead of copying every entry.
  AsmList rewrite(const AsmList& asmList);
  AsmList rewrite(AsmList&& asmList);
  std::int32_t waveSelectSummary() const;
  bool anyAuxOutput() const;

  // The passes on their own (placement and tests call them).
  std::uint32_t maxCoreBytes() const;
  NodePtr loadAllUpFront(const NodePtr& root);
  void hoistLoads(const NodePtr& root);
  void moveLoadsBeforeSync(const NodePtr& root);
  void mergeLoads(NodePtr a, const NodePtr& b);
  // Net cache bytes loaded minus played in the node's subtree.
  std::int32_t balance(const NodePtr& node) const;
  void propagate(const NodePtr& start);
  bool configChanged(const NodePtr& play) const;
  void allocateWalk(const NodePtr& start, const std::shared_ptr<Cache>& cache);
  NodePtr findLoadOf(const Cache::PointerPtr& slot) const;

  // Test seam: after every move or merge, walk again from the root (the
  // plain form of hoistLoads, quadratic on long programs) instead of
  // resuming where the change happened.
  void setRestartFromRoot(bool restart) { restartFromRoot_ = restart; }

  const NodePtr& root() const { return root_; }
  const std::shared_ptr<Cache>& cache() const { return cache_; }
  bool upFront() const { return upFront_; }
  bool uniformConfig() const { return uniformConfig_; }
  const PlayConfig& firstPlayConfig() const { return firstPlayConfig_; }
  const NodePtr& firstPlay() const { return firstPlay_; }
  std::uint32_t maxConcurrency() const { return maxConcurrency_; }
  const std::vector<PlayConfig>& collectedConfigs() const { return collectedConfigs_; }

  // Bytes of the waveform as stored: length rounded up to the granularity,
  // at least its minimum length, over all channels.
  static std::uint32_t sizeInBytes(const Waveform& waveform);
  // A node's own share of the balance, modulo 2^32: a load adds the bytes
  // it brings, a play that frees its slot takes them away.
  static std::uint32_t ownBalance(const Node& node);

private:
  class Rewriter;

  bool isCorvanMultiCore() const;
  // The register a play or load uses: address with explicit prefetch, else cache.
  std::int32_t& regOf(Node& node) const;
  std::int32_t regOf(const Node& node) const;
  bool isZeroPlay(const Node& node) const;
  bool isSilentPlay(const Node& node) const;
  void registerWaveforms(Node& node, std::uint8_t flag);
  NodePtr createLoadFor(Node& node);
  void ensureLoad(Node& node);
  void setBackLinks();
  void preparationWalk();
  void handleLock(const NodePtr& lock);
  NodePtr findPlay(const NodePtr& start, const WaveformPtr& waveform) const;
  void concurrencyPass();
  void waveformPass();
  void insertAfter(const NodePtr& anchor, const NodePtr& node);
  void initialiseAlternative(Node& head, const PlayConfig& state, std::int32_t rate, std::uint32_t precomp) const;
  bool configChangedAfterBranch(const Node& branch, const Node& play) const;

  PrefetchSettings settings_;
  const DeviceConstants& constants_;
  NodePtr root_;
  std::shared_ptr<AsmCommands> asmCommands_;
  std::shared_ptr<Resources> resources_;
  std::shared_ptr<Cache> cache_;
  std::vector<std::vector<WaveformPtr>> coreWaveformLists_;
  // Beside each list: the waveforms already in it, for a constant-time check.
  std::vector<std::unordered_set<const Waveform*>> coreWaveformSets_;
  std::uint32_t maxConcurrency_ = 1;
  bool upFront_ = false;
  PlayConfig firstPlayConfig_;
  std::vector<PlayConfig> collectedConfigs_;
  NodePtr firstPlay_;
  bool uniformConfig_ = false;
  bool restartFromRoot_ = false;
  WarningCallback warn_;
  CancelPoll cancel_;
};

}  // namespace qorvex::awg
