// Appending received sample events to typed node data: plain appends,
// timestamped appends and the sample-loss-aware append of equally spaced
// streams, which fills detected gaps with placeholder samples.
#include "logging/logger.hpp"
#include "qxInterface/qxCore/nodes/append_capacity.hpp"
#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/nodes/event_access.hpp"
#include "qxInterface/qxCore/nodes/node_appenders.hpp"
#include "qxInterface/qxCore/nodes/node_element_traits.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/waves/placeholder_walk.hpp"
#include "qxInterface/qxCore/waves/sample_loss_detector.hpp"
#include "utils/exception/qx_exception.hpp"

#include <array>
#include <cstdint>
#include <compare>
#include <cstddef>
#include <cstring>
#include <span>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

namespace qorvex {

namespace {

constexpr std::uint64_t stride(std::uint32_t code) noexcept { return recordStride(code); }

// The records of `stride` bytes that the event holds, bounded by its value area.
std::uint64_t boundedCount(const QXEvent& e, std::uint64_t stride) {
  const std::uint64_t fit = recordsThatFit(e.count, stride);
  if (fit < e.count) {
    QX_LOG(warning) << "Event for '" << eventPath(e) << "' claims " << e.count << " records of " << stride
                    << " bytes; only " << fit << " fit into its value area.";
  }
  return fit;
}

template <typename T>
void takeOrigin(qxData<T>& node, const QXEvent& e) {
  node.checkAppendOriginFromEvent(e.path);
  // A node with a path passed the check only with the event's, lower-cased:
  // it is taken once, not copied and lower-cased for every event.
  if (node.path().empty()) node.setPath(eventPath(e));
}

// Records of T's layout read from bytes of any alignment, as a range that a
// vector inserts in one step: room made once, no record made twice.
template <typename T>
struct UnalignedRecords {
  using iterator_category = std::random_access_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = T;

  const std::uint8_t* at;

