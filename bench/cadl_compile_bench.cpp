// Cadl compile speed and peak memory through the compiler facade. Each
// program is measured at two sizes in the same run, beside the empty
// program: twice the program should cost at most about twice the time and
// memory (the "ratio" printed by the *_Ratio entries), each case under 2 s
// and 512 MiB.
// Cases: a mixed 10k-line program (declarations, var arithmetic, branches,
// loops, inlined calls), declarations only, warnings on distinct lines, a
// cvar loop unrolled 131072 times, repeat (131072), a straight program at the
// 32768-instruction limit, 16000 distinct waveforms, deep nesting of
// expressions and of blocks.
// Growth from 16k to 64k lines, per doubling, for five shapes whose 64k
// lines stay below the instruction limit (run-time statements are diluted
// with compile-time ones): straight-line, loops, branches nested 200 deep,
// a mix of declarations, calls, switches and compile-time loops, and
// function definitions (16k to 64k functions). Beside
// each compile ratio stands the parse ratio of the same texts, a linear
// pass measured in the same run.
// Peak memory is the maximum resident size of a fresh child process that
// runs one compile ("peak_rss_kib"), printed beside the child's for the
// empty program.
// CPU time is the whole process's: each compile runs on its own worker thread.
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/parse_context.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/parser.hpp"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

using namespace qorvex::awg;

using Generator = std::function<std::string(int)>;

std::string declarations(int lines) {
  static const char* const kinds[] = {"var", "const", "cvar", "string", "wave"};
  std::string text;
  for (int i = 0; i < lines; ++i) text += std::string(kinds[i % 5]) + " name" + std::to_string(i) + ";\n";
  return text;
}

// Each line reads a deprecated constant: one warning per line.
std::string warnings(int lines) {
  std::string text = "var a;\n";
  for (int i = 1; i < lines; ++i) text += "AWG_INTEGRATION_ARM;\n";
  return text;
}

// Ten-line blocks of declarations, var arithmetic, a branch, a run-time
// loop and an inlined call, each block with its own names. About two
// machine words a line: 10k lines stay below the instruction limit.
std::string mixed(int lines) {
  std::string text = "var twice(var x) { return x + x; }\nvar r = 0;\n";
  for (int b = 0; b < lines / 10; ++b) {
    const auto n = std::to_string(b);
    text += "var v" + n + " = " + n + ";\n";
    text += "const c" + n + " = " + n + " * 2;\n";
    text += "cvar k" + n + " = c" + n + " + 1;\n";
    text += "v" + n + " = v" + n + " + k" + n + ";\n";
    text += "if (v" + n + " > 3) r = r + 1;\n";
    text += "else r = r - 1;\n";
    text += "while (v" + n + ") v" + n + " = v" + n + " - 1;\n";
    text += "r = twice(r);\n";
    text += "r = r | 5;\n";
    text += "string s" + n + " = \"t\";\n";
  }
  return text;
}

std::string unrolledCvarLoop(int passes) {
  return "cvar i;\ncvar s = 0;\nfor (i = 0; i < " + std::to_string(passes) + "; i = i + 1) { s = s + i; }\n";
}

std::string repeatLoop(int passes) {
  return "var a = 0;\nrepeat (" + std::to_string(passes) + ") { a = a + 1; }\n";
}

// One var increment per line assembles to one machine word.
std::string straight(int words) {
  std::string text = "var a = 0;\n";
  for (int i = 0; i < words - 8; ++i) text += "a = a + 1;\n";
  return text;
}

// Distinct waveforms, each made by the generator and kept in a wave variable.
std::string distinctWaveforms(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "wave w" + std::to_string(i) + " = rect(32, " + std::to_string((i % 1000) / 1000.0 + 0.0001) + " + " +
            std::to_string(i / 1000) + " * 0.00001);\n";
  }
  return text;
}

// A sum nested in parentheses, depth levels deep (the evaluator stops at 500).
std::string nestedExpression(int depth) {
  return "var a = 1;\nvar b = " + std::string(static_cast<std::size_t>(depth), '(') + "a" +
         [&] {
           std::string closing;
           for (int i = 0; i < depth; ++i) closing += " + 1)";
           return closing;
         }() +
         ";\n";
}

// Run-time branches nested depth levels deep.
std::string nestedBlocks(int depth) {
  std::string text = "var a = 1;\n";
  for (int i = 0; i < depth; ++i) text += "if (a > " + std::to_string(i) + ") {\n";
  text += "a = a + 1;\n";
  for (int i = 0; i < depth; ++i) text += "}\n";
  return text;
}

void compileOnce(const std::string& source) {
  AWGCompilerConfig config;
  config.deviceType = deviceBriskSG;
  AWGCompiler compiler(config);
  compiler.compileString(source);
}

