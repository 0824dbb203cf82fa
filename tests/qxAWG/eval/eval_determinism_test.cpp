// The evaluators' output depends on the program alone: evaluated again, or
// on two threads at once, a program gives the same entries, labels,
// registers and messages (the counters are per thread and reset per
// compile). Run under -DQORVEX_SANITIZE=thread for the concurrent part.
#include "qxAWG/eval/eval_harness.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace qorvex::awg::evaltest {
namespace {

std::vector<std::string> samplePrograms() {
  std::ifstream in(std::string(QORVEX_CADL_EVAL_DIR) + "/var_code_cases.json");
  std::stringstream text;
  text << in.rdbuf();
  const auto table = boost::json::parse(text.str());
  std::vector<std::string> sources;
  for (const auto& item : table.as_array()) {
    sources.emplace_back(item.as_object().at("source").as_string());
    if (sources.size() == 60) break;
  }
  sources.push_back("cvar k = 0;\nif (k) nothere = 1; else k = 2;\nvar v = 1;\nswitch (v) { case 1: v = 2; }\n");
  return sources;
}

using Outcome = std::vector<std::vector<std::string>>;

Outcome evaluateAll(const std::vector<std::string>& sources) {
  Outcome out;
  for (const auto& source : sources) {
    const auto e = evaluateProgram(source);
    auto lines = e.listing();
    const auto messages = e.messageLines();
    lines.insert(lines.end(), messages.begin(), messages.end());
    out.push_back(std::move(lines));
  }
  return out;
}

TEST(EvaluationDeterminism, SameProgramSameEntriesAgainAndOnTwoThreads) {
  const auto sources = samplePrograms();
  ASSERT_GT(sources.size(), 50u);
  const Outcome first = evaluateAll(sources);
  EXPECT_EQ(evaluateAll(sources), first);
  Outcome a;
  Outcome b;
  std::thread one([&] { a = evaluateAll(sources); });
  std::thread two([&] { b = evaluateAll(sources); });
  one.join();
  two.join();
  EXPECT_EQ(a, first);
  EXPECT_EQ(b, first);
}

}  // namespace
}  // namespace qorvex::awg::evaltest
