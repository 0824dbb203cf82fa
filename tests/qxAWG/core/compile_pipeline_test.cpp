// The compile pipeline around the evaluation: scopes, failure paths, the
// records it hands on, the line table, dumps and line endings.
#include "qxAWG/qxAWGCompilerLib/core/assembly_listing.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compiler_dumps.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compiler_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/core/source_text.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"
#include "qxAWG/core/compiler_fixture.hpp"

#include <gtest/gtest.h>

namespace qorvex::awg {
namespace {

using test::CompilerFixture;

std::string compileFailure(Compiler& compiler, const std::string& source) {
  try {
    compiler.compile(source);
  } catch (const CompilerException& e) {
    return e.what();
  }
  return "no error";
}

TEST(CompilePipeline, ACoreIndexOutsideTheGroupFailsWithoutMessages) {
  CompilerFixture f;
  f.config.coreCount = 2;
  f.config.coreIndex = 2;
  EXPECT_EQ(compileFailure(*f.compiler, "var a;"), "invalid device nr 2, just 2 devices activated");
  EXPECT_TRUE(f.compiler->getMessages().empty());
}

TEST(CompilePipeline, AProgramWithoutStatementsGivesNoRecords) {
  CompilerFixture f;
  EXPECT_TRUE(f.compiler->compile("/* nothing */\n// here\n").empty());
  EXPECT_TRUE(f.compiler->getMessages().empty());
}

struct FrameCase {
  const char* name;
  std::uint32_t deviceType;
  std::string records;
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

// Without plays the planner sets the default play configuration (all
// channels, default rate) at the start; Brisk targets then report ready.
const FrameCase frameCases[] = {
    {"VarnClearsTheControlRegistersFirst", deviceVarnLI, "st R0, 68\nst R0, 69\ncwvf 5242816\nwwvf\nnop\nend\n"},
    {"Corvan", deviceCorvan, "cwvf 5242816\nwwvf\nnop\nend\n"},
    {"BriskQC", deviceBriskQC, "cwvf 5242816\nst R0, 146\nwwvf\nnop\nend\n"},
};

class ProgramFrameTest : public ::testing::TestWithParam<FrameCase> {};

// The optimizer drops the unreferenced entry label.
TEST_P(ProgramFrameTest, DeclarationsAloneCompileToTheProgramFrame) {
  CompilerFixture f(GetParam().deviceType);
  EXPECT_EQ(test::recordText(f.compiler->compile("var a;\nconst b;\ncvar c;\nstring s;\nwave w;\n")),
            GetParam().records);
  EXPECT_EQ(test::messageText(*f.compiler), "");
}

INSTANTIATE_TEST_SUITE_P(Pipeline, ProgramFrameTest, ::testing::ValuesIn(frameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompilePipeline, LineTableNumbersInstructionsFromTheOffset) {
  CompilerFixture f(deviceVarnQA);
  f.compiler->compile("var a;");
  // st, st, cwvf, wwvf, nop, end; the entry label left as a placeholder is not counted
  const std::vector<std::uint32_t> expected = {7,  0, 1, 0, 8,  1, 2, 0, 9,  2, 3, 0,
                                               10, 3, 4, 0, 11, 4, 5, 0, 12, 5, 6, 0};
  EXPECT_EQ(f.compiler->lineNumberTable(7), expected);
}

TEST(CompilePipeline, ReadingDeviceSampleRateIsRecorded) {
  CompilerFixture reads;
  reads.compiler->compile("var a;\nDEVICE_SAMPLE_RATE;\n");
  EXPECT_TRUE(reads.compiler->sampleRateRequired());
  CompilerFixture ignores;
  ignores.compiler->compile("var a;\n");
  EXPECT_FALSE(ignores.compiler->sampleRateRequired());
}

TEST(CompilePipeline, ScannerComplaintsFailTheParseAtTheirLine) {
  CompilerFixture f;
  EXPECT_EQ(compileFailure(*f.compiler, "var a;\r\n\r\nvar b; */\r\n"), "Syntax error while parsing sequence");
  EXPECT_EQ(test::messageText(*f.compiler), "Compiler Error (line: 3): unexpected token '*/'\n");
}

TEST(CompilePipeline, ErrorsOfTheEvaluationFailItAfterAllAreListed) {
  CompilerFixture f;
  EXPECT_EQ(compileFailure(*f.compiler, "var a;\nb;\nconst a;\nc;\n"), "Compiler error while evaluating sequence");
  EXPECT_EQ(test::messageText(*f.compiler),
            "Compiler Error (line: 2): tried to access unknown variable 'b'\n"
            "Compiler Error (line: 3): tried to define 'a' but it is already defined\n"
            "Compiler Error (line: 4): tried to access unknown variable 'c'\n");
}

TEST(CompilePipeline, TimingGraphHoldsStartAndEndOfEachCompileFromZero) {
  for (int round = 0; round < 2; ++round) {
    CompilerFixture f;
    f.config.timingAnalysis = true;
    f.compiler->compile("var a;");
    const auto& elements = f.compiler->timingGraph().elements();
    ASSERT_EQ(elements.size(), 2u) << round;
    EXPECT_EQ(elements[0].id, 0) << round;
    EXPECT_EQ(elements[0].type, TimingElement::start);
    EXPECT_EQ(elements[1].id, 1) << round;
    EXPECT_EQ(elements[1].type, TimingElement::end);
  }
}

struct LineEndingCase {
  const char* name;
  std::string in;
  std::string out;
};
void PrintTo(const LineEndingCase& c, std::ostream* os) { *os << c.name; }

const LineEndingCase lineEndingCases[] = {
    {"CrLf", "a\r\nb\r\n", "a\nb\n"},
    {"LoneCr", "a\rb\r", "a\nb\n"},
    {"MixedKeepsLoneCr", "a\r\nb\rc", "a\nb\rc"},
    {"Unchanged", "a\nb", "a\nb"},
};

class LineEndingTest : public ::testing::TestWithParam<LineEndingCase> {};

TEST_P(LineEndingTest, Normalizes) { EXPECT_EQ(normalizeLineEndings(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(Pipeline, LineEndingTest, ::testing::ValuesIn(lineEndingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompilePipeline, LineEndingsDoNotChangeTheRecords) {
  const std::string lf = "var a;\nconst b;\nwave w;\n";
  std::string crlf, cr;
  for (const char c : lf) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    cr += c == '\n' ? '\r' : c;
  }
  CompilerFixture a, b, c;
  const auto expected = test::recordText(a.compiler->compile(lf));
  EXPECT_EQ(test::recordText(b.compiler->compile(crlf)), expected);
  EXPECT_EQ(test::recordText(c.compiler->compile(cr)), expected);
}

TEST(CompilerDumps, NodeTypeNamesAreSingleBits) {
  EXPECT_EQ(nodeTypeName(2), "play");
  EXPECT_EQ(nodeTypeName(0x4000), "plainload");
  EXPECT_EQ(nodeTypeName(3), "unknown");
  const auto node = makeNode(Node::typeLoop, 17);
  EXPECT_EQ(nodeToString(*node), "Node (asm id 17, type loop)");
}

TEST(CompilerDumps, DumpFlagsWriteToStandardOutput) {
  CompilerFixture f(deviceCorvan);
  f.config.dumpFlags = dumpSyntaxTreeFlag | dumpAsmListFlag;
  testing::internal::CaptureStdout();
  f.compiler->compile("var a;");
  const auto out = testing::internal::GetCapturedStdout();
  const std::string dashes(47, '-');
  EXPECT_EQ(out.rfind("Generated Abstract Syntax Tree:\n" + dashes + "\n", 0), 0u) << out;
  EXPECT_NE(out.find("\nOutput file:\n" + dashes + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  0 (  2): \twwvf\n"), std::string::npos) << out;
}

TEST(CompilerDumps, PlanFlagPrintsThePlanAfterPlacement) {
  CompilerFixture f(deviceVarnLI);
  f.config.dumpFlags = dumpPrefetchTreeFlag;
  testing::internal::CaptureStdout();
  f.compiler->compile("wave w = gauss(1024, 512, 100);\nplayWave(w);\n");
  const auto out = testing::internal::GetCapturedStdout();
  const std::string dashes(47, '-');
  EXPECT_EQ(out.rfind("Generated Tree:\n" + dashes + "\n[       0]load asmID ", 0), 0u) << out;
  // The play's load has its cache slot: placement ran before the dump.
  EXPECT_NE(out.find("]load __gauss_1_1 (1) @ 0 with R"), std::string::npos) << out;
  EXPECT_NE(out.find("]play __gauss_1_1 (1) @ 0 (load-asmID "), std::string::npos) << out;
}

}  // namespace
}  // namespace qorvex::awg

namespace qorvex::awg {
namespace {

Assembler record(std::int32_t opcode, std::string label = {}) {
  Assembler a;
  a.opcode = opcode;
  a.label = std::move(label);
  return a;
}

TEST(AssemblyListing, LabelsStandPaddedBeforeTheirInstruction) {
  const auto nop = record(asOpcode(opcode::nop));
  const auto end = record(asOpcode(opcode::end));
  EXPECT_EQ(assemblyListing({record(opLabel, "a"), nop, end}), "a:      \tnop\n        \tend\n");
  EXPECT_EQ(assemblyListing({record(opLabel, "a"), record(opLabel, "longlabel"), nop}), "a:      longlabel:\tnop\n");
  EXPECT_EQ(assemblyListing({nop, record(opNone), end}), "        \tnop\n        \tend\n");
  EXPECT_EQ(assemblyListing({}), "");
}

}  // namespace
}  // namespace qorvex::awg

namespace qorvex::awg {
namespace {

// The AWG module's callback raises instead of answering once the user stops.
struct InterruptOnPoll : CancelCallback {
  int calls = 0;
  int interruptAt;
  explicit InterruptOnPoll(int at) : interruptAt(at) {}
  bool isCancelled() override {
    if (++calls == interruptAt) throw QXInterruptException("Compiler interrupted.");
    return false;
  }
};

TEST(CompilePipeline, AnInterruptBeforeEvaluationPassesThrough) {
  CompilerFixture f;
  const auto cancel = std::make_shared<InterruptOnPoll>(1);
  f.compiler->setCancelCallback(cancel);
  EXPECT_THROW(f.compiler->compile("var a;"), QXInterruptException);
}

TEST(CompilePipeline, AnInterruptDuringEvaluationFailsTheCompileWithItsText) {
  CompilerFixture f;
  const auto cancel = std::make_shared<InterruptOnPoll>(2);
  f.compiler->setCancelCallback(cancel);
  EXPECT_EQ(compileFailure(*f.compiler, "var a;"), "Error in sequence");
  // Polled before any line was entered.
  EXPECT_EQ(test::messageText(*f.compiler), "Compiler Error: Compiler interrupted.\n");
  EXPECT_EQ(f.compiler->recursionDepth(), 0u);
}

}  // namespace
}  // namespace qorvex::awg
