#include "utils/path_index/path_index_node.hpp"

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include <random>

#include <string>
#include <vector>

namespace qorvex {
namespace {

template <typename Range>
std::vector<std::string> names(Range&& range) {
  std::vector<std::string> out;
  for (auto& node : range) out.push_back(node.name());
  return out;
}

struct Counted {
  static inline int alive = 0;
  Counted() { ++alive; }
  ~Counted() { --alive; }
};

TEST(LevelPattern, Rule) {
  struct Case {
    const char* token;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*", "anything", true}, {"*", "", true},        {"sig*s", "sigins", true}, {"sig*s", "sigouts", true},
      {"sig*s", "sigin", false}, {"*0", "0", true},    {"*0", "10", true},        {"*0", "01", false},
      {"a*b*c", "abbc", true},   {"a*b*c", "abc", true}, {"a*b*c", "acb", false}, {"Demods", "demods", false},
      {"demods", "demods", true}, {"", "", true},      {"", "a", false},          {"a**", "a", true},
      {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaa", false},   {"x", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(levelPatternMatches(c.token, c.name), c.matches) << c.token << " ~ " << c.name;
}

// The rule is what a regular expression with ".*" for each '*' says.
TEST(LevelPattern, AgreesWithRegexOnRandomInput) {
  std::mt19937 rng(99);
  auto randomText = [&rng](const std::string& alphabet, int maxLength) {
    std::string out;
    const int n = std::uniform_int_distribution<int>(0, maxLength)(rng);
    for (int i = 0; i < n; ++i) out += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
    return out;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string token = randomText("ab*", 6);
    const std::string name = randomText("ab", 8);
    std::string re;
    for (char c : token) re += c == '*' ? std::string(".*") : std::string(1, c);
    ASSERT_EQ(levelPatternMatches(token, name), boost::regex_match(name, boost::regex(re))) << token << " ~ " << name;
  }
}

TEST(PathIndex, GetOrCreate) {
  PathIndex<int> index;
  auto [node, created] = index.getOrCreate("/dev1/demods/0/sample");
  EXPECT_TRUE(created);
  EXPECT_EQ(index.nextId(), 5);
  std::vector<std::string> paths;
  std::vector<std::uint64_t> depths;
  for (auto* n = &node; n->parent(); n = n->parent()) {
    paths.insert(paths.begin(), n->path());
    depths.insert(depths.begin(), n->depth());
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"/dev1", "/dev1/demods", "/dev1/demods/0", "/dev1/demods/0/sample"}));
  EXPECT_EQ(depths, (std::vector<std::uint64_t>{1, 2, 3, 4}));
  EXPECT_EQ(node.id(), 4);

  auto [again, createdAgain] = index.getOrCreate("/dev1/demods/0/sample");
  EXPECT_FALSE(createdAgain);
  EXPECT_EQ(&again, &node);
  EXPECT_EQ(index.nextId(), 9);

  EXPECT_EQ(&index.getOrCreate("/dev1//demods/").first, &index.getOrCreate("dev1/demods").first);
  EXPECT_EQ(&index.getOrCreate("").first, &index.root());
  EXPECT_EQ(&index.getOrCreate("///").first, &index.root());
  EXPECT_FALSE(index.getOrCreate("/").second);
  EXPECT_EQ(index.root().path(), "");
  EXPECT_EQ(index.root().id(), 0);
}

TEST(PathIndex, ChildrenSortedByName) {
  PathIndex<int> index;
  for (const char* p : {"/x/b", "/x/a", "/x/c", "/x/B", "/x/aa"}) index.getOrCreate(p);
  auto& x = *index.root().findChild("x");
  EXPECT_EQ(names(x.allChildren(IncludeHidden(true))), (std::vector<std::string>{"B", "a", "aa", "b", "c"}));
}

TEST(PathIndex, HiddenAndWildcards) {
  PathIndex<int> index;
  for (const char* p : {"/d/sigins", "/d/sigouts", "/d/sigin", "/d/s*s"}) index.getOrCreate(p);
  auto& d = *index.root().findChild("d");
  d.findChild("sigouts")->setHidden(true);

  EXPECT_EQ(names(d.allChildren(IncludeHidden(false))), (std::vector<std::string>{"s*s", "sigin", "sigins"}));
  EXPECT_EQ(names(d.wildcardMatching(PathTokenView("sig*s"), IncludeHidden(false))),
            (std::vector<std::string>{"sigins"}));
  EXPECT_EQ(names(d.wildcardMatching(PathTokenView("sig*s"), IncludeHidden(true))),
            (std::vector<std::string>{"sigins", "sigouts"}));
  // Exact lookups find hidden nodes; '*' is literal without wildcards.
  EXPECT_EQ(names(d.matchingChildren(PathTokenView("sigouts"), IncludeHidden(false), true)),
            (std::vector<std::string>{"sigouts"}));
  EXPECT_EQ(names(d.matchingChildren(PathTokenView("s*s"), IncludeHidden(true), false)),
            (std::vector<std::string>{"s*s"}));
  EXPECT_EQ(names(d.matchingChildren(PathTokenView("s*s"), IncludeHidden(true), true)),
            (std::vector<std::string>{"s*s", "sigins", "sigouts"}));
  EXPECT_TRUE(names(d.matchingChildren(PathTokenView("nothing"), IncludeHidden(true), true)).empty());
  EXPECT_TRUE(names(d.matchingChildren(PathTokenView(""), IncludeHidden(true), true)).empty());
}

TEST(PathIndex, VisitMatching) {
  PathIndex<int> index;
  for (const char* p : {"/dev1/demods/0/sample", "/dev1/demods/1/sample", "/dev1/demods/1/rate", "/dev2/demods/0/x"})
    index.getOrCreate(p);
  std::vector<std::string> seen;
  auto record = [&](PathIndexNode<int>& n) {
    seen.push_back(n.path());
    return true;
  };
  index.root().visitMatching(pathLevels("/dev1/demods/*"), record, IncludeHidden(false), false, true);
  EXPECT_EQ(seen, (std::vector<std::string>{"/dev1", "/dev1/demods", "/dev1/demods/0", "/dev1/demods/1"}));

  seen.clear();
  index.root().visitMatching(pathLevels("/*/demods/0"), record, IncludeHidden(false), true, true);
  EXPECT_EQ(seen, (std::vector<std::string>{"/dev1", "/dev1/demods", "/dev1/demods/0", "/dev1/demods/0/sample",
                                            "/dev2", "/dev2/demods", "/dev2/demods/0", "/dev2/demods/0/x"}));

  seen.clear();
  index.root().visitMatching(pathLevels("/*/demods"), record, IncludeHidden(false), false, false);
  EXPECT_TRUE(seen.empty());

  // The visitor's answer stops the descent.
  seen.clear();
  index.root().visitDescendants(
      [&](PathIndexNode<int>& n) {
        seen.push_back(n.path());
        return n.depth() < 2;
      },
      IncludeHidden(false));
  EXPECT_EQ(seen, (std::vector<std::string>{"/dev1", "/dev1/demods", "/dev2", "/dev2/demods"}));
}

TEST(PathIndex, ValuesLiveAndDieWithNodes) {
  {
    PathIndex<Counted> index;
    index.getOrCreate("/a/b/c");
    index.getOrCreate("/a/d");
    EXPECT_EQ(Counted::alive, 5);  // root and four nodes
  }
  EXPECT_EQ(Counted::alive, 0);
}

}  // namespace
}  // namespace qorvex
