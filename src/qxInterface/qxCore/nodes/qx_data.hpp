#pragma once
// Typed node data: the container of one element type T, keeping its elements
// in a list of chunks (oldest first; appends write into the last chunk). Each
// chunk carries the poll flags and sample-loss indicators, its elements and a
// shared header. The member definitions are instantiated once per element
// type in the library (qx_data_impl.hpp).
#include "qxInterface/qxCore/nodes/chunk_header.hpp"
#include "qxInterface/qxCore/nodes/node_errors.hpp"
#include "qxInterface/qxCore/nodes/qx_node.hpp"
#include "qxInterface/qxCore/nodes/sample_sink.hpp"
#include "qxInterface/qxCore/waves/sample_loss_detector.hpp"

#include <cstdint>
#include <list>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace qorvex {

template <typename T>
class qxDataChunk : public SampleLossState {
public:
  // Every state field zero, no data, a new all-zero header.
  qxDataChunk() : header(std::make_shared<ChunkHeader>()) {}
  // State and elements copied; the header is a new copy (never shared).
  qxDataChunk(const qxDataChunk& other);
  qxDataChunk& operator=(const qxDataChunk&) = delete;

  SampleLossState& lossState() noexcept { return *this; }
  const SampleLossState& lossState() const noexcept { return *this; }

  // Empties the data (capacity kept), zeroes the state, gives a new all-zero header.
  void clear();
  // Releases a buffer more than twice `n` (with n > 20) down to room for n.
  void shrinkBuffer(std::uint64_t n);
  void appendElement(const T& element) { data.push_back(element); }

  std::vector<T> data;
  std::shared_ptr<ChunkHeader> header;
};

template <typename T>
class qxData final : public QxNode {
public:
  using Chunk = qxDataChunk<T>;
  using ChunkPtr = std::shared_ptr<Chunk>;

  explicit qxData(bool timestamped);
  // One chunk, a copy of `chunk`.
  qxData(bool timestamped, const Chunk& chunk);
  // One default chunk holding a copy of `element`.
  qxData(bool timestamped, const T& element);

  void accept(CoreNodeVisitor& visitor) override;
  std::shared_ptr<QxNode> makeEmptyCopy() const override;
  std::shared_ptr<QxNode> makeLastChunkCopy() const override;
  std::shared_ptr<QxNode> copyChunksNewerThan(std::uint64_t timestamp) const override;
  bool empty() const override { return chunks.empty(); }
  bool allChunksEmpty() const override;
  void appendData(const QXEvent& event) override;
  double lastValue() const override;
  std::uint64_t chunkCount() const override { return chunks.size(); }
  void resize(std::uint64_t count) override;
  void growBy(std::uint64_t count) override;
  bool trimLastChunkBefore(std::uint64_t& timestamp) override;
  void setThrow(bool on) override;
  void setDetect(bool on) override;
  void setFill(bool on) override;
  std::uint64_t lastChunkSampleSpacing() const override;
  std::shared_ptr<ChunkHeader> chunkHeader(std::uint64_t index) const override;
  std::shared_ptr<ChunkHeader> lastChunkHeader() const override;
  void setLastChunkHeader(const std::shared_ptr<ChunkHeader>& header) override;
  void setLastContinuousTime(const SampleLossState& state) override;
  void flagLastChunkDataLoss() override;
  void shiftBuffer() override;
  void clearLastBuffer() override;
  void split(std::vector<std::shared_ptr<QxNode>>& out, const std::vector<SplitMarker>& markers,
             const std::string& deviceId) const override;
  void copyTo(std::shared_ptr<QxNode> target, std::uint64_t count) const override;
  void copySelectedTo(std::shared_ptr<QxNode> target, std::uint64_t count) const override;
  void transfer(std::shared_ptr<QxNode> target, std::size_t count) override;
  void transferRecycle(std::shared_ptr<QxNode> target, std::size_t count) override;
  void transferAndClear(std::shared_ptr<QxNode> target, std::size_t count) override;
  void moveFirstChunkData(std::shared_ptr<QxNode> target) override;
  void removeEmptyChunks() override;
  void removeUnfinishedChunks() override;
  bool removeChunk(std::uint64_t createdTimestamp) override;
  bool makeDataChunk(const QxNode& source, std::uint64_t from, std::uint64_t to, std::uint64_t trigger,
                     bool widen) override;
  bool makeDataChunkResampled(const QxNode& source, GridFillState& fillState, std::uint64_t start,
                              std::uint64_t step, std::uint64_t trigger, std::uint64_t cols, std::int32_t mode,
                              std::int32_t operation, bool newChunk, std::uint64_t row, std::uint64_t rows,
                              std::int32_t direction) override;
  bool appendToDataChunk(const QxNode& source, std::uint64_t from, std::uint64_t to, std::uint64_t trigger,
                         bool widen) override;
  void setLastTimestamp(std::uint64_t timestamp) override;
  void setLastChunkTimestamp(std::uint64_t timestamp) override;
  std::uint64_t lastChunkTimestamp() const override;
  void reuseRoomOf(QxNode& spare) override;

  // The last chunk; a node without chunks throws "Accessing last data chunk on empty data.".
  // Inline: the appenders ask for it several times an event.
  Chunk& lastDataChunk() {
    if (chunks.empty()) throwLastDataChunkNotFound();
    return *chunks.back();
  }
  const Chunk& lastDataChunk() const {
    if (chunks.empty()) throwLastDataChunkNotFound();
    return *chunks.back();
  }
  // Appends a copy of `chunk` (its own header copy) at the end of the list.
  void appendChunkCopy(const Chunk& chunk);
  // Appends `count` chunks carrying on the poll flags and lastTimestamp of
  // the chunk that was last before the call.
  void appendContinuingChunks(std::uint64_t count);

  T lastSample;                   // cached newest element (assembly buffer for vectors)
  std::list<ChunkPtr> chunks;     // oldest first
  SampleLossDetector lossDetector;
  // Where equally spaced samples go instead of the last chunk while set, by
  // the sink's owner, who clears it before the sink goes.
  SampleSink<T>* sampleSink = nullptr;
};

// The node as typed data of T, or null. qxData is final, so the node's
// exact type decides: cheaper than dynamic_cast's walk of the class tree on
// paths that look at every polled event.
template <typename T, typename Node>
auto* asData(Node* node) noexcept {
  using Typed = std::conditional_t<std::is_const_v<Node>, const qxData<T>, qxData<T>>;
  return node != nullptr && typeid(*node) == typeid(qxData<T>) ? static_cast<Typed*>(node) : nullptr;
}

}  // namespace qorvex
