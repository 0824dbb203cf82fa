#include "modules/sweeper/sweeper.hpp"

#include <algorithm>
#include <chrono>

#include "modules/common/module_param.hpp"
#include "modules/sweeper/brisk_sweeper.hpp"
#include "modules/sweeper/device_utils.hpp"
#include "modules/sweeper/general_sweeper.hpp"
#include "modules/sweeper/null_sweeper.hpp"
#include "qxInterface/qxCore/waves/path_signal_pair.hpp"
#include "threading/exception_carrier.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

// Never destroyed: threads left running at exit may still read them.
const auto& kName = *new std::string("sweep");

}  // namespace

std::shared_ptr<CoreModule> makeSweeperModule(const std::vector<std::string>& deviceIds, const std::string& name,
                                              threading::ExceptionCarrier& carrier, ClientSession& session,
                                              const std::string& directory, const std::string& saveSubfolder) {
  const DeviceFamilySet families = deviceFamilies(queryDeviceTypes(deviceIds, session));
  if (!families.empty() && std::all_of(families.begin(), families.end(), isGeneralSweeperFamily)) {
    return GeneralSweeper::makeShared(name, carrier, session, directory, saveSubfolder);
  }
  if (!families.empty() && std::all_of(families.begin(), families.end(), isBriskSweeperFamily)) {
    return BriskSweeper::makeShared(name, carrier, session, directory, saveSubfolder);
  }
  QX_THROW(QXAPIException(unsupportedFamiliesText(families)));
}

Sweeper::Sweeper(threading::ExceptionCarrier& carrier, ClientSession& session, std::string directory,
                 std::string saveSubfolder)
    : CoreModule(kName, carrier),
      implementation_(NullSweeper::makeShared(kName, carrier)),
      carrier_(carrier),
      session_(session),
      directory_(std::move(directory)),
      saveSubfolder_(std::move(saveSubfolder)) {}

Sweeper::~Sweeper() = default;

std::shared_ptr<CoreModule> Sweeper::implementation() {
  std::lock_guard lock(choiceMutex_);
  return implementation_;
}

bool Sweeper::decided() {
  std::lock_guard lock(choiceMutex_);
  return !undecided_;
}

void Sweeper::choose(const std::variant<DeviceList, DevicePath>& source) {
  // Held until the chosen implementation runs: the facade's start hook,
  // finding it decided but not yet started, would otherwise join and restart
  // it under the caller's set, which a get right after could miss.
  std::lock_guard start(startMutex_);
  {
    std::lock_guard lock(choiceMutex_);
    if (!undecided_) return;
  }
  const std::vector<std::string> ids = std::holds_alternative<DeviceList>(source)
                                           ? splitDevices(std::get<DeviceList>(source).text)
                                           : devicesFromPath(std::get<DevicePath>(source).path, session_);
  std::shared_ptr<CoreModule> chosen;
  {
    std::lock_guard lock(choiceMutex_);
    chosen = makeSweeperModule(ids, kName, carrier_, session_, directory_, saveSubfolder_);
    implementation_ = chosen;
    undecided_ = false;
  }
  // The implementation's thread does the sweeping on the facade's session.
  shareHolding(*chosen);
  // Starts the implementation's thread unless the facade is stopping.
  addChild(chosen);
}

bool Sweeper::hasThrown() { return implementation()->hasThrown(); }
bool Sweeper::isStopped() { return implementation()->isStopped(); }
bool Sweeper::isRunning() { return implementation()->isRunning(); }
std::exception_ptr Sweeper::takeSaveFailure() { return implementation()->takeSaveFailure(); }

void Sweeper::stop() {
  {
    std::lock_guard lock(idleMutex_);
    stopRequested_ = true;
  }
  idle_.notify_all();
  CoreModule::stop();
}

void Sweeper::holdForWorker(std::shared_ptr<ClientSession> session,
                            std::shared_ptr<threading::ExceptionCarrier> carrier) {
  CoreModule::holdForWorker(std::move(session), std::move(carrier));
  std::lock_guard lock(choiceMutex_);
  if (implementation_) shareHolding(*implementation_);
}

void Sweeper::onStart() {
  {
    // A stop asked of the loop before this one is not this loop's: left
    // standing, the idle wait would return at once and the loop would spin.
    std::lock_guard lock(idleMutex_);
    stopRequested_ = false;
  }
  startImplementation();
  {
    std::lock_guard lock(idleMutex_);
    loopStarted_ = true;
  }
  idle_.notify_all();
}

