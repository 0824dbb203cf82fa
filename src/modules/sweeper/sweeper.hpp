#pragma once
// The sweeper module as users create it: forwards every operation to one
// implementation, chosen once from the families of the first devices given.
#include <chrono>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "modules/common/core_module.hpp"
#include "utils/shared_maker.hpp"

namespace qorvex {

class ClientSession;

// The new implementation for the devices: the general sweeper or the Brisk
// one, refused for families neither serves (or mixed).
std::shared_ptr<CoreModule> makeSweeperModule(const std::vector<std::string>& deviceIds, const std::string& name,
                                              threading::ExceptionCarrier& carrier, ClientSession& session,
                                              const std::string& directory, const std::string& saveSubfolder);

class Sweeper final : public CoreModule, public SharedMaker<Sweeper> {
public:
  Sweeper(threading::ExceptionCarrier& carrier, ClientSession& session, std::string directory,
          std::string saveSubfolder);
  ~Sweeper() override;

  bool hasThrown() override;
  bool isStopped() override;
  bool isRunning() override;
  void stop() override;
  void onStart() override;
  void onStop() override;
  void holdForWorker(std::shared_ptr<ClientSession> session,
                     std::shared_ptr<threading::ExceptionCarrier> carrier) override;
  // The facade's thread idles; the sweeping runs on the implementation's.
  void loopStep() override;
  std::exception_ptr takeSaveFailure() override;

  // For tests and diagnostics: whether an implementation was chosen.
  bool decided();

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
  struct DeviceList {
    std::string text;
  };
  struct DevicePath {
    std::string path;
  };
  void choose(const std::variant<DeviceList, DevicePath>& source);
  // Starts the chosen implementation unless it runs (joins it first when it
  // was stopped); from the facade's start hook and from execute.
  void startImplementation();
  std::shared_ptr<CoreModule> implementation();

  std::shared_ptr<CoreModule> implementation_;
  bool undecided_ = true;
  std::mutex choiceMutex_;
  std::mutex startMutex_;
  threading::ExceptionCarrier& carrier_;
  ClientSession& session_;
  std::string directory_;
  std::string saveSubfolder_;
  std::mutex idleMutex_;
  std::condition_variable idle_;
  bool stopRequested_ = false;
  // The start hook of the current loop has run.
  bool loopStarted_ = false;
  static constexpr std::chrono::seconds startHookTimeout{5};
};

}  // namespace qorvex
