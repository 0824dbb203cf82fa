#pragma once
// The elements joined by their first links: each element's first link
// without flags, where following such links ends at an element with none
// (no cycle). A delay walk from an element whose chain of first links reaches
// the walk's target passes exactly that chain, whatever the walk saw before,
// so it is found in a few steps of the chain's heavy paths, and only the
// links changed since a walk last reset them are reset again.
#include <cstdint>
#include <vector>

namespace qorvex::awg {

class TimingFirstLinkForest {
public:
  static constexpr std::uint32_t none = UINT32_MAX;

  // next[n]: the element the first link of element n leads to, or none;
  // firstLink[n]: that link. Every link starts as changed.
  void build(const std::vector<std::uint32_t>& next, const std::vector<std::uint32_t>& firstLink);

  // The chain of first links from `from` reaches `to` (another element):
  // the link that ends at `to` and, in segments, the positions of the links
  // before it. False when the chain does not reach `to` or runs into a cycle.
  struct Walk {
    std::uint32_t last = none;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> passed;  // first and last position
  };
  bool find(std::uint32_t from, std::uint32_t to, Walk& walk) const;

  // The first link of element n may hold a delay again.
  void changed(std::uint32_t node) {
    if (node < position_.size() && position_[node] != none) mark(position_[node]);
  }
  // Calls reset(link) for each link in positions first..last marked as
  // changed, and unmarks it.
  template <typename Reset>
  void takeChanged(std::uint32_t first, std::uint32_t last, Reset reset) {
    for (auto p = nextMarked(first); p <= last && p != none; p = nextMarked(p + 1)) {
      unmark(p);
      reset(linkAt_[p]);
    }
  }

private:
  void mark(std::uint32_t p) {
    words_[p / 64] |= std::uint64_t{1} << (p % 64);
    summary_[p / 4096] |= std::uint64_t{1} << (p / 64 % 64);
  }
  void unmark(std::uint32_t p) {
    auto& word = words_[p / 64];
    word &= ~(std::uint64_t{1} << (p % 64));
    if (word == 0) summary_[p / 4096] &= ~(std::uint64_t{1} << (p / 64 % 64));
  }
  std::uint32_t nextMarked(std::uint32_t from) const;

  std::vector<std::uint32_t> next_;      // per element
  std::vector<std::uint32_t> position_;  // per element; none off the forest
  std::vector<std::uint32_t> head_;      // per element: the top of its heavy path
  std::vector<std::uint32_t> nodeAt_;    // per position
  std::vector<std::uint32_t> linkAt_;    // per position: the element's first link
  std::vector<std::uint64_t> words_;     // changed links by position
  std::vector<std::uint64_t> summary_;   // words that are not zero
};

}  // namespace qorvex::awg
