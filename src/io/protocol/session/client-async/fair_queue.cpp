#include "io/protocol/session/client-async/fair_queue.hpp"

#include "io/protocol/session/capnp/client/api_deserialization.hpp"
#include "io/protocol/session/capnp/client/event_filler.hpp"
#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/ascii_case.hpp"

#include <kj/time.h>

#include <algorithm>

namespace qorvex {

using utils::ts::ExceptionOr;

void clearEvent(QXEvent& event) {
  event.valueType = 0;
  event.count = 0;
  event.path[0] = '\0';
  event.value.untyped = event.data;
}

std::uint64_t FairQueue::PathQueue::bytesHeld() const noexcept {
  return values_.empty() ? 0 : byteTotal_ - values_.front().cumulativeBytes();
}

void FairQueue::PathQueue::push(const AnnotatedValueReader& value) {
  if (timestampOf(value) < lowerBound_) return;
  const std::uint64_t size = value.totalSize().wordCount * sizeof(capnp::word);
  values_.emplace_back(value, byteTotal_);
  byteTotal_ += size;
  while (!values_.empty() && bytesHeld() > maxBytes_) values_.pop_front();
}

void FairQueue::PathQueue::dropOlderThan(std::uint64_t timestamp) {
  auto first = std::partition_point(values_.begin(), values_.end(),
                                    [timestamp](const OwnedStreamValue& v) { return v.timestamp() < timestamp; });
  values_.erase(values_.begin(), first);
  lowerBound_ = timestamp;
}

void FairQueue::PathQueue::popFront(std::size_t count) {
  values_.erase(values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(std::min(count, values_.size())));
}

FairQueue::FairQueue(kj::Timer& timer, std::uint64_t maxBytesPerPath)
    : maxBytesPerPath_(maxBytesPerPath), timer_(timer) {}

void FairQueue::push(const AnnotatedValueReader& value) {
  const capnp::Text::Reader text = value.getMetadata().getPath();
  const std::string_view path(text.cStr(), text.size());
  auto known = byPath_.find(path);
  PathQueue* queue = known == byPath_.end() ? nullptr : known->second;
  if (queue == nullptr) {
    if (pathLevels(path).empty()) {
      QX_LOG(warning) << "Dropped a streamed value without a node path ('" << path << "')";
      return;
    }
    // A path that is an interior node of earlier paths gets its queue too.
    std::optional<PathQueue>& slot = index_.getOrCreate(path).first.value();
    if (!slot) slot.emplace(std::string(path), maxBytesPerPath_);
    queue = &*slot;
    byPath_.emplace(std::string(path), queue);
  }
  // A queue that held values is offered already (or held by a consumer, who
  // offers it again while it holds values): only the first value offers it.
  const bool wasEmpty = queue->empty();
  queue->push(value);
  if (wasEmpty && !queue->empty()) ready_.push(queue->path(), std::ref(*queue));
}

bool FairQueue::holds(std::string_view path) const noexcept {
  for (const auto& [queued, queue] : byPath_)
    if (!queue->empty() && asciiEqualIgnoringCase(queued, path)) return true;
  return false;
}

kj::Promise<std::reference_wrapper<FairQueue::PathQueue>> FairQueue::waitData() {
  return ready_.popUntil([](std::reference_wrapper<PathQueue> queue) { return !queue.get().empty(); });
}

kj_asio::Hopefully<void> FairQueue::consume(Consumer consumer) {
  return waitData().then([this, consumer = kj::mv(consumer)](std::reference_wrapper<PathQueue> queue) mutable {
    ExceptionOr<void> result = consumer(queue.get());
    if (!queue.get().empty()) ready_.push(queue.get().path(), queue);
    return result;
  });
}

kj_asio::Hopefully<void> FairQueue::consume(Consumer consumer, ErrorHandler onError,
                                            std::chrono::milliseconds timeout) {
  // A path with data is served at once, without a timer or a wait.
  if (auto queue = ready_.tryPopUntil([](std::reference_wrapper<PathQueue> q) { return !q.get().empty(); })) {
    ExceptionOr<void> result = consumer(queue->get());
    if (!queue->get().empty()) ready_.push(queue->get().path(), *queue);
    return kj_asio::readyHopefully(std::move(result));
  }
  const kj::TimePoint deadline = kj::systemPreciseMonotonicClock().now() + timeout.count() * kj::MILLISECONDS;
  return timer_.timeoutAt(deadline, consume(kj::mv(consumer)))
      .catch_([onError = kj::mv(onError)](kj::Exception&& e) mutable { return onError(kj::mv(e)); });
}

kj_asio::Hopefully<void> FairQueue::populate(QXEvent& event, std::chrono::milliseconds timeout) {
  auto fill = [this, &event](PathQueue& queue) -> ExceptionOr<void> {
    try {
      // Every value of an over-long path would fail alike.
      if (queue.path().size() >= sizeof(event.path)) {
        queue.clear();
        throwPathTooLong(queue.path());
      }
      auto& values = queue.values();
      // An event holds one vector, or scalars of the first one's member, so
      // of its type: checking the first checks them all.
      checkFillable(values.front());
      // Values whose refusal was raised before go quietly; the path's next one is this poll's.
      while (streamTypes_.check(static_cast<std::uint16_t>(streamedValueType(values.front(), queue.path())),
                                queue.path()) == StreamValueTypes::kRefused) {
        queue.popFront(1);
        if (values.empty()) {
          clearEvent(event);
          return ExceptionOr<void>();
        }
        checkFillable(values.front());
      }
      queue.popFront(fillPollEvent(queue.path(), values.begin(), values.end(), event));
      return ExceptionOr<void>();
    } catch (...) {
      // A value the filler refuses fails this poll once and goes, so that the
      // values behind it still flow.
      clearEvent(event);
      queue.popFront(1);
      return ExceptionOr<void>::captureCurrent();
    }
  };
  auto onError = [&event](kj::Exception&& e) -> ExceptionOr<void> {
    clearEvent(event);
    if (e.getType() == kj::Exception::Type::OVERLOADED) return ExceptionOr<void>();
    return ExceptionOr<void>::fromException(std::make_exception_ptr(QXException(e.getDescription().cStr())));
  };
  return consume(kj::mv(fill), kj::mv(onError), timeout);
}

}  // namespace qorvex
