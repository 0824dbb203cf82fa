#pragma once
// Where the sample stream of each path ended at the last poll. Every poll
// that returns a new tree makes new nodes, and a node's loss detector starts
// without a last timestamp; a new node of a path therefore picks up the
// detector and spacing its predecessor left, so that samples lost between
// two polls are found like samples lost within one. Samples the caller takes
// event by event between two polls were delivered, not lost: the stream end
// moves past them.
//
// The end also keeps how many samples the path's last node held: the next
// poll's node reserves that much (and a quarter more) at once unless the room
// it took over holds that many, so that a stream of steady rate is appended
// without regrowing and copying its chunk.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "qxInterface/qxCore/nodes/qx_node.hpp"
#include "qxInterface/qxCore/waves/sample_loss_detector.hpp"

namespace qorvex {

class SampleStreamEnds {
public:
  struct End {
    SampleLossDetector detector;
    std::uint64_t lastTimestamp = 0;
    std::uint64_t mindelta = 0;
    bool deviationPending = false;
    bool lossPending = false;  // found in passed-over samples, not yet reported
    std::size_t samples = 0;   // held by the path's node after its last append
  };

  // Before the first append into a new node: continues the path's stream
  // and reserves room for as many samples as the last node of the path held.
  // A loss seen among samples passed over since (see passOver) is marked on
  // the node when it detects loss.
  void resume(const std::string& path, QxNode& node) const;
  // The same with the path's end found before (as keep() returned it), or null.
  void resume(const std::string& path, QxNode& node, const End* known) const;
  // After every append (also one that threw): records the stream's end.
  void keep(const std::string& path, const QxNode& node);
  // The same with the path's end found before, or null; returns the end
  // kept (null for a node of no sample stream), which stays where it is
  // while generation() stays the same.
  End* keep(const std::string& path, const QxNode& node, End* known);
  std::uint64_t generation() const noexcept { return generation_; }
  // Samples of a path handed to the caller outside a poll. `node` is a new,
  // empty node for the event with loss detection on and throwing off. The
  // stream continues after the event's samples; a gap before or among them
  // is left for the next poll of the path to report, once. Paths without an
  // end are left alone.
  void passOver(const std::string& path, QxNode& node, const QXEvent& event);

  bool tracks(const std::string& path) const { return ends_.contains(path); }
  const End* find(const std::string& path) const {
    const auto it = ends_.find(path);
    return it == ends_.end() ? nullptr : &it->second;
  }

  void clear() {
    ends_.clear();
    ++generation_;
  }
  void removePaths(const std::vector<std::string>& paths);
  std::size_t size() const noexcept { return ends_.size(); }

private:
  // Gives a node without samples the detector and spacing the stream ended with.
  static void continueStream(const End& end, QxNode& node);

  std::unordered_map<std::string, End> ends_;
  std::uint64_t generation_ = 1;  // moves on whenever ends go
};

}  // namespace qorvex
