#include "qxAWG/qxAWGCompilerLib/backend/timing_graph.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <unordered_map>

namespace qorvex::awg {
namespace {

thread_local std::int32_t linkCounter = 0;

const char* typeName(std::int32_t type) {
  switch (type) {
    case TimingElement::inst: return "inst";
    case TimingElement::cond: return "cond";
    case TimingElement::func: return "func";
    case TimingElement::start: return "start";
    case TimingElement::end: return "end";
    case TimingElement::join: return "join";
    default: return "none";
  }
}

void resetForPath(TimingDelay& d) { d = TimingDelay{0, 0, TimingDelay::exact, 0}; }

// Scopes in the export: each name once, as its last part below its parent's
// entry (the text split at ':'), so that an element deep in nested blocks
// costs one index, not its whole name. Equal names share their entries.
class ScopeTable {
public:
  std::size_t indexOf(const ScopeName& name) {
    if (const auto known = byKey_.find(name.key()); known != byKey_.end()) return known->second;
    const std::string text = name.str();
    std::size_t entry = 0;
    std::ptrdiff_t parent = -1;
    for (std::size_t start = 0;;) {
      const std::size_t colon = text.find(':', start);
      std::string part = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      const auto [found, added] = byText_.try_emplace({parent, part}, byText_.size());
      if (added) {
        boost::property_tree::ptree item;
        item.put("name", part);
        item.put("parent", parent < 0 ? std::string() : std::to_string(parent));
        list_.push_back({"", item});
      }
      entry = found->second;
      parent = static_cast<std::ptrdiff_t>(entry);
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    byKey_.emplace(name.key(), entry);
    return entry;
  }
  const boost::property_tree::ptree& list() const { return list_; }

private:
  std::unordered_map<const void*, std::size_t> byKey_;  // names held by the elements, alive while exporting
  std::map<std::pair<std::ptrdiff_t, std::string>, std::size_t> byText_;
  boost::property_tree::ptree list_;
};

}  // namespace

void resetTimingLinkCounter() { linkCounter = 0; }

bool TimingDelay::merge(const TimingDelay& other) {
  if (value == -1) {
    kind = other.kind;
    value = other.value;
    second = other.second;
    count = 1;
    return count < 5;
  }
  if (kind != other.kind || value != other.value || second != other.second) {
    if (kind == lowerBound || other.kind == lowerBound) {
      kind = lowerBound;
    } else {
      kind = range;
      second = std::max({value, other.value, second, other.second});
    }
    value = std::min(value, other.value);
  }
  ++count;
  return count < 5;
}

void TimingGraph::addElement(const TimingElement& element) {
  if (!active()) return;
  if (elementIds_.insert(element.id).second) elements_.push_back(element);
}

std::int32_t TimingGraph::openLink(std::int32_t source, const std::string& label, std::uint8_t flags) {
  if (!active()) return 0;
  TimingLink link;
  link.id = ++linkCounter;
  link.source = source;
  link.label = label;
  link.flags = flags;
  pending_.push_back(link);
  return link.id;
}

void TimingGraph::closeLink(std::int32_t target, std::uint8_t flags) {
  if (!active() || pending_.empty()) return;
  TimingLink link = std::move(pending_.back());
  pending_.pop_back();
  link.target = target;
  link.flags |= flags;
  ++linksByTarget_[target];
  index_.clear();
  links_.push_back(std::move(link));
}

void TimingGraph::removeElement(std::int32_t id) {
  if (!active() || elements_.empty() || elements_.back().id < id) return;
  // Ids never added (made while suspended) or removed before are common: the
  // set says so without a pass over every element.
  if (elementIds_.erase(id) != 0) {
    const auto it = std::find_if(elements_.rbegin(), elements_.rend(), [&](const auto& e) { return e.id == id; });
    elements_.erase(std::next(it).base());
  }
  std::erase_if(pending_, [&](const TimingLink& l) { return l.source == id; });
  index_.clear();
  // Links enter a removed element soon after it was added: the count says
  // whether any does, and the search from the back stops at the last one,
  // instead of a pass over every link of the program for each removal.
  const auto entering = linksByTarget_.find(id);
  if (entering == linksByTarget_.end()) return;
  std::size_t left = entering->second;
  linksByTarget_.erase(entering);
  std::vector<TimingLink> reopened;
  for (std::size_t k = links_.size(); k-- > 0 && left > 0;) {
    if (links_[k].target != id) continue;
    reopened.push_back(std::move(links_[k]));
    links_.erase(links_.begin() + static_cast<std::ptrdiff_t>(k));
    --left;
  }
  for (auto l = reopened.rbegin(); l != reopened.rend(); ++l) {
    l->target = 0;
    pending_.push_back(std::move(*l));
  }
}

void TimingGraph::setLinkLabel(std::int32_t linkId, const std::string& text) {
  // Ids are unique (one counter, links are moved, never copied) and a label
  // follows soon after its link: the search runs from the newest and ends at
  // the one match.
  if (linkId == 0) return;  // what openLink gives while suspended: no link
  const auto hasId = [&](const TimingLink& l) { return l.id == linkId; };
  if (const auto l = std::find_if(pending_.rbegin(), pending_.rend(), hasId); l != pending_.rend()) {
    l->label = text;
  } else if (const auto f = std::find_if(links_.rbegin(), links_.rend(), hasId); f != links_.rend()) {
    f->label = text;
  }
}

void TimingGraph::removeElementsContaining(const std::string& text) {
  // Elements before an erased one did not match and stay as they were: the
  // search goes on from where it stopped.
  auto from = elements_.begin();
  for (;;) {
    const auto element = std::find_if(from, elements_.end(), [&](const auto& e) { return e.scope.contains(text); });
    if (element == elements_.end()) break;
    const std::int32_t id = element->id;
    std::int32_t bypassTarget = 0;
    bool changed = true;
    while (changed) {
      changed = false;
      for (std::size_t i = 0; i < links_.size(); ++i) {
        if (links_[i].source != id) continue;
        const auto entering =
            std::find_if(links_.begin(), links_.end(), [&](const TimingLink& l) { return l.target == id; });
        if (entering == links_.end()) continue;
        entering->target = links_[i].target;
        if (bypassTarget == 0) bypassTarget = links_[i].target;
        links_.erase(links_.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
        break;
      }
    }
    // Further entering links follow the first bypass, so that none ends at
    // the erased element; without any way on they leave with it.
    if (bypassTarget != 0) {
      for (auto& l : links_)
        if (l.target == id) l.target = bypassTarget;
    } else {
      std::erase_if(links_, [&](const TimingLink& l) { return l.target == id; });
    }
    elementIds_.erase(id);
    from = elements_.erase(element);
  }
  linksByTarget_.clear();
  for (const auto& l : links_) ++linksByTarget_[l.target];
  index_.clear();
}

bool TimingGraph::mergeInto(std::uint32_t link, const TimingDelay& delay) {
  index_.changed(link);
  return links_[link].delay.merge(delay);
}

bool TimingGraph::addDelay(std::int32_t from, std::int32_t to, const TimingDelay& delay) {
  if (exhausted()) return false;
  if (!index_.built()) index_.build(links_);
  ++work_;
  if (const auto direct = index_.first(from, to); direct != TimingLinkIndex::none)
    return mergeInto(static_cast<std::uint32_t>(direct), delay);

  // No link between them: walk on from `from`, each time by the first link
  // in list order that reaches `to` or an element not yet on the path, and
  // lay the delay on the link that reaches `to`. The links passed start
  // afresh for this path. Where the first links lead to `to` without a
  // cycle, that is their chain, found without passing it.
  if (index_.findWalk(from, to, walk_)) {
    for (const auto& [first, last] : walk_.passed) {
      if (++work_ > workLimit_) return false;
      index_.forest().takeChanged(first, last, [&](std::uint32_t k) {
        ++work_;
        resetForPath(links_[k].delay);
      });
    }
    return mergeInto(walk_.last, delay);
  }
  index_.startWalk();
  index_.enterSource(from);
  std::vector<std::uint32_t> path;  // links passed
  for (auto leaving = index_.leaving(from);;) {
    bool moved = false;
    for (const std::uint32_t k : leaving) {
      if (++work_ > workLimit_) return false;
      auto& l = links_[k];
      if (l.target == to) return mergeInto(k, delay);
      if (index_.enterTarget(k)) {
        path.push_back(k);
        resetForPath(l.delay);
        leaving = index_.leavingTargetOf(k);
        moved = true;
        break;
      }
    }
    if (!moved) break;
  }
  // A dead end: the path's links are marked as not reached (on the first
  // link between each two of its elements), then a second walk tries the
  // other links, the newest first, keeping off every element seen.
  TimingDelay unset;
  unset.value = -1;
  for (const std::uint32_t k : path) {
    if (++work_ > workLimit_) return false;
    mergeInto(static_cast<std::uint32_t>(index_.first(links_[k].source, links_[k].target)), unset);
  }
  for (auto leaving = index_.leaving(from);;) {
    bool moved = false;
    for (auto k = leaving.rbegin(); k != leaving.rend(); ++k) {
      if (++work_ > workLimit_) return false;
      auto& l = links_[*k];
      if (l.target == to) return mergeInto(*k, delay);
      if (index_.enterTarget(*k)) {
        resetForPath(l.delay);
        leaving = index_.leavingTargetOf(*k);
        moved = true;
        break;
      }
    }
    if (!moved) return false;
  }
}

std::string TimingGraph::duration(std::int64_t cycles) const {
  const std::int64_t ps = cycles * static_cast<std::int64_t>(constants_.cyclePeriodPs);
  if (ps < 1000) return std::to_string(ps) + " ps";
  const double x = static_cast<double>(ps);
  double scaled;
  const char* unit;
  if (x < 1e6) {
    scaled = x / 1e3;
    unit = " ns";
  } else if (x < 1e9) {
    scaled = x / 1e6;
    unit = " us";
  } else if (x < 1e12) {
    scaled = x / 1e9;
    unit = " ms";
  } else {
    scaled = x / 1e12;
    unit = " s";
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3g", scaled);
  return buffer + std::string(unit);
}

std::string TimingGraph::delayText(const TimingDelay& d) const {
  switch (d.kind) {
    case TimingDelay::range: return duration(d.value) + ".." + duration(d.second);
    case TimingDelay::estimate: return "~" + duration(d.value);
    case TimingDelay::lowerBound: return ">=" + duration(d.value);
    default: return duration(d.value);
  }
}

std::string TimingGraph::exportJson(bool pretty) const {
  namespace pt = boost::property_tree;
  ScopeTable scopes;
  pt::ptree elements;
  for (const auto& e : elements_) {
    pt::ptree item;
    item.put("id", std::to_string(e.id));
    item.put("code", e.code);
    item.put("lineNr", std::to_string(e.lineNr));
    item.put("type", typeName(e.type));
    item.put("scope", std::to_string(scopes.indexOf(e.scope)));
    elements.push_back({"", item});
  }
  pt::ptree links;
  for (const auto& l : links_) {
    pt::ptree item;
    item.put("source", std::to_string(l.source));
    item.put("target", std::to_string(l.target));
    item.put("delay", delayText(l.delay));
    item.put("label", l.label);
    item.put("never", (l.flags || l.delay.value < 0) ? "true" : "false");
    links.push_back({"", item});
  }
  pt::ptree root;
  root.add_child("scopes", scopes.list());
  root.add_child("elements", elements);
  root.add_child("links", links);
  std::ostringstream out;
  pt::write_json(out, root, pretty);
  std::string text = out.str();
  if (text.empty() || text.back() != '\n') text += '\n';
  return text;
}

std::string TimingGraph::toJson() const { return exportJson(false); }
std::string TimingGraph::toPrettyJson() const { return exportJson(true); }

}  // namespace qorvex::awg
