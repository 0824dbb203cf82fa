#include "qxAWG/qxAWGCompilerLib/backend/timing_link_index.hpp"

#include "qxAWG/qxAWGCompilerLib/backend/timing_graph.hpp"

#include <algorithm>

namespace qorvex::awg {
namespace {

constexpr std::uint32_t noNode = UINT32_MAX;

}  // namespace

void TimingLinkIndex::build(const std::vector<TimingLink>& links) {
  nodes_.clear();
  firstByPair_.clear();
  targetNode_.clear();
  auto number = [&](std::int32_t element) {
    return nodes_.try_emplace(element, static_cast<std::uint32_t>(nodes_.size())).first->second;
  };
  sourceNode_.clear();
  sourceNode_.reserve(links.size());
  targetNode_.reserve(links.size());
  for (std::size_t k = 0; k < links.size(); ++k) {
    const auto& l = links[k];
    sourceNode_.push_back(number(l.source));
    targetNode_.push_back(number(l.target));
    firstByPair_.try_emplace(pairKey(l.source, l.target), static_cast<std::uint32_t>(k));
  }
  // Links by source in list order: count, then place.
  leavingStart_.assign(nodes_.size() + 1, 0);
  for (std::size_t k = 0; k < links.size(); ++k)
    if (!links[k].flags) ++leavingStart_[sourceNode_[k] + 1];
  for (std::size_t n = 1; n < leavingStart_.size(); ++n) leavingStart_[n] += leavingStart_[n - 1];
  leaving_.assign(leavingStart_.back(), 0);
  std::vector<std::uint32_t> placed(leavingStart_.begin(), leavingStart_.end() - 1);
  for (std::size_t k = 0; k < links.size(); ++k)
    if (!links[k].flags) leaving_[placed[sourceNode_[k]]++] = static_cast<std::uint32_t>(k);
  std::vector<std::uint32_t> next(nodes_.size(), TimingFirstLinkForest::none);
  std::vector<std::uint32_t> firstLink(nodes_.size(), TimingFirstLinkForest::none);
  for (std::size_t n = 0; n < nodes_.size(); ++n) {
    if (leavingStart_[n] == leavingStart_[n + 1]) continue;
    firstLink[n] = leaving_[leavingStart_[n]];
    next[n] = targetNode_[firstLink[n]];
  }
  forest_.build(next, firstLink);
  walkMark_.assign(nodes_.size(), 0);
  walk_ = 0;
  built_ = true;
}

std::uint32_t TimingLinkIndex::node(std::int32_t element) const {
  const auto it = nodes_.find(element);
  return it == nodes_.end() ? noNode : it->second;
}

std::size_t TimingLinkIndex::first(std::int32_t source, std::int32_t target) const {
  const auto it = firstByPair_.find(pairKey(source, target));
  return it == firstByPair_.end() ? none : it->second;
}

std::span<const std::uint32_t> TimingLinkIndex::leaving(std::int32_t source) const {
  const auto n = node(source);
  if (n == noNode) return {};
  return leavingNode(n);
}

bool TimingLinkIndex::findWalk(std::int32_t from, std::int32_t to, TimingFirstLinkForest::Walk& walk) const {
  const auto f = node(from);
  const auto t = node(to);
  return f != noNode && t != noNode && forest_.find(f, t, walk);
}

void TimingLinkIndex::startWalk() {
  if (++walk_ == 0) {
    // The counter wrapped: no mark may look like the new walk's.
    std::fill(walkMark_.begin(), walkMark_.end(), 0);
    walk_ = 1;
  }
}

void TimingLinkIndex::enterSource(std::int32_t source) {
  if (const auto n = node(source); n != noNode) walkMark_[n] = walk_;
}

bool TimingLinkIndex::enterTarget(std::uint32_t link) {
  auto& mark = walkMark_[targetNode_[link]];
  if (mark == walk_) return false;
  mark = walk_;
  return true;
}

}  // namespace qorvex::awg
