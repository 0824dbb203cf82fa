// The instruction list against a plain vector of ids: random joins at either
// end, front pushes past the room in front, and edits in the middle must
// leave the same entries in the same order.
#include "qxAWG/qxAWGCompilerLib/backend/asm_list.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qorvex::awg {
namespace {

AsmEntry entry(std::int32_t id) {
  AsmEntry e;
  e.asmId = id;
  e.instruction.label = "L" + std::to_string(id);
  return e;
}

struct Model {
  AsmList list;
  std::vector<std::int32_t> ids;
};

void expectSame(const Model& m) {
  ASSERT_EQ(m.list.size(), m.ids.size());
  ASSERT_EQ(m.list.empty(), m.ids.empty());
  std::vector<std::int32_t> seen;
  bool labelsMatch = true;
  for (const auto& e : m.list) {
    seen.push_back(e.asmId);
    labelsMatch = labelsMatch && e.instruction.label == "L" + std::to_string(e.asmId);
  }
  ASSERT_EQ(seen, m.ids);
  ASSERT_TRUE(labelsMatch);
  if (!m.ids.empty()) {
    EXPECT_EQ(m.list.front().asmId, m.ids.front());
    EXPECT_EQ(m.list.back().asmId, m.ids.back());
  }
}

TEST(AsmList, RandomJoinsAndEditsKeepTheOrderOfAVector) {
  for (const std::uint32_t seed : {1u, 7u, 20261216u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::int32_t next = 0;
    Model m;
    const auto fresh = [&](std::size_t n) {
      Model part;
      for (std::size_t k = 0; k < n; ++k) {
        part.list.push_back(entry(next));
        part.ids.push_back(next++);
      }
      return part;
    };
    for (int step = 0; step < 1500; ++step) {
      const std::size_t n = rng() % 3 == 0 ? rng() % 200 : rng() % 6;
      switch (rng() % 7) {
        case 0: {  // a block joined behind the list
          auto part = fresh(n);
          appendMovedEntries(m.list, std::move(part.list));
          EXPECT_TRUE(part.list.empty());
          m.ids.insert(m.ids.end(), part.ids.begin(), part.ids.end());
          break;
        }
        case 1: {  // the list joined behind a few entries, as a nest's body is
          auto part = fresh(n);
          appendMovedEntries(part.list, std::move(m.list));
          EXPECT_TRUE(m.list.empty());
          part.ids.insert(part.ids.end(), m.ids.begin(), m.ids.end());
          m = std::move(part);
          break;
        }
        case 2:
          m.list.push_front(entry(next));
          m.ids.insert(m.ids.begin(), next++);
          break;
        case 3:
          if (!m.ids.empty()) {
            const auto at = rng() % m.ids.size();
            m.list.erase(m.list.begin() + static_cast<std::ptrdiff_t>(at));
            m.ids.erase(m.ids.begin() + static_cast<std::ptrdiff_t>(at));
          }
          break;
        case 4: {
          const auto at = m.ids.empty() ? 0 : rng() % (m.ids.size() + 1);
          m.list.insert(m.list.begin() + static_cast<std::ptrdiff_t>(at), entry(next));
          m.ids.insert(m.ids.begin() + static_cast<std::ptrdiff_t>(at), next++);
          break;
        }
        case 5: {  // a copy is independent of its source
          const AsmList copy = m.list;
          m.list.push_back(entry(next));
          m.ids.push_back(next++);
          ASSERT_EQ(copy.size() + 1, m.list.size());
          AsmList assigned;
          assigned = copy;
          m.list = std::move(assigned);
          m.ids.pop_back();
          break;
        }
        default:
          if (rng() % 20 == 0) {
            m.list.clear();
            m.ids.clear();
          }
          break;
      }
      expectSame(m);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(AsmList, ManyFrontPushesKeepEveryEntry) {
  AsmList list;
  std::vector<std::int32_t> ids;
  for (std::int32_t id = 0; id < 5000; ++id) {
    list.push_front(entry(id));
    ids.insert(ids.begin(), id);
  }
  list.push_back(entry(5000));
  ids.push_back(5000);
  Model m{std::move(list), ids};
  expectSame(m);
}

}  // namespace
}  // namespace qorvex::awg
