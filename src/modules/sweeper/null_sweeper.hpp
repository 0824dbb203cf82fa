#pragma once
// The sweeper before a device is known: lists the sweeper's parameters and
// refuses everything else, asking for a device.
#include <condition_variable>
#include <memory>

#include "modules/common/core_module.hpp"
#include "modules/common/module_node_index.hpp"
#include "utils/shared_maker.hpp"

namespace qorvex {

class NullSweeper final : public CoreModule, public SharedMaker<NullSweeper> {
public:
  NullSweeper(std::string name, threading::ExceptionCarrier& carrier);

  // Waits until stopped: there is nothing to do.
  void loopStep() override;
  // Clears a stop asked of an earlier loop, so that a restarted loop idles.
  void onStart() override;
  void stop() override;

protected:
  void doExecute() override;
  void doTrigger() override;
  void doFinish() override;
  bool doFinished() override;
  double doProgress() override;
  bool doHasUpdate(std::uint64_t& timestamp) override;
  void doSubscribe(const std::string& path) override;
  void doUnsubscribe(const std::string& path) override;
  std::vector<std::string> doListNodes(const std::string& path, std::uint32_t flags) override;
  std::string doListNodesJSON(const std::string& path, std::uint32_t flags) override;
  void doSet(const std::string& path, const CoreVectorData& value) override;
  void doSet(const std::string& path, std::complex<double> value) override;
  void doSet(const std::string& path, double value) override;
  void doSet(const std::string& path, std::int64_t value) override;
  void doSet(const std::string& path, const std::string& value) override;
  CoreNodeTree doGet(const std::string& path) override;
  std::int64_t doGetInt(const std::string& path) override;
  double doGetDouble(const std::string& path) override;
  std::complex<double> doGetComplex(const std::string& path) override;
  std::string doGetString(const std::string& path) override;
  CoreVectorData doGetVector(const std::string& path) override;
  void saveResults(const std::string& fileName) override;
  void queueChunkSave(const CoreNodeTree& tree, const std::string& fileName, const SaveSettings& settings) override;
  void doRead(CoreNodeTree& tree) override;
  void doReadToCursor(const std::string& path) override;
  void doSelectNextNode(std::string& path, std::uint32_t& valueType, std::uint64_t& chunks) override;
  const CoreNodeTree::value_type& doCurrentNode() override;
  ModuleEventSet& doAllocatedEvents() override;

private:
  ModuleNodeIndex& listing();
  // A known parameter needs the device first; an unknown one is named as such.
  [[noreturn]] void refuseSet(const std::string& path);

  std::unique_ptr<ModuleNodeIndex> listing_;
  std::mutex idleMutex_;
  std::condition_variable idle_;
  bool stopRequested_ = false;
};

// Every sweeper parameter with its listed type, the save parameters included.
std::vector<ModuleNodeIndex::Entry> sweeperListingEntries();

}  // namespace qorvex
