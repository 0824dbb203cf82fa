#pragma once
// Member definitions of qxData<T> and qxDataChunk<T>. Included only by the
// translation units that instantiate the containers, once per element type.
#include "logging/logger.hpp"
#include "qxInterface/qxCore/nodes/append_capacity.hpp"
#include "qxInterface/qxCore/nodes/core_node_visitor.hpp"
#include "qxInterface/qxCore/nodes/node_appenders.hpp"
#include "qxInterface/qxCore/nodes/node_element_traits.hpp"
#include "qxInterface/qxCore/nodes/node_errors.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/nodes/resample_grid.hpp"
#include "utils/exception/qx_exception.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace qorvex {

namespace detail {

[[noreturn]] inline void throwDifferentTypes() {
  QX_THROW(QXAPIException("Nodes of different types cannot be transferred."));
}

[[noreturn]] inline void throwNotEnoughToTransfer() {
  QX_THROW(QXAPIException("Not enough chunks available to transfer."));
}

// Copies the poll flags and the last timestamp: what a new chunk carries on.
inline void continueState(SampleLossState& to, const SampleLossState& from) noexcept {
  to.detect = from.detect;
  to.fill = from.fill;
  to.throwOnLoss = from.throwOnLoss;
  to.lastTimestamp = from.lastTimestamp;
}

}  // namespace detail

// ---- qxDataChunk ----

template <typename T>
qxDataChunk<T>::qxDataChunk(const qxDataChunk& other)
    : SampleLossState(other),
      data(other.data),
      header(other.header ? std::make_shared<ChunkHeader>(*other.header) : std::make_shared<ChunkHeader>()) {}

template <typename T>
void qxDataChunk<T>::clear() {
  data.clear();
  lossState() = SampleLossState{};
  header = std::make_shared<ChunkHeader>();
}

template <typename T>
void qxDataChunk<T>::shrinkBuffer(std::uint64_t n) {
  const std::uint64_t capacity = data.capacity();
  if (capacity <= 2 * n || n <= 20) return;
  QX_LOG(debug) << "Buffer shrinking from " << capacity << " to " << n;
  std::vector<T>(data).swap(data);
  if (data.capacity() < n) data.reserve(n);
}

// ---- construction and copies ----

template <typename T>
qxData<T>::qxData(bool timestamped) : QxNode(timestamped), lastSample(NodeElementTraits<T>::makeDefault()) {}

template <typename T>
qxData<T>::qxData(bool timestamped, const Chunk& chunk) : qxData(timestamped) {
  chunks.push_back(std::make_shared<Chunk>(chunk));
}

template <typename T>
qxData<T>::qxData(bool timestamped, const T& element) : qxData(timestamped) {
  auto chunk = std::make_shared<Chunk>();
  chunk->data.push_back(element);
  chunks.push_back(std::move(chunk));
}

template <typename T>
void qxData<T>::accept(CoreNodeVisitor& visitor) {
  visitor.visit(*this);
}

template <typename T>
std::shared_ptr<QxNode> qxData<T>::makeEmptyCopy() const {
  auto copy = std::make_shared<qxData<T>>(isTimestamped());
  copyAttributesTo(*copy);
  return copy;
}

template <typename T>
std::shared_ptr<QxNode> qxData<T>::makeLastChunkCopy() const {
  auto copy = chunks.empty() ? std::make_shared<qxData<T>>(isTimestamped())
                             : std::make_shared<qxData<T>>(isTimestamped(), *chunks.back());
  copyAttributesTo(*copy);
  return copy;
}

template <typename T>
std::shared_ptr<QxNode> qxData<T>::copyChunksNewerThan(std::uint64_t timestamp) const {
  std::shared_ptr<qxData<T>> result;
  for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) {
    if ((*it)->header->createdtimestamp <= timestamp) break;
    if (!result) {
      result = std::make_shared<qxData<T>>(isTimestamped(), **it);
      copyAttributesTo(*result);
    } else {
      result->chunks.push_back(std::make_shared<Chunk>(**it));
    }
  }
  if (!result) return std::make_shared<QxNodeNone>(false);
  result->chunks.reverse();
  return result;
}

template <typename T>
bool qxData<T>::allChunksEmpty() const {
  return std::all_of(chunks.begin(), chunks.end(), [](const ChunkPtr& c) { return c->data.empty(); });
}

