#include "qxAWG/qxAWGCompilerLib/backend/timing_graph.hpp"

#include "support/param_names.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace qorvex::awg {
namespace {

DeviceConstants picosecondCycles() {
  auto c = getDeviceConstants(deviceBriskSG);
  c.cyclePeriodPs = 1;
  return c;
}

TimingDelay exactly(std::int64_t v) { return TimingDelay{v, 0, TimingDelay::exact, 0}; }

TimingElement element(std::int32_t id, std::string scope = "main", std::int32_t type = TimingElement::inst) {
  return TimingElement{id, type, "code" + std::to_string(id), std::move(scope), id * 10};
}

TEST(TimingDelayTest, MergeKindsAndTheFifthObservation) {
  TimingDelay d;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(d.merge(exactly(7))) << i;
  EXPECT_FALSE(d.merge(exactly(7)));
  EXPECT_EQ(d.kind, TimingDelay::exact);
  TimingDelay r;
  r.merge(exactly(10));
  r.merge(exactly(20));
  EXPECT_EQ(r.kind, TimingDelay::range);
  EXPECT_EQ(r.value, 10);
  EXPECT_EQ(r.second, 20);
  r.merge(TimingDelay{5, 0, TimingDelay::lowerBound, 0});
  EXPECT_EQ(r.kind, TimingDelay::lowerBound);
  EXPECT_EQ(r.value, 5);
}

struct DurationCase {
  std::string name;
  std::int64_t ps;
  std::string text;
};
void PrintTo(const DurationCase& c, std::ostream* os) { test::printFields(c, os); }

class DurationTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(DurationTest, Text) {
  const auto constants = picosecondCycles();
  const TimingGraph graph(constants);
  EXPECT_EQ(graph.duration(GetParam().ps), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Units, DurationTest,
                         ::testing::Values(DurationCase{"ps", 999, "999 ps"}, DurationCase{"ns", 1500, "1.5 ns"},
                                           DurationCase{"us", 123456789, "123 us"},
                                           DurationCase{"ms", 4560000000, "4.56 ms"},
                                           DurationCase{"s", 2500000000000, "2.5 s"}),
                         test::CaseName());

TEST(TimingGraphTest, EmptyGraphExportsEveryKeyAsAnEmptyString) {
  const auto constants = picosecondCycles();
  const TimingGraph graph(constants);
  EXPECT_EQ(graph.toJson(), "{\"scopes\":\"\",\"elements\":\"\",\"links\":\"\"}\n");
}

TEST(TimingGraphTest, BuildingAndExport) {
  const auto constants = picosecondCycles();
  TimingGraph graph(constants);
  graph.closeLink(5, 0);  // nothing pending: nothing happens
  graph.suspend();
  EXPECT_EQ(graph.openLink(1, "x", 0), 0);
  graph.addElement(element(9));
  graph.resume();
  EXPECT_TRUE(graph.elements().empty());
  graph.addElement(element(1, "main", TimingElement::start));
  graph.addElement(element(2));
  graph.addElement(element(2));
  const auto first = graph.openLink(1, "", 0);
  graph.closeLink(2, 0);
  const auto pending = graph.openLink(2, "", 0);
  graph.setLinkLabel(pending, "later");
  graph.closeLink(1, 1);
  graph.setLinkLabel(first, "go/\"now\"");
  EXPECT_TRUE(graph.addDelay(1, 2, exactly(1500)));
  EXPECT_EQ(graph.toJson(),
            "{\"scopes\":[{\"name\":\"main\",\"parent\":\"\"}],"
            "\"elements\":[{\"id\":\"1\",\"code\":\"code1\",\"lineNr\":\"10\",\"type\":\"start\",\"scope\":\"0\"},"
            "{\"id\":\"2\",\"code\":\"code2\",\"lineNr\":\"20\",\"type\":\"inst\",\"scope\":\"0\"}],"
            "\"links\":[{\"source\":\"1\",\"target\":\"2\",\"delay\":\"1.5 ns\",\"label\":\"go\\/\\\"now\\\"\","
            "\"never\":\"false\"},"
            "{\"source\":\"2\",\"target\":\"1\",\"delay\":\"-1 ps\",\"label\":\"later\",\"never\":\"true\"}]}\n");
}

TEST(TimingGraphTest, RemoveElementReturnsItsLinksToPending) {
  const auto constants = picosecondCycles();
  TimingGraph graph(constants);
  for (int i = 1; i <= 3; ++i) graph.addElement(element(i));
  graph.openLink(1, "", 0);
  graph.closeLink(3, 0);
  graph.openLink(3, "", 0);
  graph.removeElement(3);
  EXPECT_EQ(graph.elements().size(), 2u);
  EXPECT_TRUE(graph.links().empty());
  ASSERT_EQ(graph.pendingLinks().size(), 1u);
  EXPECT_EQ(graph.pendingLinks()[0].source, 1);
  EXPECT_EQ(graph.pendingLinks()[0].target, 0);
  graph.removeElement(7);  // above the last id: nothing
  EXPECT_EQ(graph.elements().size(), 2u);
}

TEST(TimingGraphTest, ArgumentElementsAreBypassedByScopeName) {
  const auto constants = picosecondCycles();
  TimingGraph graph(constants);
  graph.addElement(element(1));
  graph.addElement(element(2, "f-args"));
  graph.addElement(element(3));
  const auto in = graph.openLink(1, "", 0);
  graph.closeLink(2, 0);
  graph.setLinkLabel(in, "call");
  graph.openLink(2, "", 0);
  graph.closeLink(3, 0);
  graph.removeElementsContaining("-args");
  ASSERT_EQ(graph.elements().size(), 2u);
  ASSERT_EQ(graph.links().size(), 1u);
  EXPECT_EQ(graph.links()[0].id, in);
  EXPECT_EQ(graph.links()[0].label, "call");
  EXPECT_EQ(graph.links()[0].source, 1);
  EXPECT_EQ(graph.links()[0].target, 3);
}

TEST(TimingGraphTest, EveryLinkEnteringABypassedElementStaysValid) {
  const auto constants = picosecondCycles();
  TimingGraph graph(constants);
  for (int i = 1; i <= 4; ++i) graph.addElement(element(i, i == 3 ? "g-args" : "main"));
  graph.openLink(1, "", 0);
  graph.closeLink(3, 0);
  graph.openLink(2, "", 0);
  graph.closeLink(3, 0);
  graph.openLink(3, "", 0);
  graph.closeLink(4, 0);
  graph.removeElementsContaining("-args");
  ASSERT_EQ(graph.links().size(), 2u);
  for (const auto& l : graph.links()) EXPECT_EQ(l.target, 4) << l.source;
}

TEST(TimingGraphTest, RemovingAnElementReopensEveryLinkIntoItInListOrder) {
  const auto constants = picosecondCycles();
  TimingGraph graph(constants);
  for (int i = 1; i <= 5; ++i) graph.addElement(element(i));
  const auto early = graph.openLink(1, "early", 0);
  graph.closeLink(4, 0);
  graph.openLink(2, "other", 0);
  graph.closeLink(3, 0);
  const auto late = graph.openLink(3, "late", 0);
  graph.closeLink(4, 0);
  graph.openLink(3, "after", 0);
  graph.closeLink(5, 0);
  graph.removeElement(4);
  ASSERT_EQ(graph.pendingLinks().size(), 2u);
  EXPECT_EQ(graph.pendingLinks()[0].id, early);
  EXPECT_EQ(graph.pendingLinks()[1].id, late);
  for (const auto& l : graph.pendingLinks()) EXPECT_EQ(l.target, 0);
  ASSERT_EQ(graph.links().size(), 2u);
  EXPECT_EQ(graph.links()[0].label, "other");
  EXPECT_EQ(graph.links()[1].label, "after");
  // A reopened link closed again counts towards its new element.
  graph.closeLink(5, 0);
  graph.removeElement(5);
  EXPECT_EQ(graph.links().size(), 1u);
  EXPECT_EQ(graph.pendingLinks().size(), 3u);
}

TEST(TimingGraphTest, LinksBypassedBeforeARemovalAreFoundByTheirNewTarget) {
  const auto constants = picosecondCycles();
  TimingGraph graph(constants);
  for (int i = 1; i <= 3; ++i) graph.addElement(element(i, i == 2 ? "f-args" : "main"));
  graph.openLink(1, "", 0);
  graph.closeLink(2, 0);
  graph.openLink(2, "", 0);
  graph.closeLink(3, 0);
  graph.removeElementsContaining("-args");
  ASSERT_EQ(graph.links().size(), 1u);
  graph.removeElement(3);
  EXPECT_TRUE(graph.links().empty());
  EXPECT_EQ(graph.pendingLinks().size(), 1u);
}

// The full scope names the export stands for: each entry's name below its parent's.
std::vector<std::string> exportedScopeNames(const std::string& json) {
  const auto root = boost::json::parse(json).as_object();
  std::vector<std::string> scopes;
  for (const auto& entry : root.at("scopes").as_array()) {
    const auto& s = entry.as_object();
    const std::string parent(s.at("parent").as_string());
    const std::string name(s.at("name").as_string());
    scopes.push_back(parent.empty() ? name : scopes.at(std::stoul(parent)) + ":" + name);
  }
  std::vector<std::string> names;
  for (const auto& e : root.at("elements").as_array())
    names.push_back(scopes.at(std::stoul(std::string(e.as_object().at("scope").as_string()))));
  return names;
}

// Elements at every depth of nested scopes, a sibling branch at each level,
// and copies of names built apart.
TimingGraph nestedGraph(const DeviceConstants& constants, int depth, std::vector<std::string>& expected) {
  TimingGraph graph(constants);
  ScopeName scope("global");
  std::int32_t id = 0;
  for (int d = 0; d < depth; ++d) {
    scope = scope.child("if" + std::to_string(d % 3));
    for (const auto& s : {scope, scope.child("else"), ScopeName(scope.str()), ScopeName(std::string()).child("x")}) {
      graph.addElement(TimingElement{++id, TimingElement::inst, "a = a + 1;", s, id});
      expected.push_back(s.str());
    }
  }
  return graph;
}

TEST(TimingGraphTest, ScopeNamesAreWrittenOnceAndReadBackWhole) {
  const auto constants = picosecondCycles();
  std::vector<std::string> expected;
  const auto graph = nestedGraph(constants, 50, expected);
  EXPECT_EQ(exportedScopeNames(graph.toJson()), expected);
  EXPECT_EQ(exportedScopeNames(graph.toPrettyJson()), expected);
  const auto scopes = boost::json::parse(graph.toJson()).as_object().at("scopes").as_array().size();
  EXPECT_EQ(scopes, 1u + 50 * 2 + 2) << "the top, every level and its else, the two parts of \":x\"";
}

TEST(TimingGraphTest, TheExportGrowsLinearlyWithNestingDepth) {
  const auto constants = picosecondCycles();
  std::vector<std::string> unused;
  const auto shallow = nestedGraph(constants, 200, unused).toJson().size();
  const auto deep = nestedGraph(constants, 400, unused).toJson().size();
  EXPECT_LT(static_cast<double>(deep), 2.2 * static_cast<double>(shallow)) << shallow << " -> " << deep;
}

TEST(TimingGraphTest, DelayAlongAPathOfLinks) {
  const auto constants = picosecondCycles();
  TimingGraph graph(constants);
  for (int i = 1; i <= 3; ++i) graph.addElement(element(i));
  graph.openLink(1, "", 0);
  graph.closeLink(2, 0);
  graph.openLink(2, "", 0);
  graph.closeLink(3, 0);
  EXPECT_TRUE(graph.addDelay(1, 3, exactly(40)));
  EXPECT_EQ(graph.links()[1].delay.value, 40);
  EXPECT_FALSE(graph.addDelay(3, 1, exactly(1))) << "no link leads there";
}


// The delay walks as the graph first made them: at each hop a pass over the
// whole link list. The indexed walks must leave every delay as these do.
class ListWalks {
public:
  explicit ListWalks(std::vector<TimingLink> links) : links_(std::move(links)) {}
  const std::vector<TimingLink>& links() const { return links_; }

