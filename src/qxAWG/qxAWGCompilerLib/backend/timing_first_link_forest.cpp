#include "qxAWG/qxAWGCompilerLib/backend/timing_first_link_forest.hpp"

#include <bit>

namespace qorvex::awg {

void TimingFirstLinkForest::build(const std::vector<std::uint32_t>& next, const std::vector<std::uint32_t>& firstLink) {
  const std::size_t n = next.size();
  next_ = next;
  // Which chains end without a cycle: follow each until an element already
  // judged, the end, or an element of the same chain (a cycle).
  constexpr std::uint8_t unseen = 0, onChain = 1, tree = 2, cyclic = 3;
  std::vector<std::uint8_t> state(n, unseen);
  std::vector<std::uint32_t> chain;
  for (std::uint32_t start = 0; start < n; ++start) {
    std::uint32_t x = start;
    while (x != none && state[x] == unseen) {
      state[x] = onChain;
      chain.push_back(x);
      x = next[x];
    }
    const std::uint8_t judged = x == none ? tree : state[x] == onChain ? cyclic : state[x];
    for (const auto c : chain) state[c] = judged;
    chain.clear();
  }
  // Children of each tree element, then subtree sizes children first.
  std::vector<std::uint32_t> childStart(n + 1, 0);
  for (std::uint32_t x = 0; x < n; ++x)
    if (state[x] == tree && next[x] != none) ++childStart[next[x] + 1];
  for (std::size_t k = 1; k <= n; ++k) childStart[k] += childStart[k - 1];
  std::vector<std::uint32_t> children(childStart[n]);
  std::vector<std::uint32_t> placed(childStart.begin(), childStart.end() - 1);
  std::vector<std::uint32_t> order;  // parents before children
  for (std::uint32_t x = 0; x < n; ++x) {
    if (state[x] != tree) continue;
    if (next[x] == none)
      order.push_back(x);
    else
      children[placed[next[x]]++] = x;
  }
  for (std::size_t k = 0; k < order.size(); ++k)
    for (auto c = childStart[order[k]]; c < childStart[order[k] + 1]; ++c) order.push_back(children[c]);
  std::vector<std::uint32_t> size(n, 1);
  std::vector<std::uint32_t> heavy(n, none);
  for (auto k = order.size(); k-- > 0;) {
    const auto x = order[k];
    if (next[x] == none) continue;
    const auto p = next[x];
    size[p] += size[x];
    if (heavy[p] == none || size[x] > size[heavy[p]]) heavy[p] = x;
  }
  // Positions: each heavy path in one run, its top first.
  position_.assign(n, none);
  head_.assign(n, none);
  nodeAt_.clear();
  linkAt_.clear();
  std::vector<std::uint32_t> tops;
  for (const auto x : order)
    if (next[x] == none) tops.push_back(x);
  while (!tops.empty()) {
    const auto top = tops.back();
    tops.pop_back();
    for (auto x = top; x != none; x = heavy[x]) {
      position_[x] = static_cast<std::uint32_t>(nodeAt_.size());
      head_[x] = top;
      nodeAt_.push_back(x);
      linkAt_.push_back(firstLink[x]);
      for (auto c = childStart[x]; c < childStart[x + 1]; ++c)
        if (children[c] != heavy[x]) tops.push_back(children[c]);
    }
  }
  words_.assign(nodeAt_.size() / 64 + 1, 0);
  summary_.assign(words_.size() / 64 + 1, 0);
  for (std::uint32_t p = 0; p < nodeAt_.size(); ++p)
    if (linkAt_[p] != none) mark(p);
}

bool TimingFirstLinkForest::find(std::uint32_t from, std::uint32_t to, Walk& walk) const {
  walk.passed.clear();
  if (from >= position_.size() || to >= position_.size() || from == to) return false;
  if (position_[from] == none || position_[to] == none) return false;
  for (std::uint32_t c = from;;) {
    const auto top = head_[c];
    if (head_[to] == top && position_[to] < position_[c]) {
      // `to` lies above on this heavy path: the link into it leaves the element just below.
      const auto below = position_[to] + 1;
      walk.last = linkAt_[below];
      if (below < position_[c]) walk.passed.emplace_back(below + 1, position_[c]);
      return true;
    }
    const auto up = next_[top];
    if (up == none) return false;  // the chain ends before reaching `to`
    if (up == to) {
      walk.last = linkAt_[position_[top]];
      if (position_[top] < position_[c]) walk.passed.emplace_back(position_[top] + 1, position_[c]);
      return true;
    }
    walk.passed.emplace_back(position_[top], position_[c]);
    c = up;
  }
}

std::uint32_t TimingFirstLinkForest::nextMarked(std::uint32_t from) const {
  std::size_t w = from / 64;
  if (w >= words_.size()) return none;
  if (const auto bits = words_[w] & (~std::uint64_t{0} << (from % 64)); bits != 0)
    return static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
  // The next word with a mark, by the summary.
  ++w;
  for (std::size_t s = w / 64; s < summary_.size(); ++s) {
    auto bits = summary_[s];
    if (s == w / 64) bits &= w % 64 == 0 ? ~std::uint64_t{0} : ~std::uint64_t{0} << (w % 64);
    if (bits != 0) {
      const std::size_t word = s * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      return static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(words_[word])));
    }
  }
  return none;
}

}  // namespace qorvex::awg
