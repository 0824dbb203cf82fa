#pragma once
// The abstract base of every typed node container, and the node that stands
// for no data. A node is used by one thread at a time; chunks and headers are
// shared by reference-counted pointers only.
#include <qorvex/records.h>

#include "qxInterface/qxCore/nodes/chunk_header.hpp"
#include "qxInterface/qxCore/nodes/grid_fill_state.hpp"
#include "qxInterface/qxCore/nodes/split_marker.hpp"
#include "qxInterface/qxCore/waves/sample_loss_detector.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qorvex {

class CoreNodeVisitor;

class QxNode {
public:
  static constexpr double kDefaultTimeBase = 1.0 / 210e6;

  explicit QxNode(bool timestamped) : timestamped_(timestamped) {}
  QxNode(const QxNode&) = delete;
  QxNode& operator=(const QxNode&) = delete;
  virtual ~QxNode() = default;

  virtual void accept(CoreNodeVisitor& visitor) = 0;
  virtual std::shared_ptr<QxNode> makeEmptyCopy() const = 0;
  virtual std::shared_ptr<QxNode> makeLastChunkCopy() const = 0;
  virtual std::shared_ptr<QxNode> copyChunksNewerThan(std::uint64_t timestamp) const = 0;
  virtual bool empty() const { return true; }
  virtual bool allChunksEmpty() const { return true; }
  // No node takes single values: all four throw "Illegal mixing of types.".
  virtual void push_back(double value);
  virtual void push_back(std::int64_t value);
  virtual void push_back(const std::string& value);
  virtual void push_back(const std::vector<double>& value);
  virtual void appendData(const QXEvent& event);
  virtual double lastValue() const;
  virtual std::uint64_t chunkCount() const = 0;
  virtual void resize(std::uint64_t count) {}
  virtual void growBy(std::uint64_t count) = 0;
  virtual bool trimLastChunkBefore(std::uint64_t& timestamp) { return true; }
  virtual void setThrow(bool on) {}
  virtual void setDetect(bool on) {}
  virtual void setFill(bool on) {}
  virtual std::uint64_t lastChunkSampleSpacing() const = 0;
  virtual std::shared_ptr<ChunkHeader> chunkHeader(std::uint64_t index) const = 0;
  virtual std::shared_ptr<ChunkHeader> lastChunkHeader() const = 0;
  virtual void setLastChunkHeader(const std::shared_ptr<ChunkHeader>& header) = 0;
  virtual void setLastContinuousTime(const SampleLossState& state) = 0;
  // Data of the node was lost before it was polled (the connection dropped it).
  virtual void flagLastChunkDataLoss() {}
  virtual void shiftBuffer() = 0;
  virtual void clearLastBuffer() = 0;
  virtual void split(std::vector<std::shared_ptr<QxNode>>& out, const std::vector<SplitMarker>& markers,
                     const std::string& deviceId) const = 0;
  virtual void copyTo(std::shared_ptr<QxNode> target, std::uint64_t count) const = 0;
  virtual void copySelectedTo(std::shared_ptr<QxNode> target, std::uint64_t count) const = 0;
  virtual void transfer(std::shared_ptr<QxNode> target, std::size_t count) = 0;
  virtual void transferRecycle(std::shared_ptr<QxNode> target, std::size_t count) = 0;
  virtual void transferAndClear(std::shared_ptr<QxNode> target, std::size_t count) = 0;
  virtual void moveFirstChunkData(std::shared_ptr<QxNode> target) = 0;
  virtual void removeEmptyChunks() = 0;
  virtual void removeUnfinishedChunks() = 0;
  virtual bool removeChunk(std::uint64_t createdTimestamp) = 0;
  virtual bool makeDataChunk(const QxNode& source, std::uint64_t from, std::uint64_t to, std::uint64_t trigger,
                             bool widen) = 0;
  virtual bool makeDataChunkResampled(const QxNode& source, GridFillState& fillState, std::uint64_t start,
                                      std::uint64_t step, std::uint64_t trigger, std::uint64_t cols,
                                      std::int32_t mode, std::int32_t operation, bool newChunk, std::uint64_t row,
                                      std::uint64_t rows, std::int32_t direction) = 0;
  virtual bool appendToDataChunk(const QxNode& source, std::uint64_t from, std::uint64_t to,
                                 std::uint64_t trigger, bool widen) = 0;
  virtual void setLastTimestamp(std::uint64_t timestamp) = 0;
  virtual void setLastChunkTimestamp(std::uint64_t timestamp) = 0;
  virtual std::uint64_t lastChunkTimestamp() const = 0;
  // Gives an empty last chunk the element buffer of a chunk of `spare` (a
  // node of the same type that no one else holds any more): of one referred
  // to by `spare` alone, whose room is not far more than it held.
  virtual void reuseRoomOf(QxNode& spare) {}

