#pragma once
// A small module over a scripted connection, for the tests of the module base.
#include "modules/common/basic_core_module.hpp"
#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/session/fake_connection.hpp"
#include "threading/exception_carrier.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace qorvex::test {

// Lists the leaves given per expression; everything else as the fake does.
class ListingConnection final : public FakeConnection {
public:
  ListingConnection(std::shared_ptr<FakeConnectionState> state,
                    std::shared_ptr<std::map<std::string, std::vector<std::string>>> leaves)
      : FakeConnection(std::move(state)), leaves_(std::move(leaves)) {}
  std::vector<std::string> listNodes(PathExpressionList& paths, std::uint32_t flags) override {
    FakeConnection::listNodes(paths, flags);
    const auto found = leaves_->find(paths.joined());
    return found == leaves_->end() ? std::vector<std::string>{} : found->second;
  }

private:
  std::shared_ptr<std::map<std::string, std::vector<std::string>>> leaves_;
};

// Attaches one signal identifier per leaf.
class TestSigInfo final : public ModuleSigInfo {
public:
  explicit TestSigInfo(std::uint64_t id) : id_(id) {}
  void apply(SubscriptionEntry& entry) override { entry.signalIds.push_back(id_); }

private:
  std::uint64_t id_;
};

class TestModule final : public BasicCoreModule {
public:
  TestModule(threading::ExceptionCarrier& carrier, ClientSession& session, const std::string& name = "sweep")
      : BasicCoreModule(name, carrier, session, "/tmp", "") {
    auto factory = paramFactory();
    count = factory.makeUnboundIntParam("count", makeValueRange(0, 1000), 0, 1);
    xmapping = factory.makeUnboundIntParam("xmapping", makeValueRange(0, 1), 0, 1);
    startParam = factory.makeUnboundDoubleParam("start", makeDoubleRange(-1e6, 1e6), 1.5, 1);
    factory.makeUnboundDoubleParam("remainingtime", unlimitedDoubleRange(), 0, 1 | 2);
    factory.makeUnboundStringParam("device", "", 1);
    factory.makeUnboundIntParam("save/fileformat", makeValueRange(0, 4), 0, 1);
    factory.makeDoubleVectorParam("vector", {}, nullptr, 1);
  }

  void loopStep() override {
    if (failStep.load()) QX_THROW(QXAPIException("worker step failed"));
    if (!stall.load()) processPendingRequests();
    serveReadHandOver(output_, [this](CoreNodeTree& out) {
      std::lock_guard lock(stateMutex);
      out = results;
    });
    waitForRequests(std::chrono::milliseconds(20));
  }

  double doProgress() override { return 0.25; }
  bool doHasUpdate(std::uint64_t& timestamp) override {
    return useResultTimestamp.load() ? hasChangedSince(timestamp, resultTimestamp.load()) : true;
  }
  void resetState() override {
    countAtReset.store(count->getInt());
    ++resets;
  }
  void onFinish() override {
    if (failFinish.load()) QX_THROW(QXAPIException("finish failed"));
  }
  std::pair<bool, std::shared_ptr<ModuleSigInfo>> onSubscribe(const PathSignalPair& pair, bool) override {
    if (pair.path.find("rejected") != std::string::npos) return {false, nullptr};
    return {true, std::make_shared<TestSigInfo>(7)};
  }
  void onUnsubscribe(const PathSignalPair& pair, std::shared_ptr<ModuleSigInfo>& handler, bool internal) override {
    std::lock_guard lock(logMutex);
    unsubscribed.push_back(pair.path + (handler ? " handler" : " none") + (internal ? " internal" : " user"));
  }
  void onWorkerFailure(const std::exception_ptr& failure) override {
    if (failureHook) failureHook(failure);
  }
  void readSpecifics(CoreNodeTree& tree) override {
    if (handOver.load()) requestReadHandOver(tree, output_);
  }

  // Test access to worker-side operations (call them only where the worker is idle).
  void subscribeInternally(const std::string& path) { subscribeToDeviceNodes(path, true); }
  void unsubscribeInternally(const std::string& path) { unsubscribeFromDeviceNodes(path, true); }
  // What the worker does when it serves a user's (un)subscription.
  void serveUserSubscription(const std::string& path, bool on) {
    if (on) {
      subscribeToDeviceNodes(path, false);
    } else {
      unsubscribeFromDeviceNodes(path, false);
    }
  }
  const std::unordered_map<std::string, SubscriptionEntry>& table() const { return subscriptions; }
  bool interrupt() const { return interruptRequested(); }

  std::shared_ptr<ModuleParamInt> count;
  std::shared_ptr<ModuleParamInt> xmapping;
  std::shared_ptr<ModuleParamDouble> startParam;
  std::atomic<bool> stall{false};
  std::atomic<bool> failFinish{false};
  std::atomic<bool> failStep{false};
  // Runs as the module's own ending of a failed worker; set it before failStep.
  std::function<void(const std::exception_ptr&)> failureHook;
  std::atomic<bool> handOver{false};
  std::atomic<bool> useResultTimestamp{false};
  std::atomic<std::uint64_t> resultTimestamp{0};
  std::atomic<int> resets{0};
  std::atomic<std::int64_t> countAtReset{-1};
  CoreNodeTree results;
  std::mutex logMutex;
  std::vector<std::string> unsubscribed;

private:
  CoreNodeTree output_;
};

// A module on a scripted session; the module runs from construction on.
struct ModuleFixture {
  std::shared_ptr<FakeConnectionState> state = std::make_shared<FakeConnectionState>();
  std::shared_ptr<std::map<std::string, std::vector<std::string>>> leaves =
      std::make_shared<std::map<std::string, std::vector<std::string>>>();
  threading::ExceptionCarrier carrier{64};
  ClientSession session{"localhost", 8004, std::make_unique<ListingConnection>(state, leaves), 6};
  std::shared_ptr<TestModule> module;

  explicit ModuleFixture(bool started = true, const std::string& name = "sweep")
      : module(std::make_shared<TestModule>(carrier, session, name)) {
    if (started) module->start();
  }
  ~ModuleFixture() {
    module->stop();
    module->join();
  }
};

}  // namespace qorvex::test
