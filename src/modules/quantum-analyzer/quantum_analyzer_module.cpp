#include "modules/quantum-analyzer/quantum_analyzer_module.hpp"

#include "logging/logger.hpp"
#include "qxInterface/qxCore/nodes/event_access.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "threading/exception_carrier.hpp"
#include "utils/node_path.hpp"

#include <algorithm>
#include <limits>
#include <thread>

namespace qorvex {

namespace {

constexpr std::uint32_t rw = module_param_flags::ordinary;
constexpr std::int64_t intMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t intMax = std::numeric_limits<std::int64_t>::max();
constexpr std::uint32_t kVectorData = 67;
constexpr std::uint32_t kResultLoggerVectorData = 70;
constexpr auto kIdlePause = std::chrono::milliseconds(20);

}  // namespace

QuantumAnalyzerModule::QuantumAnalyzerModule(threading::ExceptionCarrier& carrier, ClientSession& session,
                                             const std::string& saveDirectory, std::string saveSubFolder)
    : BasicCoreModule("quantumAnalyzerModule", carrier, session, saveDirectory, std::move(saveSubFolder)),
      event_(std::make_unique<QXEvent>()),
      results_(chunkNames, [&session](const std::string& path) { return session.getTimeBase(path); }) {
  readChannel_.withdrawOnTimeout = true;
  save_ = std::make_unique<ModuleSave>(saveSubfolderText(), *this, saveDirectoryMember(),
                                       "quantumAnalyzerModule", "QuantumAnalyzer");
  auto factory = paramFactory();
  historyLength = 10;
  factory.makeIntParam("historylength", makeValueRange(intMin, intMax), 10, makeUInt64ValueRef(&historyLength),
                       nullptr, rw);
  clearHistoryParam_ = factory.makeIntParamForBool("clearhistory", makeValueRange(intMin, intMax), false,
                                                   makeBoolValueRef(&clearHistory), [this] { onClearHistory(); }, rw);
  const auto transformParam = [&](const char* name, double defaultValue, double* member) {
    factory.makeDoubleParam(name, unlimitedDoubleRange(), defaultValue, makeDoubleValueRef(member),
                            [this] { onTransformChanged(); }, rw);
  };
  transformParam("shifti", 0.0, &transform_.shiftI);
  transformParam("shiftq", 0.0, &transform_.shiftQ);
  transformParam("rotation", 0.0, &transform_.rotationDegrees);
  transformParam("scalingi", 1.0, &transform_.scalingI);
  transformParam("scalingq", 1.0, &transform_.scalingQ);
  QX_LOG(status) << "New " << "quantumAnalyzerModule" << ": " << session.getHost() << ":" << session.getPort()
                 << " / " << session.getApiLevel();
}

QuantumAnalyzerModule::~QuantumAnalyzerModule() { save_.reset(); }

void QuantumAnalyzerModule::onStart() { save_->startSaveThread(); }

void QuantumAnalyzerModule::setStepHook(std::function<void()> hook) {
  std::lock_guard lock(hookMutex_);
  stepHook_ = std::move(hook);
}

void QuantumAnalyzerModule::loopStep() {
  {
    std::lock_guard lock(hookMutex_);
    if (stepHook_) stepHook_();
  }
  processPendingRequests();
  takeEvent();
  if (newDataCounter_ > processedCounter_) {
    processedCounter_ = newDataCounter_;
    results_.update(transform_, static_cast<std::int64_t>(historyLength), newDataCounter_);
    updated_ = true;
  }
  save_->saveIfRequested(results_.history(), device_);
  serve(readChannel_, [this](CoreNodeTree*& tree) {
    save_->saveOnReadIfEnabled(results_.history(), device_);
    if (tree == nullptr) QX_THROW(QXException("Attempt to use uninitialized ObserverPtr"));
    results_.handOver(*tree, isFinishedFlagSet());
  });
}

void QuantumAnalyzerModule::takeEvent() {
  QXEvent& event = *event_;
  event.valueType = 0;
  event.count = 0;
  getSession().pollEventRaw(event, 0);
  if (fetchPending_ && !isFinishedFlagSet()) fetchCurrentValues();
  const bool vector = event.valueType == kVectorData || event.valueType == kResultLoggerVectorData;
  if (!vector || event.count == 0) {
    watchDataWait(false);
    // Nothing to do: wait for the next request or the idle pause.
    waitForRequests(kIdlePause);
    return;
  }
  // A finished module drops what arrives.
  if (isFinishedFlagSet()) return;
  if (!results_.takeEvent(eventPathLowerCase(event), event)) return;
  watchDataWait(true);
  lastSeenTimestamp_ = results_.lastSeenTimestamp();
  ++newDataCounter_;
  ++vectorsTaken_;
}

void QuantumAnalyzerModule::watchDataWait(bool tookData) {
  // Runs for every event: the awaited paths are listed only for the warning.
  const auto awaited = [](const auto& subscription) { return subscription.second.user; };
  if (isFinishedFlagSet() || std::none_of(subscriptions.begin(), subscriptions.end(), awaited)) {
    watching_ = false;
    return;
  }
  if (!watching_ || tookData) {
    watching_ = true;
    dataWait_.restart();
    return;
  }
  dataWait_.check([&](double waited) {
    std::string paths;
    for (const auto& [key, entry] : subscriptions) {
      if (entry.user) paths += (paths.empty() ? "" : ", ") + (entry.path.empty() ? key : entry.path);
    }
    return DataWaitWatch::describe("Quantum analyser: no results", waited,
                                   "; it waits for data of " + paths +
                                       ". Is the result logger of that device enabled and running, and is the data "
                                       "server answering?",
                                   "module");
  });
}

void QuantumAnalyzerModule::fetchCurrentValues() {
  fetchPending_ = false;
  auto paths = std::move(pendingPaths_);
  pendingPaths_.clear();
  for (const auto& path : paths) getSession().getAsPollData(NodePath(path));
}

bool QuantumAnalyzerModule::doHasUpdate(std::uint64_t& timestamp) {
  const bool changed = hasChangedSince(timestamp, lastSeenTimestamp_.load());
  return updated_.exchange(false) || changed;
}

void QuantumAnalyzerModule::readSpecifics(CoreNodeTree& tree) { execLocked(readChannel_, &tree); }

std::pair<bool, std::shared_ptr<ModuleSigInfo>> QuantumAnalyzerModule::onSubscribe(const PathSignalPair& pair,
                                                                                   bool /*internal*/) {
  device_ = readDeviceFeatures(pair.path);
  pendingPaths_.push_back(pair.path);
  return {true, nullptr};
}

void QuantumAnalyzerModule::resetState() {
  if (!clearHistory) return;
  results_.clear();
  clearHistory = false;
}

void QuantumAnalyzerModule::onClearHistory() {
  if (!clearHistory) return;
  resetStateIfRunning();
  clearHistoryParam_->setInt(0);
}

void QuantumAnalyzerModule::doSaveChunk(const CoreNodeTree& tree, const std::string& fileName,
                                        const SaveSettings& settings) {
  save_->saveChunk(tree, fileName, settings, device_);
}

}  // namespace qorvex
