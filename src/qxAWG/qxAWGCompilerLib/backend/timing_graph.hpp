#pragma once
// A program's control flow at statement level for timing display: elements
// (statements, conditions, functions, start, end) and the links between
// them with the delays the timing simulation measured.
#include "qxAWG/qxAWGCompilerLib/backend/timing_link_index.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/scope_name.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qorvex::awg {

struct TimingDelay {
  enum Kind : std::int32_t { exact = 0, range = 1, estimate = 2, lowerBound = 3 };
  std::int64_t value = -1;  // cycles; -1: unset
  std::int64_t second = 0;  // cycles; the maximum of a range
  std::int32_t kind = exact;
  std::int32_t count = 0;   // observations merged

  // False once the link took its fifth observation (the walk stops there).
  bool merge(const TimingDelay& other);
};

struct TimingElement {
  enum Type : std::int32_t { inst = 0, cond = 1, func = 2, start = 3, end = 4, join = 5 };
  std::int32_t id = 0;
  std::int32_t type = inst;
  std::string code;
  ScopeName scope;
  std::int32_t lineNr = 0;
};

struct TimingLink {
  std::int32_t id = 0;
  std::int32_t source = 0;
  std::int32_t target = 0;  // 0 while pending
  std::string label;
  TimingDelay delay;
  std::uint8_t flags = 0;  // set: never taken, and the delay walk keeps off it
};

class TimingGraph {
public:
  explicit TimingGraph(const DeviceConstants& constants) : constants_(constants) {}

  void suspend() { ++suspendDepth_; }
  void resume() {
    if (suspendDepth_ > 0) --suspendDepth_;
  }
  void addElement(const TimingElement& element);
  // A pending link from source; its id, or 0 while suspended.
  std::int32_t openLink(std::int32_t source, const std::string& label, std::uint8_t flags);
  void closeLink(std::int32_t target, std::uint8_t flags);
  void removeElement(std::int32_t id);
  // Finished and pending links of that id.
  void setLinkLabel(std::int32_t linkId, const std::string& text);

  // Bypasses and erases every element whose scope name contains text.
  void removeElementsContaining(const std::string& text);
  // Adds a measured delay to the link (or path of links) from -> to; false
  // tells the simulation to stop following that path.
  bool addDelay(std::int32_t from, std::int32_t to, const TimingDelay& delay);
  // Delays added and links the walks looked at. Past the limit every walk
  // stops at once (addDelay answers false) and exhausted() says so: a walk
  // can pass every link of the program, for each of a million steps.
  void setWorkLimit(std::uint64_t limit) { workLimit_ = limit; }
  std::uint64_t work() const { return work_; }
  bool exhausted() const { return work_ > workLimit_; }

  // "scopes" lists each scope name once as its last part ("name") and the
  // index of its parent entry ("parent", empty at the top; the full name is
  // the parent's, ':' and the part); an element's "scope" is an index there.
  std::string toJson() const;
  std::string toPrettyJson() const;
  // "999 ps", "1.5 ns", "2.5 s", ...
  std::string duration(std::int64_t cycles) const;

  const std::vector<TimingElement>& elements() const { return elements_; }
  const std::vector<TimingLink>& links() const { return links_; }
  const std::vector<TimingLink>& pendingLinks() const { return pending_; }

private:
  bool active() const { return suspendDepth_ == 0; }
  // Merges into the link at that position, telling the index.
  bool mergeInto(std::uint32_t link, const TimingDelay& delay);
  std::string delayText(const TimingDelay& delay) const;
  std::string exportJson(bool pretty) const;

  std::vector<TimingElement> elements_;
  // The ids in elements_: adding an element already held is a lookup, not a scan.
  std::unordered_set<std::int32_t> elementIds_;
  std::vector<TimingLink> links_;
  // How many finished links end at each element, so that removing an
  // element no link enters costs no pass over the links.
  std::unordered_map<std::int32_t, std::size_t> linksByTarget_;
  // Built by the first delay walk after the links changed.
  TimingLinkIndex index_;
  TimingFirstLinkForest::Walk walk_;
  const DeviceConstants& constants_;
  std::vector<TimingLink> pending_;
  std::int32_t suspendDepth_ = 0;
  std::uint64_t work_ = 0;
  std::uint64_t workLimit_ = UINT64_MAX;
};

// Link ids come from a per-thread counter; a compile resets it so that two
// compiles of one source on one thread give the same ".timing".
void resetTimingLinkCounter();

}  // namespace qorvex::awg
