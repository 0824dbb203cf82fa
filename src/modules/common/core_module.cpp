#include "modules/common/core_module.hpp"

#include "threading/exception_handler.hpp"

namespace qorvex {

CoreModule::CoreModule(std::string name, threading::ExceptionHandler& handler)
    : SessionModule(std::move(name), handler, joinTimeoutMs) {}

void CoreModule::execute() {
  std::lock_guard lock(apiMutex_);
  doExecute();
}

void CoreModule::trigger() {
  std::lock_guard lock(apiMutex_);
  doTrigger();
}

void CoreModule::finish() {
  std::lock_guard lock(apiMutex_);
  doFinish();
}

bool CoreModule::finished() {
  std::lock_guard lock(apiMutex_);
  return doFinished();
}

double CoreModule::progress() {
  std::lock_guard lock(apiMutex_);
  return doProgress();
}

bool CoreModule::hasUpdate(std::uint64_t& timestamp) {
  std::lock_guard lock(apiMutex_);
  return doHasUpdate(timestamp);
}

void CoreModule::subscribe(const std::string& path) {
  std::lock_guard lock(apiMutex_);
  doSubscribe(path);
}

void CoreModule::unsubscribe(const std::string& path) {
  std::lock_guard lock(apiMutex_);
  doUnsubscribe(path);
}

std::vector<std::string> CoreModule::listNodes(const std::string& path, std::uint32_t flags) {
  std::lock_guard lock(apiMutex_);
  return doListNodes(path, flags);
}

std::string CoreModule::listNodesJSON(const std::string& path, std::uint32_t flags) {
  std::lock_guard lock(apiMutex_);
  return doListNodesJSON(path, flags);
}

void CoreModule::setVector(const std::string& path, const CoreVectorData& value) {
  std::lock_guard lock(apiMutex_);
  doSet(path, value);
}

void CoreModule::setComplex(const std::string& path, std::complex<double> value) {
  std::lock_guard lock(apiMutex_);
  doSet(path, value);
}

void CoreModule::setDouble(const std::string& path, double value) {
  std::lock_guard lock(apiMutex_);
  doSet(path, value);
}

void CoreModule::setInt(const std::string& path, std::int64_t value) {
  std::lock_guard lock(apiMutex_);
  doSet(path, value);
}

void CoreModule::setString(const std::string& path, const std::string& value) {
  std::lock_guard lock(apiMutex_);
  doSet(path, value);
}

CoreNodeTree CoreModule::get(const std::string& path) {
  std::lock_guard lock(apiMutex_);
  return doGet(path);
}

std::int64_t CoreModule::getInt(const std::string& path) {
  std::lock_guard lock(apiMutex_);
  return doGetInt(path);
}

double CoreModule::getDouble(const std::string& path) {
  std::lock_guard lock(apiMutex_);
  return doGetDouble(path);
}

std::complex<double> CoreModule::getComplex(const std::string& path) {
  std::lock_guard lock(apiMutex_);
  return doGetComplex(path);
}

std::string CoreModule::getString(const std::string& path) {
  std::lock_guard lock(apiMutex_);
  return doGetString(path);
}

CoreVectorData CoreModule::getVector(const std::string& path) {
  std::lock_guard lock(apiMutex_);
  return doGetVector(path);
}

void CoreModule::save(const std::string& fileName) {
  std::lock_guard lock(apiMutex_);
  saveResults(fileName);
}

void CoreModule::saveChunk(const CoreNodeTree& tree, const std::string& fileName, const SaveSettings& settings) {
  std::lock_guard lock(apiMutex_);
  queueChunkSave(tree, fileName, settings);
}

void CoreModule::read(CoreNodeTree& tree) {
  std::lock_guard lock(apiMutex_);
  doRead(tree);
}

void CoreModule::readToCursor(const std::string& path) {
  std::lock_guard lock(apiMutex_);
  doReadToCursor(path);
}

void CoreModule::selectNextNode(std::string& path, std::uint32_t& valueType, std::uint64_t& chunks) {
  std::lock_guard lock(apiMutex_);
  doSelectNextNode(path, valueType, chunks);
}

const CoreNodeTree::value_type& CoreModule::currentNode() {
  std::lock_guard lock(apiMutex_);
  return doCurrentNode();
}

ModuleEventSet& CoreModule::allocatedEvents() {
  std::lock_guard lock(apiMutex_);
  return doAllocatedEvents();
}

}  // namespace qorvex