  T operator*() const noexcept {
    T record;
    std::memcpy(&record, at, sizeof(T));
    return record;
  }
  T operator[](difference_type n) const noexcept { return *(*this + n); }
  UnalignedRecords& operator++() noexcept { return *this += 1; }
  UnalignedRecords operator++(int) noexcept { return std::exchange(*this, *this + 1); }
  UnalignedRecords& operator--() noexcept { return *this -= 1; }
  UnalignedRecords operator--(int) noexcept { return std::exchange(*this, *this - 1); }
  UnalignedRecords& operator+=(difference_type n) noexcept {
    at += n * static_cast<difference_type>(sizeof(T));
    return *this;
  }
  UnalignedRecords& operator-=(difference_type n) noexcept { return *this += -n; }
  friend UnalignedRecords operator+(UnalignedRecords r, difference_type n) noexcept { return r += n; }
  friend UnalignedRecords operator+(difference_type n, UnalignedRecords r) noexcept { return r += n; }
  friend UnalignedRecords operator-(UnalignedRecords r, difference_type n) noexcept { return r -= n; }
  friend difference_type operator-(UnalignedRecords a, UnalignedRecords b) noexcept {
    return (a.at - b.at) / static_cast<difference_type>(sizeof(T));
  }
  friend bool operator==(UnalignedRecords a, UnalignedRecords b) noexcept { return a.at == b.at; }
  friend auto operator<=>(UnalignedRecords a, UnalignedRecords b) noexcept { return a.at <=> b.at; }
};

// Appends records [from, to) of the event; the caller has bounded `to` by the
// value area and reserved room. Records whose memory layout is the in-event
// layout are copied whole, as one run: taken as records where the received
// bytes are aligned for them (they then already hold such records, C++20
// implicit object creation), else read record by record; values left in a
// receive buffer need not be aligned.
template <typename T, typename Read>
void appendRange(std::vector<T>& data, const QXEvent& e, std::uint64_t stride, std::uint64_t from,
                 std::uint64_t to, Read read) {
  if constexpr (kSameLayoutAsEvent<T>) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (stride == sizeof(T)) {
      const std::uint8_t* bytes = eventValues(e);
      if (reinterpret_cast<std::uintptr_t>(bytes) % alignof(T) == 0) {
        const T* records = reinterpret_cast<const T*>(bytes);
        data.insert(data.end(), records + from, records + to);
        return;
      }
      data.insert(data.end(), UnalignedRecords<T>{bytes + from * sizeof(T)}, UnalignedRecords<T>{bytes + to * sizeof(T)});
      return;
    }
  }
  for (std::uint64_t i = from; i < to; ++i) data.push_back(read(i));
}

// Appends `count` records; the last becomes the cached sample.
template <typename T, typename Read>
void appendRecords(qxData<T>& node, typename qxData<T>::Chunk& chunk, const QXEvent& e, std::uint64_t stride,
                   std::uint64_t count, Read read) {
  detail::reserveForAppend(chunk.data, count);
  appendRange(chunk.data, e, stride, 0, count, read);
  if (count > 0) node.lastSample = chunk.data.back();
}

// Timestamped append: no loss handling, the chunk's lastTimestamp follows the
// last element directly.
template <typename T, typename Read>
void appendTimestamped(qxData<T>& node, const QXEvent& e, std::uint64_t stride, Read read) {
  const std::uint64_t count = boundedCount(e, stride);
  if (count == 0) return;
  auto& chunk = node.lastDataChunk();
  appendRecords(node, chunk, e, stride, count, read);
  chunk.lastTimestamp = chunk.data.back().timestamp;
}

// The node's sink, when it takes `count` more of the event's records: it is
// set, the node has its one chunk and that chunk holds no records (those go
// first, so the records stay in order), and it has room.
template <typename T>
SampleSink<T>* sinkFor(qxData<T>& node, const typename qxData<T>::Chunk& chunk, std::uint64_t stride,
                       std::uint64_t count) {
  SampleSink<T>* sink = node.sampleSink;
  if (sink == nullptr || !kSameLayoutAsEvent<T> || stride != sizeof(T)) return nullptr;
  if (node.chunks.size() != 1 || !chunk.data.empty()) return nullptr;
  return sink->makeRoom(count) ? sink : nullptr;
}

// The chunk's newest sample after the records of a sink: the event's last.
template <typename T, typename Read>
void keepLastRecord(qxData<T>& node, typename qxData<T>::Chunk& chunk, std::uint64_t count, Read read) {
  node.lastSample = read(count - 1);
  chunk.lastTimestamp = node.lastSample.timestamp;
}

// Sample-loss-aware append of equally spaced samples.
template <typename T, typename Read>
void appendEquisampled(qxData<T>& node, const QXEvent& e, std::uint64_t stride, Read read) {
  const std::uint64_t count = boundedCount(e, stride);
  if (count == 0) return;
  auto& chunk = node.lastDataChunk();
  if (chunk.data.empty() && node.chunks.size() > 1) {
    // A fresh chunk continues the spacing state of the one before it.
    const auto& previous = **std::prev(node.chunks.end(), 2);
    chunk.lastTimestamp = previous.lastTimestamp;
    chunk.mindelta = previous.mindelta;
    chunk.deviationPending = previous.deviationPending;
  }
  if (!chunk.detect && !chunk.fill) {
    if (SampleSink<T>* sink = sinkFor(node, chunk, stride, count)) {
      sink->appendRecords(eventValues(e), count);
      keepLastRecord(node, chunk, count, read);
      return;
    }
    appendRecords(node, chunk, e, stride, count, read);
    chunk.lastTimestamp = chunk.data.back().timestamp;
    return;
  }

  // Every record leads with its timestamp; count is bounded by the value area.
  // The timestamps of an event of usual size are gathered on the stack: no
  // allocation per event.
  constexpr std::uint64_t kTimestampsOnStack = 256;
  std::array<std::uint64_t, kTimestampsOnStack> onStack;
  std::vector<std::uint64_t> onHeap;
  if (count > kTimestampsOnStack) onHeap.resize(count);
  const std::span<std::uint64_t> timestamps = onHeap.empty() ? std::span<std::uint64_t>(onStack.data(), count)
                                                             : std::span<std::uint64_t>(onHeap);
  for (std::uint64_t i = 0; i < count; ++i) timestamps[i] = detail::readField<std::uint64_t>(e, i * stride);
  std::vector<std::uint64_t> missing;
  try {
    missing = node.lossDetector.detectMissingTimestamps(timestamps, chunk.lossState());
  } catch (const detail::InvalidTimeDeltaException& invalid) {
    // A gap that is no whole multiple of the spacing stops the filling, but
    // every received sample is still kept.
    missing = invalid.timestamps;
  }

  // Placeholders go before the first record with a larger timestamp; the
  // records between two placeholders are appended as one run.
  SampleSink<T>* sink = sinkFor(node, chunk, stride, count + missing.size());
  if (sink == nullptr) detail::reserveForAppend(chunk.data, count + missing.size());
  walkWithPlaceholders(
      count, [&](std::uint64_t i) { return timestamps[i]; }, missing,
      [&](std::uint64_t timestamp) {
        if (sink != nullptr) {
          sink->appendSample(placeholderSample<T>(timestamp));
        } else {
          chunk.data.push_back(placeholderSample<T>(timestamp));
        }
      },
      [&](std::uint64_t from, std::uint64_t to) {
        if (sink != nullptr) {
          sink->appendRecords(eventValues(e) + from * stride, to - from);
        } else {
          appendRange(chunk.data, e, stride, from, to, read);
        }
      });
  if (sink != nullptr) {
    keepLastRecord(node, chunk, count, read);
  } else if (!chunk.data.empty()) {
    chunk.lastTimestamp = chunk.data.back().timestamp;
    node.lastSample = chunk.data.back();
  }
  if (chunk.throwOnLoss && chunk.dataloss && !node.lossDetector.lossRaised()) {
    node.lossDetector.noteLossRaised();
    QX_THROW(ApiSampleLossException("Sample loss in '" + eventPathLowerCase(e) + "' detected."));
  }
}

// Double, integer and complex nodes: loss handling only when equisampled.
template <typename T, typename Read>
void appendTimestampedOrEquisampled(qxData<T>& node, const QXEvent& e, std::uint64_t stride, Read read) {
  if (node.isEquisampled()) {
    appendEquisampled(node, e, stride, read);
  } else {
    appendTimestamped(node, e, stride, read);
  }
}

// Appends every element of a plain (untimestamped) event; lastTimestamp stays.
template <typename T, typename Read>
void appendPlain(qxData<T>& node, const QXEvent& e, std::uint64_t stride, Read read) {
  const std::uint64_t count = boundedCount(e, stride);
  if (count == 0) return;
  appendRecords(node, node.lastDataChunk(), e, stride, count, read);
}

}  // namespace

