// Randomized and extreme inputs for the scanner and parser: every input gives
// a tree or messages whose lines lie within the text, never a crash, hang or
// stack overflow. A tree printed back as source parses to the same dump. Run
// under -DQORVEX_SANITIZE=address as well.
#include "qxAWG/qxAWGCompilerLib/front-end/ast_dump.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/cadl_parse_run.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/cadl_source_printer.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/parser.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

namespace qorvex::awg {
namespace {

const char* const tokens[] = {
    "var", "const", "cvar", "string", "wave", "void", "if", "else", "switch", "case", "default", "while", "do",
    "for", "repeat", "return", "break", "continue", "x", "y", "f", "main", "w", "0", "1.5", "0x1F", ".5e3",
    "\"s\"", "'t'", "<<=", ">>=", "++", "--", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "+=", "-=", "*=",
    "/=", "%=", "&=", "^=", "|=", "+", "-", "*", "/", "%", "<", ">", "=", "!", "~", "&", "|", "^", "?", ":",
    ";", ",", "(", ")", "{", "}", "[", "]", "//", "/*", "*/", "\n", " ", "@", "\"", "\r", std::string("\0", 1).c_str()};

// Checks what must hold for any input and returns the result.
test::CadlParseResult checkInvariants(const std::string& text) {
  auto result = test::parseCadl(text);
  const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  for (const auto& [line, message] : result.errors) {
    EXPECT_GE(line, 1) << message;
    EXPECT_LE(line, lines) << message;
  }
  EXPECT_EQ(result.failed, !result.errors.empty());
  if (result.failed) return result;
  const auto printed = test::printSource(result.root);
  const auto again = test::parseCadl(printed);
  EXPECT_FALSE(again.failed) << printed << again.messageLines();
  EXPECT_EQ(astText(again.root), astText(result.root)) << "source:\n" << text << "\nprinted:\n" << printed;
  return result;
}

std::vector<std::string> corpusPrograms() {
  std::vector<std::string> programs;
  for (const auto& entry : std::filesystem::directory_iterator(QORVEX_CADL_CORPUS_DIR)) {
    if (entry.path().extension() != ".cadl") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    programs.push_back(text.str());
  }
  return programs;
}

TEST(CadlParserFuzzTest, RandomBytes) {
  std::mt19937 rng(20241214);
  for (int i = 0; i < 3000; ++i) {
    std::string text(rng() % 300, '\0');
    for (auto& c : text) c = static_cast<char>(rng() % 256);
    checkInvariants(text);
  }
}

TEST(CadlParserFuzzTest, RandomPrintableText) {
  std::mt19937 rng(20241215);
  for (int i = 0; i < 3000; ++i) {
    std::string text(rng() % 200, ' ');
    for (auto& c : text) c = static_cast<char>(rng() % 10 == 0 ? '\n' : 32 + rng() % 95);
    checkInvariants(text);
  }
}

TEST(CadlParserFuzzTest, TokenSoup) {
  std::mt19937 rng(20241216);
  int accepted = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string text;
    const int n = static_cast<int>(rng() % 40);
    for (int t = 0; t < n; ++t) {
      const std::string token = (rng() % 50 == 0) ? std::string(1, '\0') : tokens[rng() % (std::size(tokens) - 1)];
      text += token + (rng() % 3 == 0 ? "" : " ");
    }
    accepted += !checkInvariants(text).failed;
  }
  EXPECT_GT(accepted, 0);
}

TEST(CadlParserFuzzTest, MutatedCorpusPrograms) {
  const auto programs = corpusPrograms();
  ASSERT_FALSE(programs.empty());
  std::mt19937 rng(20241217);
  int accepted = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string text = programs[rng() % programs.size()];
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const auto pos = rng() % text.size();
      switch (rng() % 4) {
        case 0: text[pos] = static_cast<char>(rng() % 256); break;
        case 1: text.erase(pos, 1 + rng() % 8); break;
        case 2: text.insert(pos, tokens[rng() % (std::size(tokens) - 1)]); break;
        default: text.insert(pos, text.substr(rng() % text.size(), rng() % 30)); break;
      }
    }
    accepted += !checkInvariants(text).failed;
  }
  EXPECT_GT(accepted, 0);
}

// ---- nesting: every shape at its deepest accepted depth and beyond ----

struct Shape {
  const char* name;
  std::function<std::string(int)> source;  // the shape nested n levels
};
void PrintTo(const Shape& c, std::ostream* os) { *os << c.name; }

