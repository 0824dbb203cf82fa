// Cadl parse speed: a 10k-line program, a 1 MB flat argument list and an
// operator chain at the nesting limit, each beside the same input at half size
// measured in the same run (linear parsing: twice the input, about twice the time).
#include "qxAWG/qxAWGCompilerLib/front-end/parse_context.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/parser.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace qorvex::awg;

std::string programOfLines(int lines) {
  static const char* const body[] = {
      "  playWave(1, w, 2, gauss(1024, 512, 100));\n",
      "  if (v == 0 && !(i < -1 || i >= 5)) setTrigger(1); else setTrigger(0);\n",
      "  for (i = 0; i < N; i++) { wait(10); v += twice(v); }\n",
      "  j = (v ? 3 : 4) * 0x10 + 1.5e3 / 7; // comment\n",
  };
  std::string text = "void main() {\n";
  for (int i = 0; i < lines - 2; ++i) text += body[i % 4];
  return text + "}\n";
}

std::string flatArgumentList(std::size_t bytes) {
  std::string text = "f(1";
  while (text.size() + 4 < bytes) text += ", 12";
  return text + ");\n";
}

std::string chain(int operators) {
  std::string text = "x = 1";
  for (int i = 0; i < operators; ++i) text += " + 1";
  return text + ";\n";
}

void parseInput(benchmark::State& state, const std::string& text) {
  ParseContext context;
  for (auto _ : state) {
    context.reset();
    auto root = parse(text, context);
    if (!root || context.hasError()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["input_bytes"] = static_cast<double>(text.size());
}

void BM_ProgramLines(benchmark::State& state) { parseInput(state, programOfLines(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_ProgramLines)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FlatArgumentList(benchmark::State& state) {
  parseInput(state, flatArgumentList(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_FlatArgumentList)->Arg(512 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

// The statement and the assignment take two levels of the limit.
void BM_ChainAtLimit(benchmark::State& state) { parseInput(state, chain(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_ChainAtLimit)->Arg((maxNestingDepth - 3) / 2)->Arg(maxNestingDepth - 3)->Unit(benchmark::kMicrosecond);

}  // namespace