void appendEventToNode(qxData<CoreDouble>& node, const QXEvent& e) {
  takeOrigin(node, e);
  if (e.valueType == QX_VALUE_TYPE_DOUBLE) {
    appendPlain(node, e, stride(QX_VALUE_TYPE_DOUBLE), [&](std::uint64_t i) { return CoreDouble::fromPlainEvent(e, i); });
  } else {
    appendTimestampedOrEquisampled(node, e, stride(QX_VALUE_TYPE_DOUBLE_TS), [&](std::uint64_t i) { return CoreDouble::fromEvent(e, i); });
  }
}

void appendEventToNode(qxData<CoreInteger>& node, const QXEvent& e) {
  takeOrigin(node, e);
  if (e.valueType == QX_VALUE_TYPE_INTEGER) {
    appendPlain(node, e, stride(QX_VALUE_TYPE_INTEGER), [&](std::uint64_t i) { return CoreInteger::fromPlainEvent(e, i); });
  } else {
    appendTimestampedOrEquisampled(node, e, stride(QX_VALUE_TYPE_INTEGER_TS), [&](std::uint64_t i) { return CoreInteger::fromEvent(e, i); });
  }
}

void appendEventToNode(qxData<CoreComplex>& node, const QXEvent& e) {
  takeOrigin(node, e);
  appendTimestampedOrEquisampled(node, e, stride(QX_VALUE_TYPE_COMPLEX_TS), [&](std::uint64_t i) { return CoreComplex::fromEvent(e, i); });
}

void appendEventToNode(qxData<CoreAuxInSample>& node, const QXEvent& e) {
  takeOrigin(node, e);
  appendEquisampled(node, e, stride(QX_VALUE_TYPE_AUXIN_SAMPLE), [&](std::uint64_t i) { return CoreAuxInSample::fromEvent(e, i); });
}

void appendEventToNode(qxData<CoreDemodSample>& node, const QXEvent& e) {
  takeOrigin(node, e);
  appendEquisampled(node, e, stride(QX_VALUE_TYPE_DEMOD_SAMPLE), [&](std::uint64_t i) { return CoreDemodSample::fromEvent(e, i); });
}

