// Cadl compile speed and peak memory through the compiler facade: a 10k-line
// program of declarations and 10k warnings on distinct lines, each beside
// the same program at half size and the empty program in the same run.
// Twice the program should cost at most about twice the time and memory.
// Peak memory is the maximum resident size of a child process that runs
// one compile ("peak_rss_kib"), printed beside the child's for the empty program.
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler.hpp"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

using namespace qorvex::awg;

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

void compileOnce(const std::string& source) {
  AWGCompilerConfig config;
  config.deviceType = deviceBriskSG;
  AWGCompiler compiler(config);
  compiler.compileString(source);
}

// The largest resident size of a child that compiles the source once, in KiB.
double childPeakRss(const std::string& source) {
  const pid_t child = fork();
  if (child == 0) {
    try {
      compileOnce(source);
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return static_cast<double>(usage.ru_maxrss);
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

void BM_EmptyProgram(benchmark::State& state) { compileInput(state, "var a;\n"); }
BENCHMARK(BM_EmptyProgram)->Unit(benchmark::kMillisecond);

void BM_Declarations(benchmark::State& state) { compileInput(state, declarations(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_Declarations)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_WarningsOnDistinctLines(benchmark::State& state) {
  compileInput(state, warnings(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_WarningsOnDistinctLines)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