std::string repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const Shape shapes[] = {
    {"Parentheses", [](int n) { return "x = " + repeat("(", n) + "1" + repeat(")", n) + ";"; }},
    {"UnaryChain", [](int n) { return "x = " + repeat("- ", n) + "1;"; }},
    {"NotChain", [](int n) { return "x = " + repeat("!", n) + "y;"; }},
    {"Blocks", [](int n) { return repeat("{", n) + "x = 1;" + repeat("}", n); }},
    {"BlocksOfTwo", [](int n) { return repeat("{ y();", n) + repeat("}", n); }},
    {"IfChain", [](int n) { return repeat("if (a) ", n) + "x = 1;"; }},
    {"ElseIfChain", [](int n) { return repeat("if (a) x = 1; else ", n) + "x = 2;"; }},
    {"WhileChain", [](int n) { return repeat("while (a) ", n) + "x = 1;"; }},
    {"DoChain", [](int n) { return repeat("do ", n) + "x = 1;" + repeat(" while (a);", n); }},
    {"ForChain", [](int n) { return repeat("for (;;) ", n) + "x = 1;"; }},
    {"RepeatChain", [](int n) { return repeat("repeat (2) ", n) + "x = 1;"; }},
    {"CaseChain", [](int n) { return "switch (v) { " + repeat("case 1: ", n) + "x = 1; }"; }},
    {"NestedFunctions", [](int n) { return repeat("void f() { ", n) + repeat("}", n); }},
    {"LeftChain", [](int n) { return "x = 1" + repeat(" + 1", n) + ";"; }},
    {"LeftChainAcrossLines", [](int n) { return "x = 1" + repeat("\n* y", n) + ";"; }},
    {"AssignmentChain", [](int n) { return repeat("a = ", n) + "1;"; }},
    {"CompoundAssignmentChain", [](int n) { return repeat("a += ", n) + "1;"; }},
    {"ConditionalChain", [](int n) { return "x = " + repeat("a ? b : ", n) + "c;"; }},
    {"ConditionalInMiddle", [](int n) { return "x = " + repeat("a ? ", n) + "b" + repeat(" : c", n) + ";"; }},
    {"IndexChain", [](int n) { return "x = w" + repeat("[1]", n) + ";"; }},
    {"IndexInIndex", [](int n) { return "x = " + repeat("w[", n) + "1" + repeat("]", n) + ";"; }},
    {"CallInCall", [](int n) { return repeat("f(", n) + "1" + repeat(")", n) + ";"; }},
    {"ParenthesisedUnary", [](int n) { return "x = " + repeat("-(", n) + "1" + repeat(")", n) + ";"; }},
    {"RightNestedSums", [](int n) { return "x = " + repeat("1 + (", n) + "1" + repeat(")", n) + ";"; }},
};

class NestingShapeTest : public ::testing::TestWithParam<Shape> {};

bool accepted(const Shape& shape, int n) { return !test::parseCadl(shape.source(n)).failed; }

// Where the limit is met depends on the shape; that a column is named does not.
constexpr const char* nestingTooDeep = "syntax error, nesting too deep \\(column: [1-9][0-9]*\\)";

TEST_P(NestingShapeTest, DeepestAcceptedTreeSurvivesAndOneMoreLevelIsRefused) {
  const auto& shape = GetParam();
  ASSERT_TRUE(accepted(shape, 1));
  // Acceptance is monotone in n: find the deepest accepted level.
  int good = 1, bad = maxNestingDepth + 10;
  ASSERT_FALSE(accepted(shape, bad));
  while (bad - good > 1) {
    const int mid = (good + bad) / 2;
    (accepted(shape, mid) ? good : bad) = mid;
  }
  // Deep enough for everything evaluation accepts (499 nested evaluations).
  EXPECT_GE(good, 490) << shape.name;
  const auto deepest = test::parseCadl(shape.source(good));
  ASSERT_FALSE(deepest.failed);
  const auto copy = cloneExpression(deepest.root);
  EXPECT_EQ(astText(copy), astText(deepest.root));
  const auto beyond = test::parseCadl(shape.source(good + 1));
  ASSERT_EQ(beyond.errors.size(), 1u) << beyond.messageLines();
  EXPECT_THAT(beyond.errors[0].second, ::testing::MatchesRegex(nestingTooDeep));
  EXPECT_EQ(deepest.root == nullptr, false);
}

TEST_P(NestingShapeTest, FarBeyondTheLimitIsRefusedWithoutOverflow) {
  const auto source = GetParam().source(200000);
  const auto result = checkInvariants(source);
  ASSERT_TRUE(result.failed);
  EXPECT_THAT(result.errors.back().second, ::testing::MatchesRegex(nestingTooDeep));
}

