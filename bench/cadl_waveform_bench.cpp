// Waveform speed, each figure beside a same-run baseline: zeros, gauss,
// sine and drag of 10^7 samples against a plain fill of the bytes a signal
// holds (a double and a marker byte per sample) and against a plain loop of
// the same formula; a program that plays zeros(16000000), compiled whole,
// against filling its 32 MB of image samples; a 20 MB
// CSV parse against strtod over the same cells; a parse-cache hit against a
// cold parse; and the reuse lookup at 16000 waveforms against 100.
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/cached_parser.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_text_file.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

namespace {

using namespace qorvex::awg;
namespace fs = std::filesystem;

constexpr std::uint32_t bigLength = 10'000'000;

struct Generator {
  Generator() : constants(getDeviceConstants(deviceBriskSG)), table(std::make_shared<Wavetable>(constants, 0, 0, "")),
                generator(table, [](const std::string&) {}) {}
  DeviceConstants constants;
  std::shared_ptr<Wavetable> table;
  WaveformGenerator generator;
};

void runFunction(benchmark::State& state, const std::string& name, std::vector<Value> args) {
  for (auto _ : state) {
    Generator g;  // a fresh table: no reuse of the previous result
    benchmark::DoNotOptimize(g.generator.callFunction(name, args)->signal.samples.data());
  }
  state.SetItemsProcessed(state.iterations() * bigLength);
}

void BM_Zeros(benchmark::State& s) { runFunction(s, "zeros", {Value(bigLength)}); }
void BM_Gauss(benchmark::State& s) { runFunction(s, "gauss", {Value(bigLength), Value(0.9), Value(5e6), Value(1e6)}); }
void BM_Sine(benchmark::State& s) { runFunction(s, "sine", {Value(bigLength), Value(0.9), Value(0.3), Value(1e4)}); }
void BM_Drag(benchmark::State& s) { runFunction(s, "drag", {Value(bigLength), Value(0.9), Value(5e6), Value(1e6)}); }

// The bytes a generated signal holds, filled without any formula: the floor
// for every waveform function.
void BM_FillBaseline(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> v(bigLength);
    std::vector<std::uint8_t> m(bigLength);
    std::fill(v.begin(), v.end(), 0.0);
    std::memset(m.data(), 0, m.size());
    benchmark::DoNotOptimize(v.data());
    benchmark::DoNotOptimize(m.data());
  }
  state.SetItemsProcessed(state.iterations() * bigLength);
}

// A whole compile that plays zeros(16000000), image written, beside filling
// the 32 MB its samples take in the image.
constexpr std::uint32_t playedLength = 16'000'000;

void BM_CompilePlayedZeros(benchmark::State& state) {
  const std::string source = "playWave(zeros(" + std::to_string(playedLength) + "));\n";
  for (auto _ : state) {
    AWGCompilerConfig config;
    config.deviceType = deviceVarnLI;  // its wave memory takes 16M samples
    AWGCompiler compiler(config);
    compiler.compileString(source);
    std::ostringstream image;
    compiler.writeElf(image, "zeros.elf");
    benchmark::DoNotOptimize(image.str().size());
  }
  state.SetItemsProcessed(state.iterations() * playedLength);
}

void BM_ImageFillBaseline(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::uint16_t> image(playedLength);
    std::memset(image.data(), 0, image.size() * sizeof(std::uint16_t));
    benchmark::DoNotOptimize(image.data());
  }
  state.SetItemsProcessed(state.iterations() * playedLength);
}

void BM_GaussPlainLoop(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> v(bigLength);
    std::vector<std::uint8_t> m(bigLength);
    const double d = 2.0 * 1e6 * 1e6;
    for (std::uint32_t i = 0; i < bigLength; ++i) v[i] = 0.9 * std::exp(-(i - 5e6) * (i - 5e6) / d);
    benchmark::DoNotOptimize(v.data());
    benchmark::DoNotOptimize(m.data());
  }
  state.SetItemsProcessed(state.iterations() * bigLength);
}

void BM_SinePlainLoop(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> v(bigLength);
    std::vector<std::uint8_t> m(bigLength);
    const double w = 2e4 * 3.141592653589793;
    for (std::uint32_t i = 0; i < bigLength; ++i) v[i] = 0.9 * std::sin(i * w / bigLength + 0.3);
    benchmark::DoNotOptimize(v.data());
    benchmark::DoNotOptimize(m.data());
  }
  state.SetItemsProcessed(state.iterations() * bigLength);
}

// A 20 MB file of four columns.
const fs::path& csvFile() {
  static const fs::path path = [] {
    const fs::path p = fs::temp_directory_path() / ("qorvex-wave-bench-" + std::to_string(::getpid()) + ".csv");
    std::ofstream out(p);
    std::mt19937 random(1);
    std::uniform_real_distribution<double> value(-1, 1);
    while (out.tellp() < 20'000'000) out << value(random) << ',' << value(random) << ',' << value(random) << ',' << value(random) << '\n';
    std::atexit([] { fs::remove(csvFile()); });
    return p;
  }();
  return path;
}

void BM_CsvParse(benchmark::State& state) {
  const auto constants = getDeviceConstants(deviceBriskSG);
  CachedParser noCache(0, "");
  for (auto _ : state) {
    Waveform w(constants, "w", Waveform::kindFile);
    w.file = std::make_shared<Waveform::File>(csvFile().string());
    readWaveformFile(noCache, w, deviceBriskSG);
    benchmark::DoNotOptimize(w.signal.samples.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(csvFile())));
}

void BM_CsvStrtodBaseline(benchmark::State& state) {
  std::ifstream in(csvFile(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  for (auto _ : state) {
    double sum = 0;
    const char* p = text.c_str();
    char* end;
    while (*p) {
      sum += std::strtod(p, &end);
      p = *end ? end + 1 : end;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_CsvCacheHit(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("qorvex-wave-bench-cache-" + std::to_string(::getpid()));
  const auto constants = getDeviceConstants(deviceBriskSG);
  {
    CachedParser warm(1ull << 31, dir.string());
    Waveform w(constants, "w", Waveform::kindFile);
    w.file = std::make_shared<Waveform::File>(csvFile().string());
    readWaveformFile(warm, w, deviceBriskSG);
  }
  for (auto _ : state) {
    CachedParser cache(1ull << 31, dir.string());
    Waveform w(constants, "w", Waveform::kindFile);
    w.file = std::make_shared<Waveform::File>(csvFile().string());
    readWaveformFile(cache, w, deviceBriskSG);
    benchmark::DoNotOptimize(w.signal.samples.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(csvFile())));
  fs::remove_all(dir);
}

// One reuse lookup (a repeated call) in a table of state.range(0) waveforms.
void BM_ReuseLookup(benchmark::State& state) {
  Generator g;
  for (std::int64_t i = 0; i < state.range(0); ++i) g.generator.callFunction("ones", {Value(static_cast<std::uint32_t>(i + 1))});
  for (auto _ : state) benchmark::DoNotOptimize(g.generator.callFunction("ones", {Value(std::uint32_t{1})}));
}

}  // namespace

BENCHMARK(BM_FillBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zeros)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GaussPlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gauss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SinePlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Drag)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageFillBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompilePlayedZeros)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvStrtodBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvCacheHit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReuseLookup)->Arg(100)->Arg(16000);