void appendEventToNode(qxData<CoreDioSample>& node, const QXEvent& e) {
  takeOrigin(node, e);
  appendEquisampled(node, e, stride(QX_VALUE_TYPE_DIO_SAMPLE), [&](std::uint64_t i) { return CoreDioSample::fromEvent(e, i); });
}

void appendEventToNode(qxData<CoreCounterSample>& node, const QXEvent& e) {
  takeOrigin(node, e);
  appendEquisampled(node, e, stride(QX_VALUE_TYPE_COUNTER_SAMPLE), [&](std::uint64_t i) { return CoreCounterSample::fromEvent(e, i); });
}

void appendEventToNode(qxData<CoreImpedanceSample>& node, const QXEvent& e) {
  takeOrigin(node, e);
  appendEquisampled(node, e, stride(QX_VALUE_TYPE_IMPEDANCE_SAMPLE), [&](std::uint64_t i) { return CoreImpedanceSample::fromEvent(e, i); });
}

void appendEventToNode(qxData<CoreTriggerSample>& node, const QXEvent& e) {
  takeOrigin(node, e);
  appendTimestamped(node, e, stride(QX_VALUE_TYPE_TRIGGER_SAMPLE), [&](std::uint64_t i) { return CoreTriggerSample::fromEvent(e, i); });
}

void appendEventToNode(qxData<CoreAsyncReply>& node, const QXEvent& e) {
  takeOrigin(node, e);
  const std::uint64_t count = boundedCount(e, stride(QX_VALUE_TYPE_ASYNC_REPLY));
  if (count == 0) return;
  auto& chunk = node.lastDataChunk();
  appendRecords(node, chunk, e, stride(QX_VALUE_TYPE_ASYNC_REPLY), count,
                [&](std::uint64_t i) { return CoreAsyncReply::fromEvent(e, i); });
  updateLastTimestamp(chunk.lossState(), chunk.data.back().timestamp);
}

void appendEventToNode(qxData<CoreTreeChange>& node, const QXEvent& e) {
  takeOrigin(node, e);
  auto& chunk = node.lastDataChunk();
  if (e.valueType == QX_VALUE_TYPE_TREE_CHANGE_PLAIN) {
    // Untimestamped changes advance the chunk's counter once per event.
    const std::uint64_t plainStride = stride(QX_VALUE_TYPE_TREE_CHANGE_PLAIN);
    appendRecords(node, chunk, e, plainStride, boundedCount(e, plainStride),
                  [&](std::uint64_t i) { return CoreTreeChange::fromPlainEvent(e, i); });
    chunk.lastTimestamp += 1;
    return;
  }
  const std::uint64_t count = boundedCount(e, stride(QX_VALUE_TYPE_TREE_CHANGE));
  if (count == 0) return;
  appendRecords(node, chunk, e, stride(QX_VALUE_TYPE_TREE_CHANGE), count,
                [&](std::uint64_t i) { return CoreTreeChange::fromEvent(e, i); });
  updateLastTimestamp(chunk.lossState(), chunk.data.back().timestamp);
}

void appendEventToNode(qxData<CoreString>& node, const QXEvent& e) {
  takeOrigin(node, e);
  if (!eventHasValue(e)) return;
  auto& chunk = node.lastDataChunk();
  if (e.valueType == QX_VALUE_TYPE_BYTE_ARRAY) {
    chunk.data.push_back(CoreString::fromPlainEvent(e));
  } else {
    chunk.data.push_back(CoreString::fromEvent(e));
    updateLastTimestamp(chunk.lossState(), chunk.data.back().timestamp);
  }
  node.lastSample = chunk.data.back();
}

void appendEventToNode(qxData<std::string>& node, const QXEvent& e) {
  takeOrigin(node, e);
  if (!eventHasValue(e)) return;
  auto& chunk = node.lastDataChunk();
  if (e.valueType == QX_VALUE_TYPE_BYTE_ARRAY) {
    chunk.data.push_back(byteArrayFromEvent(e, false));
  } else {
    chunk.data.push_back(byteArrayFromEvent(e, true));
    updateLastTimestamp(chunk.lossState(), detail::readField<std::uint64_t>(e, 0));
  }
  node.lastSample = chunk.data.back();
}

}  // namespace qorvex