void Sweeper::onStop() {
  std::lock_guard lock(idleMutex_);
  loopStarted_ = false;
}

void Sweeper::startImplementation() {
  std::lock_guard start(startMutex_);
  std::shared_ptr<CoreModule> chosen;
  {
    std::lock_guard lock(choiceMutex_);
    if (undecided_) return;
    chosen = implementation_;
  }
  if (!chosen->isStopped() && chosen->isRunning()) return;
  // A stopped implementation (its failure stops it) starts again only once
  // its ended loop is joined.
  chosen->join();
  addChild(chosen);
}

void Sweeper::loopStep() {
  std::unique_lock lock(idleMutex_);
  idle_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopRequested_; });
}

void Sweeper::doSubscribe(const std::string& path) {
  choose(DevicePath{path});
  implementation()->subscribe(path);
}

void Sweeper::doSet(const std::string& path, const std::string& value) {
  std::string param = moduleParamPath(name(), path);
  if (!param.empty() && param.front() == '/') param.erase(0, 1);
  if (param == "device") {
    choose(DeviceList{value});
  } else if (param == "gridnode" && !deviceIdFromPath(value).empty()) {
    choose(DevicePath{value});
  }
  implementation()->setString(path, value);
}

void Sweeper::doExecute() {
  {
    // The facade's start hook (re)starts the implementation on the facade's
    // thread: an execute right after a restart waits for it, so that it does
    // not find the implementation still stopped.
    std::unique_lock lock(idleMutex_);
    idle_.wait_for(lock, startHookTimeout, [this] { return loopStarted_ || !threading::Runnable::isRunning(); });
  }
  implementation()->execute();
}
void Sweeper::doTrigger() { implementation()->trigger(); }
void Sweeper::doFinish() { implementation()->finish(); }
bool Sweeper::doFinished() { return implementation()->finished(); }
double Sweeper::doProgress() { return implementation()->progress(); }
bool Sweeper::doHasUpdate(std::uint64_t& timestamp) { return implementation()->hasUpdate(timestamp); }
void Sweeper::doUnsubscribe(const std::string& path) { implementation()->unsubscribe(path); }
std::vector<std::string> Sweeper::doListNodes(const std::string& path, std::uint32_t flags) {
  return implementation()->listNodes(path, flags);
}
std::string Sweeper::doListNodesJSON(const std::string& path, std::uint32_t flags) {
  return implementation()->listNodesJSON(path, flags);
}
void Sweeper::doSet(const std::string& path, const CoreVectorData& value) { implementation()->setVector(path, value); }
void Sweeper::doSet(const std::string& path, std::complex<double> value) { implementation()->setComplex(path, value); }
void Sweeper::doSet(const std::string& path, double value) { implementation()->setDouble(path, value); }
void Sweeper::doSet(const std::string& path, std::int64_t value) { implementation()->setInt(path, value); }
CoreNodeTree Sweeper::doGet(const std::string& path) { return implementation()->get(path); }
std::int64_t Sweeper::doGetInt(const std::string& path) { return implementation()->getInt(path); }
double Sweeper::doGetDouble(const std::string& path) { return implementation()->getDouble(path); }
std::complex<double> Sweeper::doGetComplex(const std::string& path) { return implementation()->getComplex(path); }
std::string Sweeper::doGetString(const std::string& path) { return implementation()->getString(path); }
CoreVectorData Sweeper::doGetVector(const std::string& path) { return implementation()->getVector(path); }
void Sweeper::saveResults(const std::string& fileName) { implementation()->save(fileName); }
void Sweeper::queueChunkSave(const CoreNodeTree& tree, const std::string& fileName, const SaveSettings& settings) {
  implementation()->saveChunk(tree, fileName, settings);
}
void Sweeper::doRead(CoreNodeTree& tree) { implementation()->read(tree); }
void Sweeper::doReadToCursor(const std::string& path) { implementation()->readToCursor(path); }
void Sweeper::doSelectNextNode(std::string& path, std::uint32_t& valueType, std::uint64_t& chunks) {
  implementation()->selectNextNode(path, valueType, chunks);
}
const CoreNodeTree::value_type& Sweeper::doCurrentNode() { return implementation()->currentNode(); }
ModuleEventSet& Sweeper::doAllocatedEvents() { return implementation()->allocatedEvents(); }

}  // namespace qorvex