double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A child started with this variable set compiles the file it names, writes
// its peak resident size (VmHWM, in KiB) and the process CPU seconds of the
// compile back into that file and exits before the benchmarks run. A fresh
// process's VmHWM is the compile's own: rusage would report the parent's
// peak, which exec carries over. Its CPU time includes getting the memory
// from the system, which repeated compiles in one process mostly skip.
constexpr const char* childSourceVariable = "QORVEX_COMPILE_BENCH_SOURCE";

const bool childCompiled = [] {
  const char* path = std::getenv(childSourceVariable);
  if (!path) return false;
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  const double start = processSeconds();
  try {
    compileOnce(text.str());
  } catch (...) {
    _exit(1);
  }
  const double seconds = processSeconds() - start;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) std::ofstream(path) << std::stod(line.substr(6)) << ' ' << seconds;
  _exit(0);
}();

struct ChildCompile {
  double peakKib = -1;  // -1 when the compile fails
  double seconds = -1;
};

// One compile of the source in a fresh process.
ChildCompile childCompile(const std::string& source) {
  char path[] = "/tmp/cadl_compile_bench_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  std::ofstream(path) << source;
  const std::string variable = std::string(childSourceVariable) + "=" + path;
  char* const argv[] = {const_cast<char*>("cadl_compile_bench"), nullptr};
  char* const envp[] = {const_cast<char*>(variable.c_str()), nullptr};
  pid_t child = -1;
  int status = 0;
  const bool finished = posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, envp) == 0 &&
                        waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  ChildCompile result;
  if (finished) std::ifstream(path) >> result.peakKib >> result.seconds;
  std::remove(path);
  return result;
}

double childPeakRss(const std::string& source) { return childCompile(source).peakKib; }

// Best of three compiles, each in a fresh process, in CPU seconds.
double freshCompileSeconds(const std::string& source) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) best = std::min(best, childCompile(source).seconds);
  return best;
}

// Best of three compiles, in process CPU seconds.
double compileSeconds(const std::string& source) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const double start = processSeconds();
    compileOnce(source);
    best = std::min(best, processSeconds() - start);
  }
  return best;
}