template <typename T>
void qxData<T>::appendData(const QXEvent& event) {
  appendEventToNode(*this, event);
}

template <typename T>
double qxData<T>::lastValue() const {
  if constexpr (std::is_same_v<T, CoreDouble> || std::is_same_v<T, CoreInteger>) {
    if (!chunks.empty() && !chunks.back()->data.empty()) {
      return static_cast<double>(chunks.back()->data.back().value);
    }
    return static_cast<double>(lastSample.value);
  } else {
    return QxNode::lastValue();
  }
}

// ---- chunk list growth ----

template <typename T>
void qxData<T>::appendContinuingChunks(std::uint64_t count) {
  SampleLossState carried;
  if (!chunks.empty()) detail::continueState(carried, *chunks.back());
  for (std::uint64_t i = 0; i < count; ++i) {
    if (chunks.size() >= chunks.max_size()) throw std::length_error("list too long");
    auto chunk = std::make_shared<Chunk>();
    detail::continueState(*chunk, carried);
    chunks.push_back(std::move(chunk));
  }
}

template <typename T>
void qxData<T>::resize(std::uint64_t count) {
  if (chunks.size() < count) appendContinuingChunks(count - chunks.size());
  while (chunks.size() > count) chunks.pop_front();
}

template <typename T>
void qxData<T>::growBy(std::uint64_t count) {
  appendContinuingChunks(count);
}

template <typename T>
bool qxData<T>::trimLastChunkBefore(std::uint64_t& timestamp) {
  if constexpr (std::is_same_v<T, CoreDemodSample>) {
    Chunk& chunk = lastDataChunk();
    auto& data = chunk.data;
    if (data.empty()) return false;
    const std::uint64_t first = data.front().timestamp;
    if (timestamp < first) {
      timestamp = first;
      return false;
    }
    if (timestamp == first) return true;
    std::uint64_t i = 0;
    if (chunk.fill && chunk.mindelta != 0 && !chunk.invalidtimestamp) {
      i = (timestamp - first) / chunk.mindelta;
    } else {
      while (i < data.size() && data[i].timestamp < timestamp) ++i;
    }
    if (i >= data.size()) return false;
    timestamp = data[i].timestamp;
    data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  } else {
    return true;
  }
}

template <typename T>
void qxData<T>::setThrow(bool on) {
  for (auto& c : chunks) c->throwOnLoss = on;
}

template <typename T>
void qxData<T>::setDetect(bool on) {
  for (auto& c : chunks) c->detect = on;
}

template <typename T>
void qxData<T>::setFill(bool on) {
  for (auto& c : chunks) c->fill = on;
}

// ---- last chunk accessors ----

template <typename T>
std::uint64_t qxData<T>::lastChunkSampleSpacing() const {
  return lastDataChunk().mindelta;
}

template <typename T>
std::shared_ptr<ChunkHeader> qxData<T>::chunkHeader(std::uint64_t index) const {
  if (index >= chunks.size()) {
    QX_THROW(QXOutOfRangeException("Chunk index " + std::to_string(index) + " out of range."));
  }
  auto it = chunks.begin();
  std::advance(it, static_cast<std::ptrdiff_t>(index));
  return (*it)->header;
}

template <typename T>
std::shared_ptr<ChunkHeader> qxData<T>::lastChunkHeader() const {
  return lastDataChunk().header;
}

template <typename T>
void qxData<T>::setLastChunkHeader(const std::shared_ptr<ChunkHeader>& header) {
  lastDataChunk().header = header;
}

template <typename T>
void qxData<T>::setLastContinuousTime(const SampleLossState& state) {
  lastDataChunk().lossState() = state;
}

template <typename T>
void qxData<T>::flagLastChunkDataLoss() {
  if (!chunks.empty()) lastDataChunk().dataloss = true;
}

template <typename T>
std::uint64_t qxData<T>::lastChunkTimestamp() const {
  return lastDataChunk().lastTimestamp;
}

template <typename T>
void qxData<T>::reuseRoomOf(QxNode& spare) {
  auto* same = asData<T>(&spare);
  if (same == nullptr || chunks.empty() || !chunks.back()->data.empty()) return;
  std::vector<T>& room = chunks.back()->data;
  for (const ChunkPtr& chunk : same->chunks) {
    // Taking a reference orders this after the release of any other owner;
    // with none left, the count is the spare's and this one.
    const ChunkPtr held = chunk;
    std::vector<T>& buffer = held->data;
    // The room of a burst is not kept on by the polls after it.
    if (held.use_count() != 2 || buffer.capacity() > 4 * std::max<std::size_t>(buffer.size(), 256)) continue;
    if (buffer.capacity() > room.capacity()) {
      buffer.clear();
      room.swap(buffer);
    }
  }
}

