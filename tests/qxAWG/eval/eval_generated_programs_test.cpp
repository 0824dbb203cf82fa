// Randomly generated programs, well and ill typed, through the evaluators:
// each ends in messages or a reported exception, never a crash, hang or
// sanitizer report (run under -DQORVEX_SANITIZE=address).
#include "qxAWG/eval/eval_harness.hpp"

#include <gtest/gtest.h>

#include <random>

namespace qorvex::awg::evaltest {
namespace {

class ProgramGenerator {
public:
  explicit ProgramGenerator(std::uint32_t seed) : random_(seed) {}

  // Well typed: vars only, operators that vars take, no returns or jumps.
  std::string program(bool wellTyped) {
    wellTyped_ = wellTyped;
    std::string text;
    const char* types[] = {"var", "const", "cvar", "string", "wave"};
    for (const char* name : {"a", "b", "c", "d", "e"}) {
      const char* type = wellTyped ? "var" : types[pick(5)];
      text += std::string(type) + " " + name;
      if (wellTyped)
        text += " = " + std::to_string(pick(100));
      else if (pick(4) != 0)
        text += " = " + expression(2);
      text += ";\n";
    }
    if (!wellTyped && pick(2)) text += "var f(var x, const k) {\n  if (x > k) return x - k;\n  return " + expression(2) + ";\n}\n";
    if (!wellTyped && pick(2)) text += "cvar g(cvar k) {\n  return k * 2;\n}\n";
    const int statements = 3 + static_cast<int>(pick(6));
    for (int i = 0; i < statements; ++i) text += statement(2);
    return text;
  }

private:
  std::uint32_t pick(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }

  std::string leaf() {
    if (wellTyped_) return pick(3) ? std::string(1, static_cast<char>('a' + pick(5))) : std::to_string(pick(100));
    switch (pick(7)) {
      case 0: return std::to_string(static_cast<std::int32_t>(random_() % 2001) - 1000);
      case 1: return "2.5";
      case 2: return "\"text\"";
      case 3: return "f(a, 3)";
      case 4: return "g(2)";
      case 5: return "nothere";
      default: return std::string(1, static_cast<char>('a' + pick(5)));
    }
  }

  std::string expression(int depth) {
    if (depth == 0 || pick(3) == 0) return leaf();
    static const char* binary[] = {"+", "-", "*", "/", "%", "<<", ">>", ">", "<", "<=", ">=",
                                   "==", "!=", "&", "|", "^", "&&", "||"};
    static const char* varBinary[] = {"+", "-", "<<", ">>", ">", "<", "<=", ">=", "==", "!=", "&", "|", "&&", "||"};
    if (wellTyped_) {
      switch (pick(5)) {
        case 0: return "(" + expression(depth - 1) + " * " + std::to_string(pick(9)) + ")";
        case 1: return std::string(pick(2) ? "!" : "~") + "(" + expression(depth - 1) + ")";
        default: return "(" + expression(depth - 1) + " " + varBinary[pick(14)] + " " + expression(depth - 1) + ")";
      }
    }
    switch (pick(5)) {
      case 0: return std::string("-") + "(" + expression(depth - 1) + ")";
      case 1: return std::string(pick(2) ? "!" : "~") + "(" + expression(depth - 1) + ")";
      case 2:
        return "(" + expression(depth - 1) + " ? " + expression(depth - 1) + " : " + expression(depth - 1) + ")";
      default: return "(" + expression(depth - 1) + " " + binary[pick(18)] + " " + expression(depth - 1) + ")";
    }
  }

  std::string target() { return std::string(1, static_cast<char>('a' + pick(5))); }

  std::string statement(int depth) {
    const std::string body = depth > 0 ? "{\n" + statement(depth - 1) + statement(depth - 1) + "}\n" : "a = 1;\n";
    if (wellTyped_) {
      switch (pick(depth > 0 ? 8 : 3)) {
        case 0: return target() + " = " + expression(2) + ";\n";
        case 1: return target() + "++;\n";
        case 2: return target() + " += " + expression(1) + ";\n";
        case 3: return "if (" + expression(2) + ") " + body + "else " + body;
        // A var in the condition: a constant one could unroll for ever.
        case 4: return "while (" + target() + " > " + expression(1) + ") " + body;
        case 5: return "for (cvar i = 0; i < 3; i++) " + body;
        case 6: return "repeat (" + target() + ") " + body;
        default:
          return "switch (" + expression(1) + ") {\ncase 0:\n" + statement(depth - 1) + "default:\n" +
                 statement(depth - 1) + "}\n";
      }
    }
    switch (pick(depth > 0 ? 12 : 4)) {
      case 0: return target() + " = " + expression(2) + ";\n";
      case 1: return target() + (pick(2) ? "++" : "--") + ";\n";
      case 2: return target() + " += " + expression(1) + ";\n";
      case 3: return "return " + expression(1) + ";\n";
      case 4: return "if (" + expression(2) + ") " + body;
      case 5: return "if (" + expression(2) + ") " + body + "else " + body;
      case 6: return "while (" + expression(1) + ") " + body;
      case 7: return "for (cvar i = 0; i < " + std::to_string(pick(4)) + "; i++) " + body;
      case 8: return "repeat (" + expression(1) + ") " + body;
      case 9: return "do " + body + "while (" + expression(1) + ");\n";
      case 10:
        return "switch (" + expression(1) + ") {\ncase 0:\n" + statement(depth - 1) + "case 1:\n" +
               statement(depth - 1) + "default:\n" + statement(depth - 1) + "}\n";
      default: return "break;\n";
    }
  }

  std::mt19937 random_;
  bool wellTyped_ = false;
};

TEST(GeneratedPrograms, EvaluateToMessagesWithoutCrashing) {
  ProgramGenerator generator(20261214);
  int withErrors = 0;
  int clean = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string source = generator.program(i % 2 == 0);
    SCOPED_TRACE(source);
    EvalHarness harness;
    // Few passes: a cvar loop that never ends stops at the limit quickly.
    harness.config().unrollLimit = 64;
    try {
      const auto e = harness.run(source);
      (e.errorFlag ? withErrors : clean)++;
      // Well-typed programs compile clean.
      if (i % 2 == 0) {
        EXPECT_FALSE(e.errorFlag) << ::testing::PrintToString(e.messageLines());
      }
    } catch (const std::exception& error) {
      // The pipeline turns these into a failed compile with the text.
      EXPECT_STRNE(error.what(), "");
      ++withErrors;
    }
  }
  // Both kinds occur, so both paths were exercised.
  EXPECT_GT(withErrors, 100);
  EXPECT_GT(clean, 100);
}

}  // namespace
}  // namespace qorvex::awg::evaltest
