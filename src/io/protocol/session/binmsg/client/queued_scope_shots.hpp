#pragma once
// The scope shots a receive queue holds whole. Scope data may leave the queue
// unpolled only by whole shots: a shot missing a part would reach the caller
// padded with zeros, as if the instrument had lost samples.
#include "io/session/session_raw_sequence.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qorvex {

// Where a scope message's frames lie in their shot.
struct ScopeMessagePlace {
  std::string path;
  std::uint32_t sequence = 0;
  std::uint32_t totalFrames = 0;
  std::uint32_t firstFrame = 0;
  std::uint32_t lastFrame = 0;

  bool singleFrameShot() const noexcept { return totalFrames <= 1; }
  bool endsShot() const noexcept { return singleFrameShot() || std::uint64_t{lastFrame} + 1 >= totalFrames; }
};

// An unsolicited data message of value type 35 not consumed yet (the body of
// a consumed one may be in a buffer given back already).
bool isScopeData(const SessionRawSequence& f) noexcept;

// The place of a scope message's frames; none when the message holds no
// frame a shot could take (its poll refuses it).
std::optional<ScopeMessagePlace> scopeMessagePlace(const SessionRawSequence& f) noexcept;

// The queue positions of every shot whose messages are all in the queue and
// untouched: none taken by a shot assembler, none consumed or held. A shot is
// whole from its first frame, or from a change of sequence on its path, to
// its last frame, or to the next change of sequence. Shots are ordered by
// their first message, each one's positions ascending.
std::vector<std::vector<std::size_t>> wholeScopeShots(const ReceiveQueue& queue);

}  // namespace qorvex
