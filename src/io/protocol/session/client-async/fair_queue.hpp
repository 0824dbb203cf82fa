#pragma once
// Streamed and fetched values, kept per node path in bounded queues of owned
// copies, handed to polls one path at a time in rotation, so that one path
// that streams fast cannot starve the others. Lives on one event loop.
#include "io/protocol/session/binmsg/client/stream_value_types.hpp"
#include "io/protocol/session/client-async/producer_consumer_map.hpp"
#include "io/protocol/session/client-async/sink.hpp"
#include "io/protocol/session/client-async/stream_value.hpp"
#include "qorvex/records.h"
#include "utils/kj/hopefully.hpp"
#include "utils/path_index/path_index_node.hpp"
#include "utils/text/text_hash.hpp"

#include <kj/function.h>
#include <kj/timer.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qorvex {

namespace detail {
class OwnedStreamValueWithCumulativeSize : public OwnedStreamValue {
public:
  OwnedStreamValueWithCumulativeSize(const AnnotatedValueReader& source, std::uint64_t cumulativeBytes)
      : OwnedStreamValue(source), cumulativeBytes_(cumulativeBytes) {}
  // The queue's byte total just before this value came.
  std::uint64_t cumulativeBytes() const noexcept { return cumulativeBytes_; }

private:
  std::uint64_t cumulativeBytes_;
};
}  // namespace detail

class FairQueue : public Sink<AnnotatedValueReader> {
public:
  static constexpr std::uint64_t kBrokerBytesPerPath = 320000000;

  class PathQueue : public Sink<AnnotatedValueReader> {
  public:
    using Values = std::deque<detail::OwnedStreamValueWithCumulativeSize>;

    PathQueue(std::string path, std::uint64_t maxBytes) : path_(std::move(path)), maxBytes_(maxBytes) {}

    // Keeps a copy; values older than the lower bound are dropped, and the
    // oldest go while the bytes held exceed the limit.
    void push(const AnnotatedValueReader& value) override;
    // Drops the values older than `timestamp` and refuses such values later.
    void dropOlderThan(std::uint64_t timestamp);
    void popFront(std::size_t count);
    void clear() { values_.clear(); }

    const std::string& path() const noexcept { return path_; }
    Values& values() noexcept { return values_; }
    bool empty() const noexcept { return values_.empty(); }
    std::uint64_t bytesHeld() const noexcept;

  private:
    std::string path_;
    std::uint64_t maxBytes_;
    std::uint64_t lowerBound_ = 0;
    std::uint64_t byteTotal_ = 0;
    Values values_;
  };

  using Index = PathIndex<std::optional<PathQueue>>;
  using Consumer = kj::Function<utils::ts::ExceptionOr<void>(PathQueue&)>;
  using ErrorHandler = kj::Function<utils::ts::ExceptionOr<void>(kj::Exception&&)>;

  FairQueue(kj::Timer& timer, std::uint64_t maxBytesPerPath);

  void push(const AnnotatedValueReader& value) override;
  // Fills the event with values of the next path with data, waiting at most
  // `timeout`; an empty event when none came. The event must outlive the
  // promise.
  kj_asio::Hopefully<void> populate(QXEvent& event, std::chrono::milliseconds timeout);
  kj_asio::Hopefully<void> consume(Consumer consumer);
  kj_asio::Hopefully<void> consume(Consumer consumer, ErrorHandler onError, std::chrono::milliseconds timeout);

  Index& index() noexcept { return index_; }
  // Values of `path` (in any letter case) wait to be polled.
  bool holds(std::string_view path) const noexcept;

private:
  kj::Promise<std::reference_wrapper<PathQueue>> waitData();

  std::uint64_t maxBytesPerPath_;
  kj::Timer& timer_;
  Index index_;
  kj_asio::ProducerConsumerMap<std::string, std::reference_wrapper<PathQueue>> ready_;
  // The queues by path text, so that a push finds its queue without walking the index.
  std::unordered_map<std::string, PathQueue*, TextHash, std::equal_to<>> byPath_;
  // Each path keeps the value type it delivered first; values of an unknown
  // or another type are refused, as on the binmsg stream. Lives as long as
  // the queue, which a new connection replaces.
  StreamValueTypes streamTypes_;
};

// Value type 0, count 0, empty path.
void clearEvent(QXEvent& event);

}  // namespace qorvex
