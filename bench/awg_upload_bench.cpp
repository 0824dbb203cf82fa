// Upload of a 64 MiB sequencer image through the AWG module (file read,
// CRC, vector write, progress follow; the simulated core loads at once)
// beside ClientSession::setVector of the same bytes in the same run, the
// baseline. Reported: MiB/s of each; the module should stay within 1.2x.
// BM_UploadBesideSetVector alternates the two so that both see the same
// machine load and reports the median ratio. The module's own share, the
// image read with its checks, is shown beside the former way of reading
// it (whole file for the version record, again for the transfer, CRC byte
// by byte).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "modules/awg/awg_module.hpp"
#include "modules/awg/crc16.hpp"
#include "modules/awg/elf_image_file.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_reader.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_writer.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "simserver/sim_server.hpp"
#include "threading/exception_carrier.hpp"

namespace {

using qorvex::NodePath;
constexpr std::size_t kImageBytes = std::size_t{64} << 20;

std::vector<std::uint8_t> image() {
  qorvex::awg::ElfWriter writer(2);
  writer.addText({1, 2, 3, 4});
  const std::uint32_t version[4] = {1, 0x54534554, 0, 0};
  writer.addSection(".version_bin", version, sizeof(version));
  auto bytes = *writer.image();
  bytes.resize(kImageBytes, 0);
  return bytes;
}

struct Rig {
  Rig() {
    qorvex::simserver::ServerOptions options;
    options.speed = 0;
    options.model.devices = {qorvex::simserver::makeDevice("VarnLI", "dev2345")};
    options.model.awg.progressReads = 0;
    server = std::make_unique<qorvex::simserver::SimServer>(options);
    server->start();
    session = connect();
    moduleSession = connect();
    directory = std::filesystem::temp_directory_path() / ("awg-bench-" + std::to_string(::getpid()));
    module = qorvex::AwgModule::makeShared(carrier, *moduleSession, directory.string(), "");
    module->start();
    module->setString("device", "dev2345");
    module->setString("elf/file", "bench.elf");
    module->execute();
    bytes = image();
    while (!std::filesystem::exists(directory / "awg" / "elf")) std::this_thread::yield();
    file = (directory / "awg" / "elf" / "dev2345_0_bench.elf").string();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~Rig() {
    module->stop();
    module->join();
    moduleSession->disconnect();
    session->disconnect();
    std::filesystem::remove_all(directory);
  }
  std::unique_ptr<qorvex::ClientSession> connect() {
    auto s = std::make_unique<qorvex::ClientSession>("127.0.0.1", server->port(),
                                                     std::make_unique<qorvex::BinmsgConnection>(), 6);
    s->connect();
    return s;
  }
  // The core's ready flag, which a write clears and the finished load sets.
  std::int64_t ready() {
    std::int64_t value = 0;
    server->withModel([&](qorvex::simserver::ServerModel& m) { value = m.tree().find("/dev2345/awgs/0/ready")->value.integer; });
    return value;
  }
  void clearReady() {
    server->withModel([](qorvex::simserver::ServerModel& m) { m.tree().find("/dev2345/awgs/0/ready")->value.integer = 0; });
  }

  qorvex::threading::ExceptionCarrier carrier{16};
  std::unique_ptr<qorvex::simserver::SimServer> server;
  std::unique_ptr<qorvex::ClientSession> session;
  std::unique_ptr<qorvex::ClientSession> moduleSession;
  std::filesystem::path directory;
  std::shared_ptr<qorvex::AwgModule> module;
  std::vector<std::uint8_t> bytes;
  std::string file;
};

Rig& rig() {
  static Rig r;
  return r;
}

void setVectorOnce(Rig& r) {
  r.session->setVector(NodePath("/dev2345/awgs/0/elf/data"), r.bytes.data(), 2, r.bytes.size() / 4);
}

void uploadOnce(Rig& r) {
  r.module->setInt("elf/upload", 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Loaded, and the step that ran the upload has reset the flag.
  while (r.ready() != 1 || r.module->getInt("elf/upload") != 0) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("upload did not end");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (r.module->getInt("elf/status") != 0) throw std::runtime_error(r.module->getString("compiler/statusstring"));
}

double millisecondsOf(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_SetVectorBaseline(benchmark::State& state) {
  auto& r = rig();
  for (auto _ : state) setVectorOnce(r);
  state.counters["MiB/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 64, benchmark::Counter::kIsRate);
}

void BM_ModuleUpload(benchmark::State& state) {
  auto& r = rig();
  for (auto _ : state) {
    state.PauseTiming();
    r.clearReady();
    state.ResumeTiming();
    uploadOnce(r);
  }
  state.counters["MiB/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 64, benchmark::Counter::kIsRate);
}

// Pairs of baseline and module upload, so that load changes on a shared
// machine hit both alike; counters are medians over the pairs.
void BM_UploadBesideSetVector(benchmark::State& state) {
  auto& r = rig();
  std::vector<double> baseline;
  std::vector<double> module;
  std::vector<double> ratio;
  for (auto _ : state) {
    baseline.push_back(millisecondsOf([&] { setVectorOnce(r); }));
    r.clearReady();
    module.push_back(millisecondsOf([&] { uploadOnce(r); }));
    ratio.push_back(module.back() / baseline.back());
  }
  state.counters["setVector_ms"] = median(baseline);
  state.counters["module_ms"] = median(module);
  state.counters["module/setVector"] = median(ratio);
}

// The module's read of the image as it was: the ELF reader read the whole
// file for the version record, the file was read again for the transfer
// and the CRC went byte by byte.
std::uint16_t bytewiseCrc(const std::uint8_t* p, std::size_t n) {
  static const std::array<std::uint16_t, 256> table = [] {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
      std::uint16_t c = static_cast<std::uint16_t>(i << 8);
      for (int bit = 0; bit < 8; ++bit) c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
      t[i] = c;
    }
    return t;
  }();
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < n; ++i) crc = static_cast<std::uint16_t>((crc << 8) ^ table[((crc >> 8) ^ p[i]) & 0xFF]);
  return crc;
}

void BM_ImageReadFormerly(benchmark::State& state) {
  auto& r = rig();
  for (auto _ : state) {
    { const qorvex::awg::ElfReader elf(r.file); benchmark::DoNotOptimize(elf.getSection(".version_bin").data.data()); }
    std::ifstream in(r.file, std::ios::binary);
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[r.bytes.size()]);
    in.read(reinterpret_cast<char*>(bytes.get()), static_cast<std::streamsize>(r.bytes.size()));
    benchmark::DoNotOptimize(bytewiseCrc(bytes.get(), r.bytes.size()));
  }
  state.counters["MiB/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 64, benchmark::Counter::kIsRate);
}

void BM_ImageRead(benchmark::State& state) {
  auto& r = rig();
  qorvex::ImageBuffer buffer;
  for (auto _ : state) {
    const qorvex::ElfImageFile image(r.file, qorvex::awg::ElfReader::defaultSizeLimit, buffer);
    const qorvex::awg::ElfReader elf(qorvex::awg::ElfReader::Borrowed{}, image.bytes(), r.file);
    benchmark::DoNotOptimize(elf.getSection(".version_bin").data.data());
    benchmark::DoNotOptimize(image.crc());
  }
  state.counters["MiB/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 64, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_SetVectorBaseline)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ModuleUpload)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadBesideSetVector)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageReadFormerly)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageRead)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
