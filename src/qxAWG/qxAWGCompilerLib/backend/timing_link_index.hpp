#pragma once
// The timing graph's links indexed for its delay walks: the first link
// between two elements, and the links each element may be left by, in list
// order. A walk then costs the links it passes instead of a pass over every
// link of the program at each hop.
#include "qxAWG/qxAWGCompilerLib/backend/timing_first_link_forest.hpp"

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace qorvex::awg {

struct TimingLink;

class TimingLinkIndex {
public:
  static constexpr std::size_t none = SIZE_MAX;

  // Indexes links as they are now; any change of them needs a new build.
  void build(const std::vector<TimingLink>& links);
  void clear() { built_ = false; }
  bool built() const { return built_; }

  // The first link from source to target in list order, whether a walk may
  // follow it or not; none when there is none.
  std::size_t first(std::int32_t source, std::int32_t target) const;
  // Positions of the links without flags that leave source, in list order.
  std::span<const std::uint32_t> leaving(std::int32_t source) const;
  // The same for the element the link at that position ends at.
  std::span<const std::uint32_t> leavingTargetOf(std::uint32_t link) const { return leavingNode(targetNode_[link]); }

  // The walk from `from` along first links reaches `to` (see TimingFirstLinkForest).
  bool findWalk(std::int32_t from, std::int32_t to, TimingFirstLinkForest::Walk& walk) const;
  // A delay was merged into the link at that position.
  void changed(std::uint32_t link) {
    if (const auto n = sourceNode_[link]; leavingStart_[n] < leavingStart_[n + 1] && leaving_[leavingStart_[n]] == link)
      forest_.changed(n);
  }
  TimingFirstLinkForest& forest() { return forest_; }

  // Elements on the current walk's path: a new walk starts with none.
  void startWalk();
  // Puts source on the path.
  void enterSource(std::int32_t source);
  // Puts the target of the link at that position on the path; false when it was on it already.
  bool enterTarget(std::uint32_t link);

private:
  static std::uint64_t pairKey(std::int32_t source, std::int32_t target) {
    return std::uint64_t{static_cast<std::uint32_t>(source)} << 32 | static_cast<std::uint32_t>(target);
  }
  std::uint32_t node(std::int32_t element) const;
  std::span<const std::uint32_t> leavingNode(std::uint32_t node) const {
    return std::span<const std::uint32_t>(leaving_).subspan(leavingStart_[node], leavingStart_[node + 1] - leavingStart_[node]);
  }

  bool built_ = false;
  std::unordered_map<std::int32_t, std::uint32_t> nodes_;  // element id -> its number here
  std::unordered_map<std::uint64_t, std::uint32_t> firstByPair_;
  std::vector<std::uint32_t> sourceNode_;                  // per link
  std::vector<std::uint32_t> targetNode_;                  // per link
  std::vector<std::uint32_t> leavingStart_;                // per node and one past the last
  std::vector<std::uint32_t> leaving_;
  std::vector<std::uint32_t> walkMark_;                    // per node: the walk that entered it
  std::uint32_t walk_ = 0;
  TimingFirstLinkForest forest_;
};

}  // namespace qorvex::awg
