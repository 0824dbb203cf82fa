#include "api/common/session_module.hpp"

#include <mutex>

namespace qorvex {
namespace {
std::mutex factoryMutex;
std::shared_ptr<SessionModuleFactory>& factorySlot() {
  // Never destroyed: a thread left running at exit may still use it.
  static auto& factory = *new std::shared_ptr<SessionModuleFactory>();
  return factory;
}
}  // namespace

void setSessionModuleFactory(std::shared_ptr<SessionModuleFactory> factory) {
  std::lock_guard lock(factoryMutex);
  factorySlot() = std::move(factory);
}

std::shared_ptr<SessionModuleFactory> sessionModuleFactory() {
  std::lock_guard lock(factoryMutex);
  return factorySlot();
}

}  // namespace qorvex
