#pragma once
// Where the sample stream of each path ended at the last poll. Every poll
// that returns a new tree makes new nodes, and a node's loss detector starts
// without a last timestamp; a new node of a path therefore picks up the
// detector and spacing its predecessor left, so that samples lost between
// two polls are found like samples lost within one.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "qxInterface/qxCore/nodes/qx_node.hpp"
#include "qxInterface/qxCore/waves/sample_loss_detector.hpp"

namespace qorvex {

class SampleStreamEnds {
public:
  // Before the first append into a new node: continues the path's stream.
  void resume(const std::string& path, QxNode& node) const;
  // After every append (also one that threw): records the stream's end.
  void keep(const std::string& path, const QxNode& node);

  void clear() { ends_.clear(); }
  void removePaths(const std::vector<std::string>& paths);
  std::size_t size() const noexcept { return ends_.size(); }

private:
  struct End {
    SampleLossDetector detector;
    std::uint64_t lastTimestamp = 0;
    std::uint64_t mindelta = 0;
    bool deviationPending = false;
  };
  std::unordered_map<std::string, End> ends_;
};

}  // namespace qorvex
