#pragma once
// A small module for the registry tests: its thread idles, can be told to
// fail, or can be held in its loop past its join time-out; it uses its
// client session from its own thread.
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <utility>

#include "api/common/session_module.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "threading/exception_carrier.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex::test {

class TestModule final : public SessionModule {
public:
  TestModule(threading::ExceptionCarrier& carrier, ClientSession& session, std::int64_t joinTimeoutMs)
      : SessionModule("TestModule", carrier, joinTimeoutMs), session_(&session) {}

  void loopStep() override {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(2), [&] { return failNext_ || hold_; });
    if (failNext_) {
      failNext_ = false;
      QX_THROW(QXException(failureText_));
    }
    if (hold_) {
      held_.set_value();
      changed_.wait(lock, [&] { return !hold_; });
      // Still running after the owner gave up on the join: the session and
      // the carrier must still be there.
      hostSeenAfterRelease = session_->getHost();
    }
  }
  void onStop() override { stopped_.set_value(); }

  void fail(const std::string& text) {
    std::lock_guard lock(mutex_);
    failureText_ = text;
    failNext_ = true;
    changed_.notify_all();
  }
  // Holds the thread in its loop; returns once it is held.
  void holdThread() {
    {
      std::lock_guard lock(mutex_);
      hold_ = true;
      changed_.notify_all();
    }
    held_.get_future().wait();
  }
  void release() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    changed_.notify_all();
  }
  std::future<void> stoppedFuture() { return stopped_.get_future(); }
  ClientSession& session() { return *session_; }

  void execute() override { ++executed; }
  void finish() override {}
  bool finished() override { return true; }
  void trigger() override {}
  double progress() override { return 0.5; }
  void subscribe(const std::string&) override {}
  void unsubscribe(const std::string&) override {}
  double getDouble(const std::string&) override { return lastDouble; }
  std::int64_t getInt(const std::string&) override { return 3; }
  std::string getString(const std::string&) override { return "text"; }
  CoreNodeTree get(const std::string&) override { return {}; }
  CoreVectorData getVector(const std::string&) override {
    CoreVectorData v;
    v.elementType = 5;
    auto bytes = std::make_shared<ByteBuffer>(80);
    for (std::size_t i = 0; i < bytes->size(); ++i) (*bytes)[i] = static_cast<std::uint8_t>(i);
    v.setData(bytes);
    return v;
  }
  std::vector<std::string> listNodes(const std::string&, std::uint32_t) override { return {"/a"}; }
  std::string listNodesJSON(const std::string&, std::uint32_t) override {
    return R"({"/sweep/start": {"Description": "Start frequency.", "Properties": "Read, Write", )"
           R"("Type": "Double", "Unit": "Hz"}})";
  }
  void read(CoreNodeTree&) override {}
  void readToCursor(const std::string&) override {}
  void selectNextNode(std::string&, std::uint32_t&, std::uint64_t&) override {}
  const CoreNodeTree::value_type& currentNode() override { return *tree_.begin(); }
  ModuleEventSet& allocatedEvents() override { return events_; }
  void save(const std::string&) override {}
  void setString(const std::string&, const std::string&) override {}
  void setComplex(const std::string&, std::complex<double>) override {}
  void setDouble(const std::string&, double value) override { lastDouble = value; }
  void setInt(const std::string&, std::int64_t) override {}
  void setVector(const std::string&, const CoreVectorData& value) override { lastVector = value; }
  std::exception_ptr takeSaveFailure() override { return std::exchange(saveFailure, nullptr); }

  std::atomic<int> executed{0};
  std::atomic<double> lastDouble{0};
  CoreVectorData lastVector;
  std::string hostSeenAfterRelease;
  std::exception_ptr saveFailure;  // taken by the next takeSaveFailure

private:
  ClientSession* session_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool failNext_ = false;
  bool hold_ = false;
  std::string failureText_;
  std::promise<void> held_;
  std::promise<void> stopped_;
  CoreNodeTree tree_{{"/x", nullptr}};
  ModuleEventSet events_;
};

class TestModuleFactory final : public SessionModuleFactory {
public:
  explicit TestModuleFactory(std::int64_t joinTimeoutMs = 10000) : joinTimeoutMs_(joinTimeoutMs) {}

  std::shared_ptr<SessionModule> createModule(int type, threading::ExceptionCarrier& carrier, ClientSession& session,
                                              const std::string&, const std::string&) override {
    auto module = std::make_shared<TestModule>(carrier, session, joinTimeoutMs_);
    module->start();
    types.push_back(type);
    created.push_back(module);
    return module;
  }
  std::shared_ptr<SessionModule> createRecorderModule(threading::ExceptionCarrier& carrier, ClientSession& session,
                                                      double, std::uint32_t, const std::string& prefix,
                                                      const std::string& fileNamePrefix) override {
    return createModule(2, carrier, session, prefix, fileNamePrefix);
  }

  std::vector<int> types;
  std::vector<std::weak_ptr<TestModule>> created;

private:
  std::int64_t joinTimeoutMs_;
};

}  // namespace qorvex::test