template <typename T>
void qxData<T>::setLastChunkTimestamp(std::uint64_t timestamp) {
  lastDataChunk().lastTimestamp = timestamp;
}

template <typename T>
void qxData<T>::setLastTimestamp(std::uint64_t timestamp) {
  Chunk& chunk = lastDataChunk();
  if constexpr (!std::is_same_v<T, std::string>) {
    if (!chunk.data.empty()) NodeElementTraits<T>::setTimestamp(chunk.data.back(), timestamp);
    if constexpr (!std::is_same_v<T, CoreScopeWave>) chunk.header->changedtimestamp = timestamp;
  }
  chunk.lastTimestamp = timestamp;
}

// ---- buffer recycling ----

template <typename T>
void qxData<T>::shiftBuffer() {
  // Recycling the only chunk would leave no newest chunk to carry the state
  // on; refuse before anything changes.
  if (chunks.size() < 2) throwLastDataChunkNotFound();
  ChunkPtr recycled = std::move(chunks.front());
  chunks.pop_front();
  recycled->clear();
  const Chunk& newest = *chunks.back();
  recycled->shrinkBuffer(newest.data.size());
  detail::continueState(*recycled, newest);
  chunks.push_back(std::move(recycled));
}

template <typename T>
void qxData<T>::clearLastBuffer() {
  Chunk& chunk = lastDataChunk();
  SampleLossState kept;
  detail::continueState(kept, chunk);
  if (!chunk.data.empty()) lastSample = chunk.data.back();
  const std::uint64_t n = chunk.data.size();
  chunk.clear();
  chunk.shrinkBuffer(2 * n);
  detail::continueState(chunk, kept);
}

// ---- split ----

template <typename T>
void qxData<T>::split(std::vector<std::shared_ptr<QxNode>>& out, const std::vector<SplitMarker>& markers,
                      const std::string& deviceId) const {
  if constexpr (std::is_same_v<T, std::string>) {
    if (chunks.empty()) {
      if (markers.empty()) return;
      QX_THROW(QXAPIException("No chunk available to split."));
    }
    const std::size_t segments = (markers.size() + 1) / 2;
    for (std::size_t i = 0; i < segments; ++i) {
      auto node = std::make_shared<qxData<T>>(isTimestamped(), *chunks.front());
      node->lastSample = lastSample;
      out.push_back(std::move(node));
    }
  } else {
    if (chunks.empty() || markers.empty()) QX_THROW(QXAPIException("No chunk available to split."));
    const Chunk& first = *chunks.front();
    const auto& data = first.data;
    auto emit = [&](typename std::vector<T>::const_iterator from, typename std::vector<T>::const_iterator to) {
      auto node = std::make_shared<qxData<T>>(isTimestamped());
      node->setTimeBase(timeBase());
      node->lastSample = lastSample;
      auto chunk = std::make_shared<Chunk>();
      chunk->lossState() = first.lossState();
      chunk->data.assign(from, to);
      node->chunks.push_back(std::move(chunk));
      out.push_back(std::move(node));
    };
    if (isTimestamped()) {
      auto position = data.begin();
      auto segmentStart = data.begin();
      for (const SplitMarker& marker : markers) {
        position = detail::lowerBoundByTime<T>(position, data.end(), marker.timestampFor(deviceId));
        if (marker.segmentStart) {
          segmentStart = position;
        } else {
          emit(segmentStart, std::max(segmentStart, position));
        }
      }
      if (markers.back().segmentStart) emit(segmentStart, data.end());
    } else if (!markers.back().segmentHold) {
      emit(data.begin(), data.end());
    }
  }
}

// ---- copies between nodes ----

template <typename T>
void qxData<T>::copyTo(std::shared_ptr<QxNode> target, std::uint64_t count) const {
  auto* other = dynamic_cast<qxData<T>*>(target.get());
  if (count != chunks.size()) QX_THROW(QXAPIException("Not enough or too many chunks available to copy."));
  if (!other) detail::throwDifferentTypes();
  other->setModuleNode(isModuleNode());
  other->setEquisampled(isEquisampled());
  // Walks exactly `count` chunks, so copying a node onto itself ends.
  auto it = chunks.begin();
  for (std::uint64_t i = 0; i < count; ++i, ++it) other->chunks.push_back(std::make_shared<Chunk>(**it));
}

