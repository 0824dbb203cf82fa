#include "modules/sweeper/null_sweeper.hpp"

#include <algorithm>
#include <chrono>

#include "modules/common/module_param.hpp"
#include "modules/sweeper/device_utils.hpp"
#include "modules/sweeper/sweeper_parameters.hpp"
#include "threading/exception_carrier.hpp"

namespace qorvex {

std::vector<ModuleNodeIndex::Entry> sweeperListingEntries() {
  std::vector<ModuleNodeIndex::Entry> entries;
  for (const auto& p : sweeper_nodes::listedParameters()) entries.push_back({"/" + p.name, p.typeName, p.readOnly});
  const char* integer = "Integer (64 bit)";
  const char* text = "String";
  for (const auto& [name, type] : std::initializer_list<std::pair<const char*, const char*>>{
           {"save/fileformat", integer},
           {"save/directory", text},
           {"save/filename", text},
           {"save/csvseparator", text},
           {"save/csvlocale", text},
           {"save/save", integer},
           {"save/saveonread", integer}}) {
    entries.push_back({std::string("/") + name, type, false});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return entries;
}

NullSweeper::NullSweeper(std::string name, threading::ExceptionCarrier& carrier)
    : CoreModule(std::move(name), carrier) {}

void NullSweeper::loopStep() {
  std::unique_lock lock(idleMutex_);
  idle_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopRequested_; });
}

void NullSweeper::onStart() {
  std::lock_guard lock(idleMutex_);
  stopRequested_ = false;
}

void NullSweeper::stop() {
  {
    std::lock_guard lock(idleMutex_);
    stopRequested_ = true;
  }
  idle_.notify_all();
  CoreModule::stop();
}

ModuleNodeIndex& NullSweeper::listing() {
  if (!listing_) listing_ = std::make_unique<ModuleNodeIndex>(name(), sweeperListingEntries());
  return *listing_;
}

std::vector<std::string> NullSweeper::doListNodes(const std::string& path, std::uint32_t flags) {
  return listing().listNodes(path, flags);
}

std::string NullSweeper::doListNodesJSON(const std::string& path, std::uint32_t flags) {
  return listing().listNodesJSON(path, flags);
}

void NullSweeper::doExecute() { throwEmptySweeper(); }
void NullSweeper::doTrigger() { throwEmptySweeper(); }
void NullSweeper::doFinish() { throwEmptySweeper(); }
bool NullSweeper::doFinished() { throwEmptySweeper(); }
double NullSweeper::doProgress() { throwEmptySweeper(); }
bool NullSweeper::doHasUpdate(std::uint64_t&) { throwEmptySweeper(); }
void NullSweeper::doSubscribe(const std::string&) { throwEmptySweeper(); }
void NullSweeper::doUnsubscribe(const std::string&) { throwEmptySweeper(); }
void NullSweeper::refuseSet(const std::string& path) {
  const std::string key = moduleParamPath(name(), path);
  std::vector<std::string> known;
  for (const auto& entry : sweeperListingEntries()) {
    if (entry.path == key) throwEmptySweeper();
    known.push_back(entry.path);
  }
  throwUnknownModuleParam(path, key, known);
}

void NullSweeper::doSet(const std::string& path, const CoreVectorData&) { refuseSet(path); }
void NullSweeper::doSet(const std::string& path, std::complex<double>) { refuseSet(path); }
void NullSweeper::doSet(const std::string& path, double) { refuseSet(path); }
void NullSweeper::doSet(const std::string& path, std::int64_t) { refuseSet(path); }
void NullSweeper::doSet(const std::string& path, const std::string&) { refuseSet(path); }
CoreNodeTree NullSweeper::doGet(const std::string&) { throwEmptySweeper(); }
std::int64_t NullSweeper::doGetInt(const std::string&) { throwEmptySweeper(); }
double NullSweeper::doGetDouble(const std::string&) { throwEmptySweeper(); }
std::complex<double> NullSweeper::doGetComplex(const std::string&) { throwEmptySweeper(); }
std::string NullSweeper::doGetString(const std::string&) { throwEmptySweeper(); }
CoreVectorData NullSweeper::doGetVector(const std::string&) { throwEmptySweeper(); }
void NullSweeper::saveResults(const std::string&) { throwEmptySweeper(); }
void NullSweeper::queueChunkSave(const CoreNodeTree&, const std::string&, const SaveSettings&) { throwEmptySweeper(); }
void NullSweeper::doRead(CoreNodeTree&) { throwEmptySweeper(); }
void NullSweeper::doReadToCursor(const std::string&) { throwEmptySweeper(); }
void NullSweeper::doSelectNextNode(std::string&, std::uint32_t&, std::uint64_t&) { throwEmptySweeper(); }
const CoreNodeTree::value_type& NullSweeper::doCurrentNode() { throwEmptySweeper(); }
ModuleEventSet& NullSweeper::doAllocatedEvents() { throwEmptySweeper(); }

}  // namespace qorvex
