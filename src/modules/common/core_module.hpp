#pragma once
// The interface of every measurement module. Each public operation holds
// the module's recursive API mutex for its whole duration, so calls from
// several user threads are serialised and an operation may call another
// operation of the same module; the protected virtual operations do the work.
#include "api/common/session_module.hpp"
#include "modules/common/save_settings.hpp"
#include "threading/exception_carrier.hpp"

#include <complex>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qorvex {

namespace threading {
class ExceptionHandler;
}

class CoreModule : public SessionModule {
public:
  static constexpr std::int64_t joinTimeoutMs = 10000;

  // `handler` receives the failure that ends the worker loop (the user's
  // exception carrier, or something that passes it on).
  CoreModule(std::string name, threading::ExceptionHandler& handler);

  void execute() final;
  void trigger() final;
  void finish() final;
  bool finished() final;
  double progress() final;
  bool hasUpdate(std::uint64_t& timestamp);
  void subscribe(const std::string& path) final;
  void unsubscribe(const std::string& path) final;
  std::vector<std::string> listNodes(const std::string& path, std::uint32_t flags) final;
  std::string listNodesJSON(const std::string& path, std::uint32_t flags) final;
  void setVector(const std::string& path, const CoreVectorData& value) final;
  void setComplex(const std::string& path, std::complex<double> value) final;
  void setDouble(const std::string& path, double value) final;
  void setInt(const std::string& path, std::int64_t value) final;
  void setString(const std::string& path, const std::string& value) final;
  CoreNodeTree get(const std::string& path) final;
  std::int64_t getInt(const std::string& path) final;
  double getDouble(const std::string& path) final;
  std::complex<double> getComplex(const std::string& path);
  std::string getString(const std::string& path) final;
  CoreVectorData getVector(const std::string& path) final;
  void save(const std::string& fileName) final;
  void saveChunk(const CoreNodeTree& tree, const std::string& fileName, const SaveSettings& settings);
  void read(CoreNodeTree& tree) final;
  void readToCursor(const std::string& path) final;
  void selectNextNode(std::string& path, std::uint32_t& valueType, std::uint64_t& chunks) final;
  const CoreNodeTree::value_type& currentNode() final;
  ModuleEventSet& allocatedEvents() final;
  std::exception_ptr takeSaveFailure() override { return saveFailures_.pop(); }
  // Where the module's background saver hands its failures.
  threading::ExceptionHandler& saveFailures() noexcept { return saveFailures_; }

protected:
  virtual void doExecute() = 0;
  virtual void doTrigger() = 0;
  virtual void doFinish() = 0;
  virtual bool doFinished() = 0;
  virtual double doProgress() = 0;
  virtual bool doHasUpdate(std::uint64_t& timestamp) = 0;
  virtual void doSubscribe(const std::string& path) = 0;
  virtual void doUnsubscribe(const std::string& path) = 0;
  virtual std::vector<std::string> doListNodes(const std::string& path, std::uint32_t flags) = 0;
  virtual std::string doListNodesJSON(const std::string& path, std::uint32_t flags) = 0;
  virtual void doSet(const std::string& path, const CoreVectorData& value) = 0;
  virtual void doSet(const std::string& path, std::complex<double> value) = 0;
  virtual void doSet(const std::string& path, double value) = 0;
  virtual void doSet(const std::string& path, std::int64_t value) = 0;
  virtual void doSet(const std::string& path, const std::string& value) = 0;
  virtual CoreNodeTree doGet(const std::string& path) = 0;
  virtual std::int64_t doGetInt(const std::string& path) = 0;
  virtual double doGetDouble(const std::string& path) = 0;
  virtual std::complex<double> doGetComplex(const std::string& path) = 0;
  virtual std::string doGetString(const std::string& path) = 0;
  virtual CoreVectorData doGetVector(const std::string& path) = 0;
  virtual void saveResults(const std::string& fileName) = 0;
  virtual void queueChunkSave(const CoreNodeTree& tree, const std::string& fileName,
                              const SaveSettings& settings) = 0;
  virtual void doRead(CoreNodeTree& tree) = 0;
  virtual void doReadToCursor(const std::string& path) = 0;
  virtual void doSelectNextNode(std::string& path, std::uint32_t& valueType, std::uint64_t& chunks) = 0;
  virtual const CoreNodeTree::value_type& doCurrentNode() = 0;
  virtual ModuleEventSet& doAllocatedEvents() = 0;

private:
  // More failed saves than this before a call takes them are only logged.
  static constexpr std::uint64_t saveFailureCapacity = 16;

  // One call of the module's interface at a time.
  std::unique_lock<std::recursive_timed_mutex> lockApi();

  std::recursive_timed_mutex apiMutex_;
  threading::ExceptionCarrier saveFailures_{saveFailureCapacity};
};

}  // namespace qorvex