template <typename T>
void qxData<T>::copySelectedTo(std::shared_ptr<QxNode> target, std::uint64_t count) const {
  auto* other = dynamic_cast<qxData<T>*>(target.get());
  if (count != chunks.size()) QX_THROW(QXAPIException("Not enough or too many chunks available to copy."));
  if (!other) detail::throwDifferentTypes();
  other->setModuleNode(isModuleNode());
  other->setEquisampled(isEquisampled());
  auto it = chunks.begin();
  for (std::uint64_t i = 0; i < count; ++i, ++it) {
    if (((*it)->header->status & ChunkHeader::kStatusSelected) != 0) other->appendChunkCopy(**it);
  }
}

template <typename T>
void qxData<T>::appendChunkCopy(const Chunk& chunk) {
  chunks.push_back(std::make_shared<Chunk>(chunk));
}

// ---- transfers ----

template <typename T>
void qxData<T>::transfer(std::shared_ptr<QxNode> target, std::size_t count) {
  auto* other = dynamic_cast<qxData<T>*>(target.get());
  if (!other) detail::throwDifferentTypes();
  // A shortfall is refused before anything moves, so the data stays as it was.
  if (chunks.size() < count) detail::throwNotEnoughToTransfer();
  if (other == this) return;
  for (std::size_t m = 0; m < count; ++m) {
    other->chunks.push_back(std::move(chunks.front()));
    chunks.pop_front();
  }
  other->lastSample = lastSample;
}

namespace detail {

// Empties a chunk for reuse by `target` and carries on the target's state.
template <typename T>
void recycleInto(qxDataChunk<T>& chunk, const qxData<T>& target) {
  chunk.data.clear();
  chunk.lossState() = SampleLossState{};
  chunk.header = std::make_shared<ChunkHeader>();
  if (!target.chunks.empty()) continueState(chunk, *target.chunks.back());
}

}  // namespace detail

template <typename T>
void qxData<T>::transferAndClear(std::shared_ptr<QxNode> target, std::size_t count) {
  auto* other = dynamic_cast<qxData<T>*>(target.get());
  if (!other) detail::throwDifferentTypes();
  if (chunks.size() < count) detail::throwNotEnoughToTransfer();
  if (other == this) return;
  for (std::size_t m = 0; m < count; ++m) {
    ChunkPtr chunk = std::move(chunks.front());
    chunks.pop_front();
    detail::recycleInto(*chunk, *other);
    other->chunks.push_back(std::move(chunk));
  }
}

template <typename T>
void qxData<T>::transferRecycle(std::shared_ptr<QxNode> target, std::size_t count) {
  auto* other = dynamic_cast<qxData<T>*>(target.get());
  if (!other) detail::throwDifferentTypes();
  std::size_t m = 0;
  if (other != this) {
    for (; m < count && !chunks.empty(); ++m) {
      ChunkPtr chunk = std::move(chunks.front());
      chunks.pop_front();
      detail::recycleInto(*chunk, *other);
      other->chunks.push_back(std::move(chunk));
    }
  }
  other->growBy(count - m);
}

template <typename T>
void qxData<T>::moveFirstChunkData(std::shared_ptr<QxNode> target) {
  auto* other = dynamic_cast<qxData<T>*>(target.get());
  if (!other || chunks.empty() || other->chunks.empty()) return;
  Chunk& source = *chunks.front();
  Chunk& destination = *other->chunks.back();
  if (&source != &destination) source.data.swap(destination.data);
  destination.lossState() = source.lossState();
  const std::uint32_t status = destination.header->status;
  const std::uint32_t color = destination.header->color;
  std::string name = destination.header->name;
  destination.header = source.header;
  if ((status & ChunkHeader::kStatusOwnColor) != 0) {
    destination.header->color = color;
    destination.header->status |= ChunkHeader::kStatusOwnColor;
  }
  if ((status & ChunkHeader::kStatusOwnName) != 0) {
    destination.header->name = std::move(name);
    destination.header->status |= ChunkHeader::kStatusOwnName;
  }
  chunks.pop_front();
}