  // The path is always stored lower-cased.
  void setPath(const std::string& path);
  void setPathFromCString(const char* path);
  const std::string& path() const noexcept { return path_; }
  void setTimeBase(double secondsPerTick) noexcept { timebase_ = secondsPerTick; }
  double timeBase() const noexcept { return timebase_; }
  void setModuleNode(bool on) noexcept { moduleNode_ = on; }
  bool isModuleNode() const noexcept { return moduleNode_; }
  void setEquisampled(bool on) noexcept { equisampled_ = on; }
  bool isEquisampled() const noexcept { return equisampled_; }
  bool isTimestamped() const noexcept { return timestamped_; }

  // Refuses data from another path than the node's (an empty node path takes any).
  void checkAppendOrigin(std::string_view origin) const;
  // The same for the path field of a received event (at most 256 characters).
  void checkAppendOriginFromEvent(const char* eventPath) const;

protected:
  // Copies timebase, module and equisampled flags into a node made from this one.
  void copyAttributesTo(QxNode& other) const noexcept {
    other.setTimeBase(timebase_);
    other.setModuleNode(moduleNode_);
    other.setEquisampled(equisampled_);
  }

private:
  double timebase_ = kDefaultTimeBase;
  std::string path_;
  bool moduleNode_ = false;
  bool equisampled_ = false;
  bool timestamped_;
};

using QxNodePtr = std::shared_ptr<QxNode>;

// The node without data. Chunk operations that need data throw
// QXException "qxNodeNone does not contain data chunks.".
class QxNodeNone final : public QxNode {
public:
  explicit QxNodeNone(bool timestamped = false) : QxNode(timestamped) {}

  void accept(CoreNodeVisitor& visitor) override;
  std::shared_ptr<QxNode> makeEmptyCopy() const override;
  std::shared_ptr<QxNode> makeLastChunkCopy() const override { return makeEmptyCopy(); }
  std::shared_ptr<QxNode> copyChunksNewerThan(std::uint64_t) const override { return {}; }
  std::uint64_t chunkCount() const override { return 0; }
  void growBy(std::uint64_t) override;
  std::uint64_t lastChunkSampleSpacing() const override { return 0; }
  std::shared_ptr<ChunkHeader> chunkHeader(std::uint64_t) const override { return std::make_shared<ChunkHeader>(); }
  std::shared_ptr<ChunkHeader> lastChunkHeader() const override { return std::make_shared<ChunkHeader>(); }
  void setLastChunkHeader(const std::shared_ptr<ChunkHeader>&) override;
  void setLastContinuousTime(const SampleLossState&) override;
  void shiftBuffer() override;
  void clearLastBuffer() override;
  void split(std::vector<std::shared_ptr<QxNode>>&, const std::vector<SplitMarker>&,
             const std::string&) const override;
  void copyTo(std::shared_ptr<QxNode>, std::uint64_t) const override;
  void copySelectedTo(std::shared_ptr<QxNode>, std::uint64_t) const override;
  void transfer(std::shared_ptr<QxNode>, std::size_t) override;
  void transferRecycle(std::shared_ptr<QxNode>, std::size_t) override;
  void transferAndClear(std::shared_ptr<QxNode>, std::size_t) override;
  void moveFirstChunkData(std::shared_ptr<QxNode>) override;
  void removeEmptyChunks() override;
  void removeUnfinishedChunks() override;
  bool removeChunk(std::uint64_t) override;
  bool makeDataChunk(const QxNode&, std::uint64_t, std::uint64_t, std::uint64_t, bool) override;
  bool makeDataChunkResampled(const QxNode&, GridFillState&, std::uint64_t, std::uint64_t, std::uint64_t,
                              std::uint64_t, std::int32_t, std::int32_t, bool, std::uint64_t, std::uint64_t,
                              std::int32_t) override;
  bool appendToDataChunk(const QxNode&, std::uint64_t, std::uint64_t, std::uint64_t, bool) override;
  void setLastTimestamp(std::uint64_t) override {}
  void setLastChunkTimestamp(std::uint64_t) override {}
  std::uint64_t lastChunkTimestamp() const override { return 0; }
};

}  // namespace qorvex
