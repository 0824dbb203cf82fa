// Demodulator samples converted to NumPy by the Python layer, in samples/s,
// beside numpy.frombuffer of the same records plus one copy per column.
// The poll tree rows convert what a 100 ms poll of many slow paths brings
// (200 samples a path), beside the plain C receiver's copy of the same
// records into per-path columns, and beside the cheapest making of the
// same result from such columns (with and without the copy of the samples).
#include <benchmark/benchmark.h>
#include <pybind11/embed.h>
#include <pybind11/numpy.h>

#include <string>

#include "c_receiver_paths.hpp"
#include "poll_result.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxPython/py_data.hpp"

namespace py = pybind11;

namespace {

std::shared_ptr<qorvex::qxData<qorvex::CoreDemodSample>> demodNode(std::int64_t n) {
  auto node = std::make_shared<qorvex::qxData<qorvex::CoreDemodSample>>(true);
  node->chunks.clear();
  auto chunk = std::make_shared<qorvex::qxDataChunk<qorvex::CoreDemodSample>>();
  chunk->data.resize(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    chunk->data[i].timestamp = static_cast<std::uint64_t>(i);
    chunk->data[i].x = 0.5 * static_cast<double>(i);
  }
  node->chunks.push_back(chunk);
  return node;
}

void BM_PythonVisitorDemod(benchmark::State& state) {
  auto node = demodNode(state.range(0));
  for (auto _ : state) {
    py::object result = qorvex::python::PythonVisitor(*node, false).result;
    benchmark::DoNotOptimize(result.ptr());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Baseline: the same records viewed with a structured dtype, each column copied.
void BM_NumpyFrombufferColumns(benchmark::State& state) {
  auto node = demodNode(state.range(0));
  const auto& data = node->chunks.back()->data;
  py::module_ np = py::module_::import("numpy");
  py::object dtype = np.attr("dtype")(py::eval(
      "[('timestamp','<u8'),('x','<f8'),('y','<f8'),('frequency','<f8'),('phase','<f8'),"
      "('dio','<u4'),('trigger','<u4'),('auxin0','<f8'),('auxin1','<f8')]"));
  static_assert(sizeof(qorvex::CoreDemodSample) == 64);
  const char* names[] = {"timestamp", "x", "y", "frequency", "phase", "dio", "trigger", "auxin0", "auxin1"};
  for (auto _ : state) {
    py::memoryview bytes = py::memoryview::from_memory(data.data(), data.size() * sizeof(qorvex::CoreDemodSample));
    py::object records = np.attr("frombuffer")(bytes, dtype);
    py::dict columns;
    for (const char* name : names) columns[name] = np.attr("ascontiguousarray")(records[name]);
    benchmark::DoNotOptimize(columns.ptr());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

constexpr std::int64_t kPollTreeSamples = 200;

qorvex::CoreNodeTree pollTree(std::int64_t paths) {
  qorvex::CoreNodeTree tree;
  for (int i = 0; i < paths; ++i) tree.emplace(qorvex::bench::demodBasePath(i) + "sample", demodNode(kPollTreeSamples));
  return tree;
}

void BM_PythonPollTree(benchmark::State& state) {
  const qorvex::CoreNodeTree tree = pollTree(state.range(0));
  for (auto _ : state) {
    py::object result = qorvex::python::nodeMapToPython(tree, true, false);
    benchmark::DoNotOptimize(result.ptr());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * kPollTreeSamples);
}

// As a caller of poll holds the results: the last one is dropped as the next
// is made (the pattern of the baselines below).
void BM_PythonPollTreeHeld(benchmark::State& state) {
  const qorvex::CoreNodeTree tree = pollTree(state.range(0));
  py::object last;
  for (auto _ : state) {
    last = qorvex::python::nodeMapToPython(tree, true, false);
    benchmark::DoNotOptimize(last.ptr());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * kPollTreeSamples);
}

// Baseline: the same records appended to each path's columns, emptied for
// every poll (their room kept), as the plain C receiver does.
void BM_CReceiverPollTree(benchmark::State& state) {
  const qorvex::CoreNodeTree tree = pollTree(state.range(0));
  std::vector<qorvex::bench::CReceiverPaths::Columns> columns(tree.size());
  for (auto _ : state) {
    std::size_t i = 0;
    for (const auto& [path, node] : tree) {
      const auto& records = static_cast<const qorvex::qxData<qorvex::CoreDemodSample>&>(*node).chunks.back()->data;
      columns[i].clear();
      qorvex::bench::CReceiverPaths::appendRecords(columns[i++], reinterpret_cast<const std::uint8_t*>(records.data()),
                                                   static_cast<std::uint32_t>(records.size()));
    }
    benchmark::DoNotOptimize(columns.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * kPollTreeSamples);
}

// Per-path columns of kPollTreeSamples samples, as the C receiver holds them.
struct ColumnPaths {
  std::vector<std::pair<std::string, qorvex::bench::CReceiverPaths::Columns>> paths;
  explicit ColumnPaths(std::int64_t count) {
    for (int i = 0; i < count; ++i) {
      auto& c = paths.emplace_back(qorvex::bench::demodBasePath(i) + "sample", qorvex::bench::CReceiverPaths::Columns{})
                    .second;
      const auto n = static_cast<std::size_t>(kPollTreeSamples);
      c.timestamp.resize(n), c.x.resize(n), c.y.resize(n), c.frequency.resize(n), c.phase.resize(n);
      c.dio.resize(n), c.trigger.resize(n), c.auxin0.resize(n), c.auxin1.resize(n);
    }
  }
  template <typename F>
  void forEachPath(F&& f) const {
    for (const auto& [path, columns] : paths) f(path, columns);
  }
};

// Baseline: the poll result made from the columns, the previous poll's
// result dropped first; range(1) 0 leaves the arrays uninitialised.
void BM_PollResultFromColumns(benchmark::State& state) {
  const ColumnPaths columns(state.range(0));
  const qorvex::bench::PollResultMaker maker;
  py::object last;
  for (auto _ : state) {
    last = py::object();
    last = maker.make(columns, state.range(1) != 0);
    benchmark::DoNotOptimize(last.ptr());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * kPollTreeSamples);
}

BENCHMARK(BM_PythonVisitorDemod)->Arg(1)->Arg(1000)->Arg(100000);
BENCHMARK(BM_PythonPollTree)->Arg(1)->Arg(1000);
BENCHMARK(BM_PythonPollTreeHeld)->Arg(1000);
BENCHMARK(BM_CReceiverPollTree)->Arg(1)->Arg(1000);
BENCHMARK(BM_PollResultFromColumns)->Args({1000, 0})->Args({1000, 1});
BENCHMARK(BM_NumpyFrombufferColumns)->Arg(1)->Arg(1000)->Arg(100000);

}  // namespace

int main(int argc, char** argv) {
  py::scoped_interpreter interpreter;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