// ---- removal ----

template <typename T>
void qxData<T>::removeEmptyChunks() {
  chunks.remove_if([](const ChunkPtr& c) { return c->data.empty(); });
}

template <typename T>
void qxData<T>::removeUnfinishedChunks() {
  if (!chunks.empty() && !chunks.back()->header->isFinished()) chunks.pop_back();
}

template <typename T>
bool qxData<T>::removeChunk(std::uint64_t createdTimestamp) {
  auto found = std::find_if(chunks.begin(), chunks.end(), [createdTimestamp](const ChunkPtr& c) {
    return c->header->createdtimestamp == createdTimestamp;
  });
  if (found == chunks.end()) return false;
  const bool wasNewest = std::next(found) == chunks.end();
  const ChunkPtr victim = *found;
  chunks.remove(victim);
  return wasNewest;
}

// ---- time windows ----

template <typename T>
bool qxData<T>::makeDataChunk(const QxNode& source, std::uint64_t from, std::uint64_t to, std::uint64_t trigger,
                              bool widen) {
  if constexpr (std::is_same_v<T, std::string>) {
    return false;
  } else {
    const auto* src = dynamic_cast<const qxData<T>*>(&source);
    if (!src) detail::throwDifferentTypes();
    // Snapshot first: the source may be this node, which gains the new chunk.
    const std::vector<ChunkPtr> sourceChunks(src->chunks.begin(), src->chunks.end());
    auto chunk = std::make_shared<Chunk>();
    chunk->trigger = trigger;
    chunks.push_back(chunk);
    for (const ChunkPtr& c : sourceChunks) {
      const auto& data = c->data;
      auto lo = detail::lowerBoundByTime<T>(data.begin(), data.end(), from);
      auto hi = detail::lowerBoundByTime<T>(lo, data.end(), to);
      if (widen) {
        if (lo != data.begin() && lo != data.end()) --lo;
        if (hi != data.begin() && hi != data.end()) ++hi;
      }
      detail::reserveForAppend(chunk->data, static_cast<std::size_t>(hi - lo));
      chunk->data.insert(chunk->data.end(), lo, hi);
    }
    return true;
  }
}

template <typename T>
bool qxData<T>::appendToDataChunk(const QxNode& source, std::uint64_t from, std::uint64_t to,
                                  std::uint64_t trigger, bool widen) {
  if constexpr (std::is_same_v<T, std::string>) {
    return false;
  } else {
    const auto* src = dynamic_cast<const qxData<T>*>(&source);
    if (!src) detail::throwDifferentTypes();
    if (chunks.empty() || chunks.back()->data.empty()) return makeDataChunk(source, from, to, trigger, widen);
    const std::uint64_t newest = NodeElementTraits<T>::timestamp(chunks.back()->data.back());
    if (from > newest) return makeDataChunk(source, from, to, trigger, widen);
    const std::vector<ChunkPtr> sourceChunks(src->chunks.begin(), src->chunks.end());
    auto& out = chunks.back()->data;
    for (const ChunkPtr& c : sourceChunks) {
      if (c.get() == chunks.back().get()) continue;  // never copy a chunk into itself
      const auto& data = c->data;
      auto lo = std::partition_point(data.begin(), data.end(), [newest](const T& e) {
        return detail::signedTicks(newest, NodeElementTraits<T>::timestamp(e)) <= 0;
      });
      auto hi = detail::lowerBoundByTime<T>(lo, data.end(), to);
      if (widen && hi != data.begin() && hi != data.end()) ++hi;
      out.insert(out.end(), lo, hi);
    }
    return false;
  }
}

template <typename T>
bool qxData<T>::makeDataChunkResampled(const QxNode& source, GridFillState& fillState, std::uint64_t start,
                                       std::uint64_t step, std::uint64_t trigger, std::uint64_t cols,
                                       std::int32_t mode, std::int32_t operation, bool newChunk,
                                       std::uint64_t row, std::uint64_t rows, std::int32_t direction) {
  if constexpr (std::is_same_v<T, std::string>) {
    return false;
  } else {
    const auto* src = dynamic_cast<const qxData<T>*>(&source);
    if (!src) detail::throwDifferentTypes();
    GridRequest request{start, step, trigger, cols, mode, operation, newChunk, row, rows, direction};
    return resampleOntoGrid(*this, *src, fillState, request);
  }
}

}  // namespace qorvex
