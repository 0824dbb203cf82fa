#include "qxInterface/qxCore/waves/sample_stream_ends.hpp"

#include <exception>
#include <type_traits>
#include <utility>

#include "logging/logger.hpp"
#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"

namespace qorvex {
namespace {

// Runs f on the node as the typed node of one of the element types whose
// appenders check sample loss; nodes of other types are left alone.
template <typename Node, typename F>
void withSampleNode(Node& node, F&& f) {
  auto tryType = [&]<typename T>() {
    auto* typed = asData<T>(&node);
    if (typed != nullptr && !typed->chunks.empty()) f(*typed);
    return typed != nullptr;
  };
  (void)(tryType.template operator()<CoreDemodSample>() || tryType.template operator()<CoreAuxInSample>() ||
         tryType.template operator()<CoreDioSample>() || tryType.template operator()<CoreCounterSample>() ||
         tryType.template operator()<CoreImpedanceSample>() || tryType.template operator()<CoreDouble>() ||
         tryType.template operator()<CoreInteger>() || tryType.template operator()<CoreComplex>());
}

}  // namespace

void SampleStreamEnds::resume(const std::string& path, QxNode& node) const { resume(path, node, nullptr); }

void SampleStreamEnds::resume(const std::string& path, QxNode& node, const End* known) const {
  if (known == nullptr) {
    const auto it = ends_.find(path);
    if (it == ends_.end()) return;
    known = &it->second;
  }
  const End& end = *known;
  withSampleNode(node, [&end](auto& typed) {
    // Room taken over from an earlier node is kept while the samples fit.
    auto& data = typed.lastDataChunk().data;
    if (data.capacity() < end.samples) data.reserve(end.samples + end.samples / 4);
  });
  continueStream(end, node);
}

void SampleStreamEnds::continueStream(const End& end, QxNode& node) {
  withSampleNode(node, [&end](auto& typed) {
    typed.lossDetector = end.detector;
    auto& chunk = typed.lastDataChunk();
    chunk.lastTimestamp = end.lastTimestamp;
    chunk.mindelta = end.mindelta;
    chunk.deviationPending = end.deviationPending;
    if (end.lossPending && (chunk.detect || chunk.fill)) {
      chunk.dataloss = true;
      chunk.blockloss = true;
    }
  });
}

void SampleStreamEnds::keep(const std::string& path, const QxNode& node) { keep(path, node, nullptr); }

SampleStreamEnds::End* SampleStreamEnds::keep(const std::string& path, const QxNode& node, End* known) {
  End* kept = nullptr;
  withSampleNode(node, [this, &path, known, &kept](const auto& typed) {
    const auto& chunk = typed.lastDataChunk();
    kept = known != nullptr ? known : &ends_[path];
    *kept = End{typed.lossDetector, chunk.lastTimestamp, chunk.mindelta, chunk.deviationPending, false,
                chunk.data.size()};
    // Appends without loss handling move only the chunk's last timestamp:
    // the stream goes on from there, or a later poll that fills would fill
    // up to samples already delivered.
    if (chunk.lastTimestamp != 0 &&
        (!kept->detector.valid() || kept->detector.lastTimestamp() < chunk.lastTimestamp)) {
      SampleLossState untouched;
      const std::uint64_t last[] = {chunk.lastTimestamp};
      kept->detector.detectMissingTimestamps(last, untouched);
    }
  });
  return kept;
}

void SampleStreamEnds::passOver(const std::string& path, QxNode& node, const QXEvent& event) {
  if (!tracks(path)) return;
  try {
    // The detector runs as in a poll; a loss it records, or one still
    // pending from before, stays on the end until a poll reports it.
    const std::size_t samples = ends_[path].samples;  // the polls' size, not this event's
    continueStream(ends_[path], node);
    node.appendData(event);
    keep(path, node);
    withSampleNode(std::as_const(node), [this, &path, samples](const auto& typed) {
      End& end = ends_[path];
      end.lossPending = typed.lastDataChunk().dataloss;
      end.samples = samples;
    });
  } catch (const std::exception& e) {
    // Without a trustworthy end the next poll starts the stream afresh.
    QX_LOG(warning) << "Sample stream of " << path << " restarts after an event it could not follow: " << e.what();
    ends_.erase(path);
    ++generation_;
  }
}

void SampleStreamEnds::removePaths(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) ends_.erase(path);
  ++generation_;
}

}  // namespace qorvex
