#include "modules/quantum-analyzer/result_history.hpp"

#include "utils/timing/entry_name_generator.hpp"

#include <algorithm>
#include <complex>
#include <cstring>

namespace qorvex {

namespace {

constexpr std::uint32_t kComplexDouble = 8;
// Entries opened closer together than this share one header, name included.
constexpr auto kEntryHeaderRefresh = std::chrono::milliseconds(100);

const CoreVectorData* newestVector(const ResultHistory::VectorNode& node) {
  if (node.chunks.empty() || node.chunks.back()->data.empty()) return nullptr;
  return &node.chunks.back()->data.back();
}

}  // namespace

CoreVectorData transformedCopy(const CoreVectorData& vector, const IqTransform& transform) {
  CoreVectorData copy(vector);
  if (vector.elementType != kComplexDouble || !vector.data()) return copy;
  const ByteBuffer& in = *vector.data();
  auto out = std::make_shared<ByteBuffer>(in.size());
  constexpr std::size_t pair = 2 * sizeof(double);
  const std::size_t n = in.size() / pair;
  for (std::size_t i = 0; i < n; ++i) {
    double v[2];
    std::memcpy(v, in.data() + i * pair, pair);
    const auto t = transform.apply({v[0], v[1]});
    v[0] = t.real();
    v[1] = t.imag();
    std::memcpy(out->data() + i * pair, v, pair);
  }
  // A trailing partial element is kept as received.
  std::copy(in.begin() + static_cast<std::ptrdiff_t>(n * pair), in.end(),
            out->begin() + static_cast<std::ptrdiff_t>(n * pair));
  copy.setData(std::move(out));
  return copy;
}

ResultHistory::ResultHistory(std::shared_ptr<EntryNameGenerator> names, TimeBaseOf timeBaseOf)
    : names_(std::move(names)), timeBaseOf_(std::move(timeBaseOf)) {}

std::shared_ptr<ResultHistory::VectorNode> ResultHistory::makeNode(const std::string& path) const {
  auto node = std::make_shared<VectorNode>(true);
  node->setTimeBase(timeBaseOf_(path));
  node->setModuleNode(true);
  return node;
}

std::shared_ptr<ResultHistory::VectorNode> ResultHistory::historyNode(const std::string& path) {
  auto& slot = history_[path];
  auto node = std::dynamic_pointer_cast<VectorNode>(slot);
  if (!node) {
    node = makeNode(path);
    slot = node;
  }
  return node;
}

bool ResultHistory::takeEvent(const std::string& path, const QXEvent& event) {
  auto& raw = raw_[path];
  if (!raw.node) raw.node = makeNode(path);
  VectorNode& node = *raw.node;
  const std::size_t before = node.chunks.empty() ? 0 : node.chunks.back()->data.size();
  node.appendData(event);
  if (node.chunks.empty()) return false;
  auto& vectors = node.chunks.back()->data;
  if (vectors.size() <= before) return false;
  const std::uint64_t timestamp = vectors.back().timestamp;
  // Timestamp 0 is a node never written; the same timestamp again is the
  // vector the path holds already. Neither may reach the history.
  const bool fresh = timestamp != 0 && timestamp != raw.timestamp;
  if (!fresh) vectors.pop_back();
  // Only the newest vector is kept, so the raw node stays one vector long.
  if (vectors.size() > 1) vectors.erase(vectors.begin(), vectors.end() - 1);
  if (!fresh) return false;
  raw.timestamp = timestamp;
  lastSeen_ = std::max(lastSeen_, timestamp);
  return true;
}

std::shared_ptr<ChunkHeader> ResultHistory::makeEntryHeader() {
  const auto now = std::chrono::steady_clock::now();
  if (!hasEntryHeader_ || now - entryHeaderAt_ > kEntryHeaderRefresh) {
    entryHeader_ = ChunkHeader(lastSeen_, "");
    entryHeader_.name = names_->nameFor(lastSeen_);
    entryHeaderAt_ = now;
    hasEntryHeader_ = true;
  }
  return std::make_shared<ChunkHeader>(entryHeader_);
}

void ResultHistory::update(const IqTransform& transform, std::int64_t maxEntries, std::uint64_t counter) {
  const auto bound = static_cast<std::size_t>(std::max<std::int64_t>(1, maxEntries));
  for (const auto& [path, raw] : raw_) {
    const CoreVectorData* vector = raw.node ? newestVector(*raw.node) : nullptr;
    if (!vector) continue;
    auto entries = historyNode(path);
    const CoreVectorData* last = newestVector(*entries);
    if (entries->chunks.empty() || !last || last->timestamp != vector->timestamp) {
      if (!entries->chunks.empty()) entries->chunks.back()->header->setFlag(ChunkHeader::kFlagFinished, true);
      entries->growBy(1);
      entries->setLastChunkHeader(makeEntryHeader());
      while (entries->chunks.size() > bound) entries->chunks.pop_front();
    }
    entries->lastDataChunk().data.push_back(transformedCopy(*vector, transform));
    entries->setLastChunkTimestamp(counter);
  }
}

void ResultHistory::clear() {
  for (auto& [path, node] : history_) node->resize(0);
}

void ResultHistory::handOver(CoreNodeTree& tree, bool whole) {
  tree.clear();
  if (whole) {
    std::swap(tree, history_);
    return;
  }
  for (const auto& [path, node] : history_) {
    if (!node || node->empty()) continue;
    const std::uint64_t keep = node->lastChunkHeader()->isFinished() ? 0 : 1;
    auto copy = node->makeEmptyCopy();
    tree[path] = copy;
    if (node->chunkCount() > keep) node->transfer(copy, node->chunkCount() - keep);
    node->copyTo(copy, keep);
  }
}

}  // namespace qorvex