  bool addDelay(std::int32_t from, std::int32_t to, const TimingDelay& delay) {
    for (auto& l : links_)
      if (l.source == from && l.target == to) return l.delay.merge(delay);
    std::vector<std::int32_t> path{from};
    for (std::size_t i = 0; i < links_.size(); ++i) {
      auto& l = links_[i];
      if (l.flags || l.source != path.back()) continue;
      if (l.target == to) return l.delay.merge(delay);
      if (!on(path, l.target)) {
        path.push_back(l.target);
        l.delay = TimingDelay{0, 0, TimingDelay::exact, 0};
        i = static_cast<std::size_t>(-1);
      }
    }
    for (std::size_t i = 0; i + 1 < path.size(); ++i) addDelay(path[i], path[i + 1], TimingDelay{-1, 0, 0, 0});
    std::vector<std::int32_t> visited;
    std::int32_t current = from;
    for (std::size_t k = links_.size(); k-- > 0;) {
      auto& l = links_[k];
      if (l.flags || l.source != current) continue;
      if (l.target == to) return l.delay.merge(delay);
      if (l.target != current && !on(path, l.target) && !on(visited, l.target)) {
        visited.push_back(l.target);
        current = l.target;
        l.delay = TimingDelay{0, 0, TimingDelay::exact, 0};
        k = links_.size();
      }
    }
    return false;
  }

private:
  static bool on(const std::vector<std::int32_t>& v, std::int32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }
  std::vector<TimingLink> links_;
};

// Random graphs of few elements, so that walks meet cycles, self links,
// links never taken, several links between two elements and dead ends; and
// chains of first links long enough to split into several heavy paths.
TEST(TimingGraphTest, IndexedWalksLeaveEveryDelayAsTheListWalksDid) {
  const auto constants = picosecondCycles();
  std::mt19937 random(5150);
  auto below = [&](int n) { return static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(n)); };
  int walksWithoutLink = 0;
  for (int graphNumber = 0; graphNumber < 3000; ++graphNumber) {
    const int elements = 2 + below(graphNumber % 2 ? 40 : 8);
    const bool acyclic = graphNumber % 3 == 0;
    TimingGraph graph(constants);
    for (int e = 0; e < elements; ++e) graph.addElement(element(e));
    for (int k = below(3 * elements) + 1; k-- > 0;) {
      std::int32_t source = below(elements), target = below(elements);
      if (acyclic && source >= target) std::swap(source, target);
      if (acyclic && source == target) continue;
      graph.openLink(source, "", 0);
      graph.closeLink(target, below(6) == 0 ? 1 : 0);
    }
    ListWalks reference(graph.links());
    for (int step = 0; step < 60; ++step) {
      const std::int32_t from = below(elements), to = below(elements + 1);  // `to` may have no link at all
      const TimingDelay delay{below(50), below(80), below(4), 0};
      const bool direct = std::any_of(graph.links().begin(), graph.links().end(),
                                      [&](const TimingLink& l) { return l.source == from && l.target == to; });
      walksWithoutLink += direct ? 0 : 1;
      ASSERT_EQ(graph.addDelay(from, to, delay), reference.addDelay(from, to, delay))
          << "graph " << graphNumber << " step " << step;
      for (std::size_t k = 0; k < graph.links().size(); ++k) {
        const auto& a = graph.links()[k].delay;
        const auto& b = reference.links()[k].delay;
        ASSERT_TRUE(a.value == b.value && a.second == b.second && a.kind == b.kind && a.count == b.count)
            << "graph " << graphNumber << " step " << step << " link " << k;
      }
    }
  }
  EXPECT_GT(walksWithoutLink, 50000);
}

}  // namespace
}  // namespace qorvex::awg
