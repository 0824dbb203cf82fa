#include "modules/common/core_module.hpp"

#include "threading/exception_handler.hpp"
#include "threading/interrupt_check.hpp"

namespace qorvex {

CoreModule::CoreModule(std::string name, threading::ExceptionHandler& handler)
    : SessionModule(std::move(name), handler, joinTimeoutMs) {}

std::unique_lock<std::recursive_timed_mutex> CoreModule::lockApi() {
  // Another thread's call may hold the module for as long as its own wait
  // (a read waits for the module's thread): this caller may give up meanwhile.
  return threading::lockInterruptibly(apiMutex_);
}

void CoreModule::execute() {
  const auto lock = lockApi();
  doExecute();
}

void CoreModule::trigger() {
  const auto lock = lockApi();
  doTrigger();
}

void CoreModule::finish() {
  const auto lock = lockApi();
  doFinish();
}

bool CoreModule::finished() {
  const auto lock = lockApi();
  return doFinished();
}

double CoreModule::progress() {
  const auto lock = lockApi();
  return doProgress();
}

bool CoreModule::hasUpdate(std::uint64_t& timestamp) {
  const auto lock = lockApi();
  return doHasUpdate(timestamp);
}

void CoreModule::subscribe(const std::string& path) {
  const auto lock = lockApi();
  doSubscribe(path);
}

void CoreModule::unsubscribe(const std::string& path) {
  const auto lock = lockApi();
  doUnsubscribe(path);
}

std::vector<std::string> CoreModule::listNodes(const std::string& path, std::uint32_t flags) {
  const auto lock = lockApi();
  return doListNodes(path, flags);
}

std::string CoreModule::listNodesJSON(const std::string& path, std::uint32_t flags) {
  const auto lock = lockApi();
  return doListNodesJSON(path, flags);
}

void CoreModule::setVector(const std::string& path, const CoreVectorData& value) {
  const auto lock = lockApi();
  doSet(path, value);
}

void CoreModule::setComplex(const std::string& path, std::complex<double> value) {
  const auto lock = lockApi();
  doSet(path, value);
}

void CoreModule::setDouble(const std::string& path, double value) {
  const auto lock = lockApi();
  doSet(path, value);
}

void CoreModule::setInt(const std::string& path, std::int64_t value) {
  const auto lock = lockApi();
  doSet(path, value);
}

void CoreModule::setString(const std::string& path, const std::string& value) {
  const auto lock = lockApi();
  doSet(path, value);
}

CoreNodeTree CoreModule::get(const std::string& path) {
  const auto lock = lockApi();
  return doGet(path);
}

std::int64_t CoreModule::getInt(const std::string& path) {
  const auto lock = lockApi();
  return doGetInt(path);
}

double CoreModule::getDouble(const std::string& path) {
  const auto lock = lockApi();
  return doGetDouble(path);
}

std::complex<double> CoreModule::getComplex(const std::string& path) {
  const auto lock = lockApi();
  return doGetComplex(path);
}

std::string CoreModule::getString(const std::string& path) {
  const auto lock = lockApi();
  return doGetString(path);
}

CoreVectorData CoreModule::getVector(const std::string& path) {
  const auto lock = lockApi();
  return doGetVector(path);
}

void CoreModule::save(const std::string& fileName) {
  const auto lock = lockApi();
  saveResults(fileName);
}

void CoreModule::saveChunk(const CoreNodeTree& tree, const std::string& fileName, const SaveSettings& settings) {
  const auto lock = lockApi();
  queueChunkSave(tree, fileName, settings);
}

void CoreModule::read(CoreNodeTree& tree) {
  const auto lock = lockApi();
  doRead(tree);
}

void CoreModule::readToCursor(const std::string& path) {
  const auto lock = lockApi();
  doReadToCursor(path);
}

void CoreModule::selectNextNode(std::string& path, std::uint32_t& valueType, std::uint64_t& chunks) {
  const auto lock = lockApi();
  doSelectNextNode(path, valueType, chunks);
}

const CoreNodeTree::value_type& CoreModule::currentNode() {
  const auto lock = lockApi();
  return doCurrentNode();
}

ModuleEventSet& CoreModule::allocatedEvents() {
  const auto lock = lockApi();
  return doAllocatedEvents();
}

}  // namespace qorvex
