// Appending demodulator sample events to node data, beside a memcpy of the
// same bytes measured in the same run. Counters: samples/s and the ratio of
// the append time to the memcpy time ("x_memcpy").
#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/nodes/node_factory.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/waves/poll_flags.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace qorvex;

std::unique_ptr<QXEvent> demodEvent(std::size_t n) {
  auto event = std::make_unique<QXEvent>();
  event->valueType = QX_VALUE_TYPE_DEMOD_SAMPLE;
  event->count = static_cast<std::uint32_t>(n);
  std::memset(event->path, 0, sizeof event->path);
  std::strcpy(event->path, "/DEV1/DEMODS/0/SAMPLE");
  event->value.untyped = event->data;
  for (std::size_t i = 0; i < n; ++i) {
    QXDemodSample s{1000 + i * 10, 1.0, 2.0, 3.0, 4.0, 5, 6, 7.0, 8.0};
    std::memcpy(event->data + i * sizeof s, &s, sizeof s);
  }
  return event;
}

// Seconds per memcpy of `bytes`, averaged over enough repetitions.
double memcpySeconds(const std::uint8_t* from, std::size_t bytes) {
  std::vector<std::uint8_t> to(bytes);
  constexpr int kReps = 200;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kReps; ++i) {
    std::memcpy(to.data(), from, bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kReps;
}

void BM_AppendDemodSamples(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const int flags = static_cast<int>(state.range(1));
  const auto event = demodEvent(n);
  auto node = makeNodeWithOneChunk(QX_VALUE_TYPE_DEMOD_SAMPLE, 6);
  node->setDetect(flags & kPollFlagDetect);
  node->setFill(flags & kPollFlagFill);
  auto& typed = static_cast<qxData<CoreDemodSample>&>(*node);
  typed.chunks.back()->data.reserve(n);

  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto& chunk = *typed.chunks.back();
    chunk.data.clear();  // capacity kept: no per-sample allocation
    chunk.lastTimestamp = 0;
    typed.lossDetector = SampleLossDetector{};  // the same event again is no gap
    node->appendData(*event);
    benchmark::DoNotOptimize(chunk.data.data());
  }
  const double appendSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / state.iterations();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(n) / appendSeconds);
  state.counters["x_memcpy"] = appendSeconds / memcpySeconds(event->data, n * sizeof(QXDemodSample));
}

void flagSets(benchmark::internal::Benchmark* b) {
  for (int n : {1000, 8192, 65536}) {
    for (int flags : {0, kPollFlagDetect, kPollFlagDetect | kPollFlagFill}) b->Args({n, flags});
  }
}

BENCHMARK(BM_AppendDemodSamples)->Apply(flagSets)->ArgNames({"samples", "flags"});

}  // namespace
