#include "io/protocol/session/binmsg/client/queued_scope_shots.hpp"

#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "io/protocol/session/binmsg/client/scope_shot_assembler.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace qorvex {
namespace {

constexpr std::uint16_t kScopeValueType = 35;

bool validEncoding(int e) noexcept { return e == 1 || e == 2 || e == 3 || e == 5 || e == 6 || e == 7; }

}  // namespace

bool isScopeData(const SessionRawSequence& f) noexcept {
  // A consumed frame's body may be in a buffer given back already.
  if (f.isConsumed() || f.type != kMsgNodeData || f.reference != 0 || f.length < 2 || f.data == nullptr) return false;
  return static_cast<std::uint16_t>(f.data[0] | (f.data[1] << 8)) == kScopeValueType;
}

std::optional<ScopeMessagePlace> scopeMessagePlace(const SessionRawSequence& f) noexcept {
  if (!isScopeData(f)) return std::nullopt;
  ScopeMessage m;
  try {
    m = ScopeMessage::parse(f);
  } catch (...) {
    return std::nullopt;
  }
  if (m.frameCount == 0 || !validEncoding(m.encoding) || m.frameSize <= ScopeFrameHeader::headerSize(m.encoding))
    return std::nullopt;
  const ScopeFrameHeader first = ScopeFrameHeader::decode(m.frames, m.encoding);
  const ScopeFrameHeader last =
      ScopeFrameHeader::decode(m.frames + std::size_t{m.frameCount - 1} * m.frameSize, m.encoding);
  if (!first.valid || !last.valid) return std::nullopt;
  ScopeMessagePlace place;
  place.path = std::move(m.path);
  place.sequence = first.sequence;
  place.totalFrames = first.totalFrames;
  place.firstFrame = first.frameNumber;
  place.lastFrame = last.frameNumber;
  return place;
}

std::vector<std::vector<std::size_t>> wholeScopeShots(const ReceiveQueue& queue) {
  struct PathState {
    bool seen = false;  // an earlier message of the path is in the queue
    std::uint32_t lastSequence = 0;
    bool open = false;  // `frames` holds a shot whose end has not come yet
    bool started = false;
    bool untouched = true;
    std::uint32_t sequence = 0;
    std::vector<std::size_t> frames;
  };
  std::vector<std::vector<std::size_t>> shots;
  std::map<std::string, PathState, std::less<>> paths;
  countFramesExamined(queue.size());
  auto close = [&](PathState& s) {
    if (s.started && s.untouched) shots.push_back(std::move(s.frames));
    s.frames.clear();
    s.open = false;
  };
  for (std::size_t i = 0; i < queue.size(); ++i) {
    const SessionRawSequence& f = queue[i];
    const std::optional<ScopeMessagePlace> place = scopeMessagePlace(f);
    if (!place) continue;
    PathState& s = paths[place->path];
    // Another sequence ends the shot before it: its missing frames never come.
    if (s.open && s.sequence != place->sequence) close(s);
    if (!s.open) {
      s.open = true;
      s.sequence = place->sequence;
      s.started = place->firstFrame == 0 || place->singleFrameShot() || (s.seen && s.lastSequence != place->sequence);
      s.untouched = true;
    }
    s.frames.push_back(i);
    s.untouched = s.untouched && f.isAvailable() && (f.flags & SessionRawSequence::kScopeTaken) == 0;
    s.seen = true;
    s.lastSequence = place->sequence;
    if (place->endsShot()) close(s);
  }
  std::sort(shots.begin(), shots.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
  return shots;
}

}  // namespace qorvex
