// The prefetch planner on long programs: preparation, placement (hoisting
// and merging loads, state propagation, the cache walk) and rewriting, per
// play at 1000 and 32000 plays. Planning is linear when the time per play
// stays flat (aim: at 32k at most twice that at 1k). Beside it, the same
// hoisting walking again from the root after every change, at sizes where
// that still finishes.
#include "qxAWG/qxAWGCompilerLib/backend/asm_commands.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/prefetch.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace qorvex::awg {
namespace {

struct Program {
  DeviceConstants constants = getDeviceConstants(deviceVarnLI);
  std::shared_ptr<AsmCommands> commands = std::make_shared<AsmCommands>(deviceVarnLI);
  std::vector<std::shared_ptr<Waveform>> waves;
  AsmList list;
  std::shared_ptr<Node> first;
};

// Plays of four waveforms that together overrun the cache, each played
// twice in a row (the second load merges into the first), with a wait for
// a trigger before every other pair (the load moves in front of it).
Program program(int plays) {
  resetCompileCounters();
  resetAsmIdCounter();
  Program p;
  for (int i = 0; i < 4; ++i) {
    auto w = std::make_shared<Waveform>(p.constants, "w" + std::to_string(i), Waveform::kindComputed);
    w->signal.channels = 1;
    w->signal.length = 20000;
    w->signal.samples.assign(20000, 0.25);
    w->signal.markers.assign(20000, 0);
    p.waves.push_back(w);
  }
  p.list.push_back(makeAsmEntry(Assembler{}, 0));  // the start entry
  std::shared_ptr<Node> last;
  auto append = [&](AsmEntry entry) {
    const auto node = entry.node;
    p.list.push_back(std::move(entry));
    if (last) {
      last->next = node;
    } else {
      p.first = node;
    }
    last = node;
  };
  for (int i = 0; i < plays; ++i) {
    if (i % 4 == 0) append(p.commands->wtrigMarker(1));
    append(p.commands->play(p.waves[(i / 2) % 4], false, 0, false, -1, 0, false, -1, 0, -1, 0));
  }
  return p;
}

void plan(benchmark::State& state, bool restartFromRoot) {
  const auto plays = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto p = program(plays);
    auto planner = std::make_unique<Prefetch>(PrefetchSettings{deviceVarnLI}, p.constants, p.commands, nullptr,
                                              Prefetch::WarningCallback{});
    planner->setRestartFromRoot(restartFromRoot);
    auto start = p.list.front();
    state.ResumeTiming();
    planner->buildRoot(p.first, start);
    p.list.front() = start;
    planner->prepare();
    planner->place();
    AsmList out = planner->rewrite(std::move(p.list));
    benchmark::DoNotOptimize(out.size());
    state.PauseTiming();
    // Releasing the plan (the planner holds its root) and the new list is
    // not planning.
    planner.reset();
    out = AsmList{};
    p = Program{};
    state.ResumeTiming();
  }
  state.counters["per_play"] =
      benchmark::Counter(static_cast<double>(plays), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PlanPlays(benchmark::State& state) { plan(state, false); }
BENCHMARK(BM_PlanPlays)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(32000)->Unit(benchmark::kMillisecond);

void BM_PlanPlaysRestartingFromRootBaseline(benchmark::State& state) { plan(state, true); }
BENCHMARK(BM_PlanPlaysRestartingFromRootBaseline)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qorvex::awg
