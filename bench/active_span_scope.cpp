// The span scope of traced API calls: with API-call tracing off it must cost
// about as little as the empty loop beside it (one flag test); with tracing
// on, the cost of starting, activating and ending a span into a text buffer.
#include <benchmark/benchmark.h>

#include "qxInterface/qxPython/span_scope.hpp"
#include "qxInterface/qxPython/tracing/tracing_state.hpp"
#include "tracing/batch_span_processor.hpp"
#include "tracing/text_span_exporter.hpp"

namespace {

using qorvex::python::ActiveSpanScope;
using qorvex::python::kTracerName;

void EmptyLoop(benchmark::State& state) {
  for (auto _ : state) benchmark::ClobberMemory();
}
BENCHMARK(EmptyLoop);

void ScopeTracingOff(benchmark::State& state) {
  for (auto _ : state) {
    ActiveSpanScope scope(kTracerName, "qxDAQServer.getDouble()");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(ScopeTracingOff);

void ScopeTracingOn(benchmark::State& state) {
  using namespace qorvex::tracing;
  auto buffer = std::make_shared<TextBuffer>();
  python::apiTracingState().install(
      std::make_unique<BatchSpanProcessor>(std::make_unique<TextSpanExporter>(buffer),
                                           BatchSpanProcessorOptions{65535, std::chrono::milliseconds(10), 512}),
      python::defaultResourceAttributes());
  std::size_t n = 0;
  for (auto _ : state) {
    ActiveSpanScope scope(kTracerName, "qxDAQServer.getDouble()");
    benchmark::ClobberMemory();
    if (++n % 4096 == 0) buffer->clear();
  }
  python::apiTracingState().uninstall();
}
BENCHMARK(ScopeTracingOn);

}  // namespace

BENCHMARK_MAIN();
