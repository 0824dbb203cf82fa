// Cost of one received event on the road to a node tree (processor lookup,
// loss handling, conversion, stamping) for 1-sample events spread over 1,
// 100 and 1,000 paths, beside the copy of the event's bytes as baseline.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qxInterface/qxCore/waves/poll_commands.hpp"

namespace {

using namespace qorvex;

// Hands out 1-sample timestamped doubles, cycling over the paths.
class CyclingSession final : public PollSession {
public:
  explicit CyclingSession(std::size_t paths) : buffer_(std::make_unique<QXEvent>()), runner(*this, 6, nullptr) {
    for (std::size_t i = 0; i < paths; ++i) paths_.push_back("/dev1/stream/" + std::to_string(i) + "/value");
  }
  QXEvent& eventBuffer() override { return *buffer_; }
  void pollEventRaw(QXEvent& event, std::uint64_t) override {
    const std::string& path = paths_[next_++ % paths_.size()];
    event.valueType = 32;
    event.count = 1;
    std::memcpy(event.path, path.c_str(), path.size() + 1);
    const std::uint64_t timestamp = ++tick_;
    const double value = 1.5;
    std::memcpy(event.data, &timestamp, 8);
    std::memcpy(event.data + 8, &value, 8);
  }
  void runPollCommand(ClientCommand& command) override { command.accept(runner); }
  double getTimeBase(const std::string&) override { return 1 / 60e6; }
  double getMaxDemodRate(const std::string&) override { return 14e6; }
  DeviceTypeCode deviceType(const std::string&) override { return DeviceTypeCode::BriskLI; }

private:
  std::unique_ptr<QXEvent> buffer_;
  std::vector<std::string> paths_;
  std::size_t next_ = 0;
  std::uint64_t tick_ = 0;

public:
  detail::PollCommandRunner runner;
};

void BM_EventToNodeTree(benchmark::State& state) {
  CyclingSession session(static_cast<std::size_t>(state.range(0)));
  CoreNodeTree tree;
  std::size_t events = 0;
  for (auto _ : state) {
    PollToNodeTree command(0, tree, 0, nullptr);
    session.runPollCommand(command);
    benchmark::DoNotOptimize(command.hasResult);
    if (++events % 65536 == 0) {
      state.PauseTiming();
      for (auto& [path, node] : tree) node->clearLastBuffer();  // keep the chunks from growing without end
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventToNodeTree)->Arg(1)->Arg(100)->Arg(1000)->ArgName("paths");

// Baseline: copying the bytes that make up such an event.
void BM_CopyEventBytes(benchmark::State& state) {
  std::vector<char> from(256 + 16 + 8, 1), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyEventBytes);

}  // namespace
