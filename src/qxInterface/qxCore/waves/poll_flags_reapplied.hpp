#pragma once
// A poll that continues what an earlier poll took (the samples of a poll that
// Ctrl-C or a failure ended) may ask for other flags than that one did. Its
// flags hold for all it returns: the samples taken are checked again, from
// the stream state their node started from, under the new flags (filled when
// they ask for it, without the placeholders of a fill they do not ask for),
// and the samples still to come are appended under them.
#include <cstdint>
#include <span>
#include <vector>

#include "qxInterface/qxCore/nodes/qx_node.hpp"
#include "qxInterface/qxCore/waves/sample_loss_detector.hpp"
#include "qxInterface/qxCore/waves/sample_stream_ends.hpp"

namespace qorvex {

// Samples of one stream checked under `flags` from the stream end they
// followed (null: none): the loss state (poll flags included), the timestamps
// missing before the last sample (filled when `flags` fill) and the detector
// after the last.
struct RecheckedSamples {
  SampleLossState state;
  std::vector<std::uint64_t> missing;
  SampleLossDetector detector;
};
RecheckedSamples recheckSamples(std::span<const std::uint64_t> timestamps, int flags,
                                const SampleStreamEnds::End* startedFrom);

// `gatheredFlags`: the flags the node's samples were appended under;
// `startedFrom`: the stream end the node resumed at its making (null: none).
// Returns whether the node now holds loss that the poll asks to raise.
bool reapplyPollFlags(QxNode& node, int flags, int gatheredFlags, const SampleStreamEnds::End* startedFrom);

}  // namespace qorvex
