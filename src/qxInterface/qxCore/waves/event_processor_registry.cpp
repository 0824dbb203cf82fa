#include "qxInterface/qxCore/waves/event_processor_registry.hpp"

#include <chrono>

#include "qxInterface/qxCore/nodes/event_access.hpp"
#include "qxInterface/qxCore/waves/event_processors.hpp"

namespace qorvex {
namespace {
std::uint64_t nowNanoseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}
}  // namespace

std::unique_ptr<NodeData> EventProcessorRegistry::pollNodeData(std::uint64_t timeoutMs) {
  std::uint64_t now = nowNanoseconds();
  // A time-out too long to count in nanoseconds waits as long as can be counted.
  const std::uint64_t span = timeoutMs > (UINT64_MAX - now) / 1000000 ? UINT64_MAX - now : timeoutMs * 1000000;
  const std::uint64_t deadline = now + span;
  do {
    if (std::unique_ptr<NodeData> data = pollOnce((deadline - now) / 1000000)) return data;
    now = nowNanoseconds();
  } while (now <= deadline);
  return nullptr;
}

std::unique_ptr<NodeData> EventProcessorRegistry::pollOnce(std::uint64_t timeoutMs) {
  QXEvent& event = session_->eventBuffer();
  // The event is decoded (or its values moved into node data) before the
  // next poll, so its values may stay in the receive buffer.
  session_->pollEventLending(event, timeoutMs);
  if (!eventHasValue(event)) return nullptr;
  eventPathLowerCase(event, key_);
  auto it = processors_.find(key_);
  if (it == processors_.end()) {
    it = processors_.emplace(key_, detail::makeEventProcessor(key_, event.valueType, demodSampleMode_, *session_))
             .first;
  }
  return it->second->process(event);
}

void EventProcessorRegistry::setDemodSampleMode(bool on) {
  processors_.clear();
  demodSampleMode_ = on;
}

void EventProcessorRegistry::removePaths(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) processors_.erase(path);
}

}  // namespace qorvex