void compileInput(benchmark::State& state, const std::string& source) {
  for (auto _ : state) {
    try {
      compileOnce(source);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
  state.counters["lines"] = static_cast<double>(std::count(source.begin(), source.end(), '\n'));
  state.counters["peak_rss_kib"] = childPeakRss(source);
}

// The same program at half and full size in one entry: time and memory of
// the full size over the half size, beside the empty program's figures.
void compileRatio(benchmark::State& state, const Generator& make) {
  const int size = static_cast<int>(state.range(0));
  const auto half = make(size / 2);
  const auto full = make(size);
  double halfSeconds = 0;
  double fullSeconds = 0;
  for (auto _ : state) {
    try {
      halfSeconds = compileSeconds(half);
      fullSeconds = compileSeconds(full);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
  const double emptyRss = childPeakRss("var a;\n");
  const double halfRss = childPeakRss(half);
  const double fullRss = childPeakRss(full);
  state.counters["half_ms"] = halfSeconds * 1e3;
  state.counters["full_ms"] = fullSeconds * 1e3;
  state.counters["time_ratio"] = fullSeconds / halfSeconds;
  state.counters["empty_rss_kib"] = emptyRss;
  state.counters["full_rss_kib"] = fullRss;
  // Memory above the empty program's, so the fixed image does not hide growth.
  state.counters["rss_ratio"] = (fullRss - emptyRss) / std::max(1.0, halfRss - emptyRss);
}

// 16k-to-64k-line shapes: every fourth line or fewer makes machine words.
std::string straightLines(int lines) {
  std::string text = "var a = 0;\ncvar c = 0;\n";
  for (int i = 2; i + 4 <= lines; i += 4) text += "a = a + 1;\nc = c + 1;\nc = c * 2;\nc = c - 3;\n";
  return text;
}

std::string loopLines(int lines) {
  std::string text = "var a = 0;\ncvar c = 0;\ncvar i;\n";
  for (int i = 3; i + 16 <= lines; i += 16) {
    text += "for (i = 0; i < 2; i = i + 1) {\n  c = c + i;\n}\n";
    text += "repeat (3) {\n  a = a + 1;\n}\n";
    text += "while (c > 1000) {\n  c = c - 1;\n}\n";
    text += "for (i = 0; i < 3; i = i + 1) c = c * 1;\n";
    text += "do {\n  c = c + 1;\n} while (c < 0);\n";
  }
  return text;
}

// Compile-time branches 200 deep around one run-time statement, repeated.
std::string nestedLines(int lines) {
  constexpr int depth = 200;
  std::string text = "var a = 0;\ncvar c = 1;\n";
  for (int used = 2; used + 2 * depth + 1 <= lines; used += 2 * depth + 1) {
    for (int d = 0; d < depth; ++d) text += "if (c > " + std::to_string(-d) + ") {\n";
    text += "a = a + 1;\n";
    for (int d = 0; d < depth; ++d) text += "}\n";
  }
  return text;
}

std::string mixedLines(int lines) {
  std::string text = "var twice(var x) { return x + x; }\nvar r = 0;\ncvar i;\n";
  for (int b = 0; 3 + (b + 1) * 16 <= lines; ++b) {
    const auto n = std::to_string(b);
    text += "const c" + n + " = " + n + " * 2;\n";
    text += "cvar k" + n + " = c" + n + " + 1;\n";
    text += "string s" + n + " = \"t\";\n";
    text += "if (k" + n + " > 3) {\n  k" + n + " = k" + n + " - 1;\n} else {\n  k" + n + " = k" + n + " + 1;\n}\n";
    text += "switch (k" + n + " % 3) {\n  case 0: k" + n + " = 1;\n  default: k" + n + " = 2;\n}\n";
    text += "for (i = 0; i < 2; i = i + 1) k" + n + " = k" + n + " + i;\n";
    text += "r = twice(r);\n";
    text += "wave w" + n + ";\n";
  }
  return text;
}

// Function definitions only, one a line, each under its own name: every
// definition is checked against the earlier ones of its name.
std::string functionDefinitions(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "var f" + std::to_string(i) + "(var x) { return x + 1; }\n";
  return text;
}

double parseSeconds(const std::string& source) {
  double best = 1e30;
  qorvex::awg::ParseContext context;
  for (int i = 0; i < 3; ++i) {
    context.reset();
    const double start = processSeconds();
    auto root = qorvex::awg::parse(source, context);
    benchmark::DoNotOptimize(root);
    best = std::min(best, processSeconds() - start);
  }
  return best;
}

// Compile time at 16k, 32k and 64k lines; the ratio of each doubling beside
// the parse ratio of the same texts. "per_doubling" is measured by repeated
// compiles in this process, where the small sizes reuse memory an earlier
// compile got from the system and the large ones need more of it;
// "fresh_per_doubling" by compiles in fresh processes, which all pay for
// their memory.
void compileDoubling(benchmark::State& state, const Generator& make) {
  const int sizes[] = {16384, 32768, 65536};
  double compile[3] = {};
  double fresh[3] = {};
  double parsed[3] = {};
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      const auto source = make(sizes[k]);
      try {
        compile[k] = compileSeconds(source);
      } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
      }
      fresh[k] = freshCompileSeconds(source);
      parsed[k] = parseSeconds(source);
    }
  }
  state.counters["ms_16k"] = compile[0] * 1e3;
  state.counters["ms_64k"] = compile[2] * 1e3;
  state.counters["ratio_32k"] = compile[1] / compile[0];
  state.counters["ratio_64k"] = compile[2] / compile[1];
  state.counters["per_doubling"] = std::sqrt(compile[2] / compile[0]);
  state.counters["fresh_per_doubling"] = std::sqrt(fresh[2] / fresh[0]);
  state.counters["parse_per_doubling"] = std::sqrt(parsed[2] / parsed[0]);
}

#define QORVEX_DOUBLING_CASE(name, generator)                                             \
  void BM_##name##_Doubling(benchmark::State& state) { compileDoubling(state, generator); } \
  BENCHMARK(BM_##name##_Doubling)->Iterations(1)->Unit(benchmark::kMillisecond)

QORVEX_DOUBLING_CASE(StraightLines, straightLines);
QORVEX_DOUBLING_CASE(LoopLines, loopLines);
QORVEX_DOUBLING_CASE(NestedLines, nestedLines);
QORVEX_DOUBLING_CASE(MixedLines, mixedLines);
QORVEX_DOUBLING_CASE(FunctionDefinitions, functionDefinitions);

void BM_EmptyProgram(benchmark::State& state) { compileInput(state, "var a;\n"); }
BENCHMARK(BM_EmptyProgram)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_Declarations(benchmark::State& state) { compileInput(state, declarations(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_Declarations)->Arg(5000)->Arg(10000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_WarningsOnDistinctLines(benchmark::State& state) {
  compileInput(state, warnings(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_WarningsOnDistinctLines)->Arg(5000)->Arg(10000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

#define QORVEX_RATIO_CASE(name, generator, size)                                         \
  void BM_##name##_Ratio(benchmark::State& state) { compileRatio(state, generator); }   \
  BENCHMARK(BM_##name##_Ratio)->Arg(size)->Iterations(1)->Unit(benchmark::kMillisecond)

QORVEX_RATIO_CASE(MixedProgram, mixed, 10000);
QORVEX_RATIO_CASE(Declarations, declarations, 10000);
QORVEX_RATIO_CASE(Warnings, warnings, 10000);
QORVEX_RATIO_CASE(UnrolledCvarLoop, unrolledCvarLoop, 131072);
QORVEX_RATIO_CASE(RepeatLoop, repeatLoop, 131072);
QORVEX_RATIO_CASE(StraightProgram, straight, 32768);
QORVEX_RATIO_CASE(DistinctWaveforms, distinctWaveforms, 16000);
QORVEX_RATIO_CASE(NestedExpression, nestedExpression, 490);
QORVEX_RATIO_CASE(NestedBlocks, nestedBlocks, 240);

}  // namespace
