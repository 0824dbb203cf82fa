#include "io/protocol/session/binmsg/server/buffer_release.hpp"

#include <algorithm>
#include <iterator>

namespace qorvex {

void BufferRelease::admit(ReceiveQueue& queue) {
  if (queue.empty()) {
    // No frame refers to a run any more.
    runs_.clear();
    emptied_ = nullptr;
    ready_.clear();
    held_ = 0;
    return;
  }
  // The frames not admitted yet are the newest ones. Walked with iterators:
  // every received frame passes here.
  auto first = queue.end();
  while (first != queue.begin()) {
    const SessionRawSequence& before = *std::prev(first);
    if (before.run != nullptr || (before.flags & SessionRawSequence::kReleased) != 0) break;
    --first;
  }
  countFramesExamined(static_cast<std::uint64_t>(queue.end() - first));
  const SessionRawSequence* previous = first == queue.begin() ? nullptr : &*std::prev(first);
  Run* last = runs_.empty() ? nullptr : &runs_.back();
  Run* run = nullptr;
  auto close = [&] {
    if (!run) return;
    if (run->pending == 0) {
      run->listEmptied();
    } else if (!run->held) {
      run->held = true;
      ++held_;
    }
  };
  for (auto it = first; it != queue.end(); ++it) {
    SessionRawSequence& f = *it;
    // A buffer id used again after it went back starts a run of its own.
    const bool joins = last && !last->released && last->bufferId == f.bufferId && previous && previous->run == last;
    if (!joins) {
      close();
      last = &runs_.emplace_back();
      last->bufferId = f.bufferId;
      last->firstSequence = f.sequenceNumber;
      last->list = &emptied_;
    }
    run = last;
    ++run->frames;
    if (!f.isConsumed()) ++run->pending;
    f.run = run;
    previous = &f;
  }
  close();
}

void BufferRelease::settle() {
  for (FrameRun* r = emptied_; r != nullptr;) {
    FrameRun* next = r->nextListed;
    r->listed = false;
    r->nextListed = nullptr;
    Run* run = static_cast<Run*>(r);
    if (!run->released && run->pending == 0) {
      if (run->held) {
        run->held = false;
        --held_;
      }
      if (!run->ready) {
        run->ready = true;
        ready_.push_back(run);
      }
    }
    r = next;
  }
  emptied_ = nullptr;
}

std::uint64_t BufferRelease::heldBuffers() {
  settle();
  return held_;
}

std::vector<std::uint16_t> BufferRelease::takeEmptiedRuns(ReceiveQueue& queue) {
  settle();
  std::sort(ready_.begin(), ready_.end(), [](const Run* a, const Run* b) { return a->firstSequence < b->firstSequence; });
  std::vector<std::uint16_t> ids;
  ids.reserve(ready_.size());
  for (Run* run : ready_) {
    run->ready = false;
    // Frames that joined the run since it emptied keep its buffer.
    if (run->pending != 0) continue;
    run->released = true;
    ids.push_back(run->bufferId);
    auto it = std::lower_bound(queue.begin(), queue.end(), run->firstSequence,
                               [](const SessionRawSequence& f, std::uint64_t s) { return f.sequenceNumber < s; });
    for (std::uint64_t n = 0; n < run->frames && it != queue.end() && it->run == run; ++n, ++it)
      it->flags |= SessionRawSequence::kReleased;
    countFramesExamined(run->frames);
  }
  ready_.clear();
  return ids;
}

void BufferRelease::dropReleasedFront(ReceiveQueue& queue) {
  while (!queue.empty() && (queue.front().flags & SessionRawSequence::kReleased)) queue.pop_front();
  while (!runs_.empty() && runs_.front().released &&
         (queue.empty() || runs_.front().firstSequence + runs_.front().frames <= queue.front().sequenceNumber))
    runs_.pop_front();
}

}  // namespace qorvex