INSTANTIATE_TEST_SUITE_P(Shapes, NestingShapeTest, ::testing::ValuesIn(shapes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- large inputs, long tokens, NUL and high bytes ----

TEST(CadlParserFuzzTest, MultiMegabyteProgramParses) {
  const auto text = repeat("x = x + 1; wait(2);\n", 200000);  // 4 MB
  const auto result = test::parseCadl(text);
  ASSERT_FALSE(result.failed);
  EXPECT_EQ(result.root->children.size(), 400000u);
  EXPECT_EQ(result.root->children.back()->line, 200000);
}

TEST(CadlParserFuzzTest, LongTokens) {
  const std::string name(1 << 20, 'a');
  auto result = test::parseCadl("var " + name + " = 1;");
  ASSERT_FALSE(result.failed);
  EXPECT_EQ(result.root->children[0]->name.size(), name.size());
  result = test::parseCadl("s = \"" + std::string(1 << 20, '%') + "\";");
  ASSERT_FALSE(result.failed);
  result = test::parseCadl("x = " + std::string(1 << 20, '9') + ";");
  ASSERT_FALSE(result.failed);
  EXPECT_TRUE(std::isinf(result.root->children[1]->number));
  result = test::parseCadl("x = 0x" + std::string(1 << 20, 'f') + ";");
  ASSERT_FALSE(result.failed);
  EXPECT_TRUE(std::isinf(result.root->children[1]->number));
  result = test::parseCadl("/*" + std::string(1 << 20, '*') + "*/ x = 1;");
  ASSERT_FALSE(result.failed);
  // A syntax error quotes a long token shortened.
  result = test::parseCadl("x " + name + ";");
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].second, "syntax error, unexpected '" + std::string(64, 'a') + "...' (column: 3)");
}

TEST(CadlParserFuzzTest, NulAndHighBytesNeitherEndNorCorruptTheText) {
  using namespace std::string_literals;
  const auto text = "x = 1;\0\ny = \xff\x80 2;\nz = \"\xc3\xa4\0\";\n"s;
  const auto result = test::parseCadl(text);
  EXPECT_EQ(result.messageLines(), "Compiler Error (line: 1): Unexpected character\n"
                                   "Compiler Error (line: 2): Unexpected character\n");
  ASSERT_TRUE(result.root);
  ASSERT_EQ(result.root->children.size(), 3u);  // the text after the NUL still counts
  EXPECT_EQ(result.root->children[2]->line, 3);
  EXPECT_EQ(result.root->children[2]->children[1]->name, "\"\xc3\xa4\0\""s);
  checkInvariants(std::string(1 << 20, '\0'));
  checkInvariants(std::string(1 << 20, '\x80'));
}

TEST(CadlParserFuzzTest, LinesFollowLineFeedsOnly) {
  // A lone "\r" left by mixed line endings must not count as a line end.
  const auto result = test::parseCadl("a = 1;\r\rb = 2;\n\rc = 3;\r");
  ASSERT_FALSE(result.failed);
  ASSERT_EQ(result.root->children.size(), 3u);
  EXPECT_EQ(result.root->children[1]->line, 1);
  EXPECT_EQ(result.root->children[2]->line, 2);
}

TEST(CadlParserFuzzTest, UnterminatedCommentIsAnError) {
  const auto result = test::parseCadl("wait(1);\n/* wait(2);\nwait(3);");
  EXPECT_TRUE(result.failed);
  // The line where the comment opens, the one to mend.
  EXPECT_EQ(result.messageLines(), "Compiler Error (line: 2): unterminated comment (column: 1)\n");
}

TEST(CadlParserFuzzTest, TwoThreadsParseAtOnceWithTheirOwnCounters) {
  const auto text = repeat("if (a) { x = -(y + 1) * 2; } else wait(3);\n", 2000);
  const auto expected = astText(test::parseCadl(text).root);
  std::vector<std::string> dumps(2);
  std::vector<bool> countersOk(2, true);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      resetCompileCounters();
      for (int round = 0; round < 5; ++round) {
        dumps[t] = astText(test::parseCadl(text).root);
        if (makeUniqueLabel("l") != "l" + std::to_string(round) || nextRegisterId() != round + 1) countersOk[t] = false;
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(dumps[t], expected);
    EXPECT_TRUE(countersOk[t]);
  }
}

}  // namespace
}  // namespace qorvex::awg
