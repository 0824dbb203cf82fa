#include "api/common/session_module.hpp"

#include <mutex>

namespace qorvex {
namespace {
std::mutex factoryMutex;
std::shared_ptr<SessionModuleFactory>& factorySlot() {
  static std::shared_ptr<SessionModuleFactory> factory;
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
