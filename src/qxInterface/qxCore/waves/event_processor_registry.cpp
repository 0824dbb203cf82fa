#include "qxInterface/qxCore/waves/event_processor_registry.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>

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
  return handOver(pollLent(timeoutMs));
}

EventProcessorRegistry::Lent EventProcessorRegistry::pollLent(std::uint64_t timeoutMs, std::uint64_t startNs) {
  std::uint64_t now = startNs != 0 ? startNs : nowNanoseconds();
  // A time-out too long to count in nanoseconds waits as long as can be counted.
  const std::uint64_t span = timeoutMs > (UINT64_MAX - now) / 1000000 ? UINT64_MAX - now : timeoutMs * 1000000;
  const std::uint64_t deadline = now + span;
  do {
    if (const Lent lent = pollLentOnce((deadline - now) / 1000000); lent.data != nullptr) return lent;
    now = nowNanoseconds();
  } while (now <= deadline);
  return {};
}

std::unique_ptr<NodeData> EventProcessorRegistry::pollOnce(std::uint64_t timeoutMs) {
  return handOver(pollLentOnce(timeoutMs));
}

std::unique_ptr<NodeData> EventProcessorRegistry::handOver(const Lent& lent) {
  if (lent.data == nullptr) return nullptr;
  StreamPathRecord& record = *lent.record;
  if (!record.processor) return std::make_unique<detail::QxEventHolder>(record.path, *record.plain.event);
  return std::move(record.decoded);
}

EventProcessorRegistry::Lent EventProcessorRegistry::pollLentOnce(std::uint64_t timeoutMs) {
  QXEvent& event = session_->eventBuffer();
  // The event is decoded (or its values moved into node data) before the
  // next poll, so its values may stay in the receive buffer.
  session_->pollEventLending(event, timeoutMs);
  if (!eventHasValue(event)) return {};
  StreamPathRecord& record = recordOf(event);
  if (!record.processor) {
    record.plain.event = &event;
    return {&record, &record.plain};
  }
  record.decoded = record.processor->process(event);
  if (!record.decoded) return {};
  return {&record, record.decoded.get()};
}

StreamPathRecord& EventProcessorRegistry::recordOf(const QXEvent& event) {
  const std::optional<PollSession::PathNumber> numbered = session_->polledPathNumber();
  if (numbered) {
    if (numbered->generation != numbersGeneration_) {
      byNumber_.clear();
      numbersGeneration_ = numbered->generation;
    }
    if (numbered->number < byNumber_.size() && byNumber_[numbered->number] != nullptr) {
      return *byNumber_[numbered->number];
    }
  }
  StreamPathRecord& record = recordByPath(event);
  // Numbers are dense from 0: the index grows with the paths streamed.
  if (numbered) {
    if (numbered->number >= byNumber_.size()) byNumber_.resize(numbered->number + std::size_t{1}, nullptr);
    byNumber_[numbered->number] = &record;
  }
  return record;
}

StreamPathRecord& EventProcessorRegistry::recordByPath(const QXEvent& event) {
  const std::string_view arrived(event.path, ::strnlen(event.path, sizeof(event.path)));
  if (const auto it = arrived_.find(arrived); it != arrived_.end()) return *it->second;
  eventPathLowerCase(event, key_);
  auto it = records_.find(key_);
  if (it == records_.end()) {
    std::unique_ptr<detail::QxEventProcessor> processor =
        detail::makeEventProcessor(key_, event.valueType, demodSampleMode_, *session_);
    // Plain events need no decoder: the record hands them on itself.
    if (dynamic_cast<detail::QxEventIdentityProcessor*>(processor.get()) != nullptr) processor.reset();
    it = records_.try_emplace(key_, key_, std::move(processor)).first;
  }
  StreamPathRecord& record = it->second;
  // A server that writes one path in ever new ways costs a lower-casing per
  // event, not memory without bound.
  constexpr std::size_t kArrivedForms = 4;
  if (record.arrivedForms.size() < kArrivedForms) {
    record.arrivedForms.emplace_back(arrived);
    arrived_.emplace(record.arrivedForms.back(), &record);
  }
  return record;
}

void EventProcessorRegistry::forget(std::unordered_map<std::string, StreamPathRecord>::iterator record) {
  for (const std::string& form : record->second.arrivedForms) arrived_.erase(form);
  std::replace(byNumber_.begin(), byNumber_.end(), &record->second, static_cast<StreamPathRecord*>(nullptr));
  records_.erase(record);
}

void EventProcessorRegistry::setDemodSampleMode(bool on) {
  clear();
  demodSampleMode_ = on;
}

void EventProcessorRegistry::removePaths(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (const auto it = records_.find(path); it != records_.end()) forget(it);
  }
}

}  // namespace qorvex
