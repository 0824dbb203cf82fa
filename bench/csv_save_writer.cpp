// The writers of bench/csv_save_bench.py: writes a demodulator result of
// SAMPLES samples, either through the library's CSV writer or through a plain
// buffered writer of the same bytes (std::to_chars into a reused buffer,
// fwrite), and prints the seconds taken, the bytes written and the data file.
//     csv_save_writer DIR SAMPLES SEPARATOR LOCALE [library|plain]
// The plain writer knows the "C" locale only.
#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "qxInterface/qxCore/save/csv/csv_interface.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

using qorvex::CoreDemodSample;

std::vector<CoreDemodSample> demodSamples(std::size_t samples) {
  std::vector<CoreDemodSample> data;
  data.reserve(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i);
    data.push_back(CoreDemodSample{1000000 + 64 * i, 1e-3 * std::sin(t * 1e-3), 1e-3 * std::cos(t * 1e-3),
                                   1e6 + t * 1e-3, std::fmod(t, 3.14159), static_cast<std::uint32_t>(i & 0xff), 0,
                                   0.1 * std::sin(t), 0.2});
  }
  return data;
}

// The library's file of one chunk: the column row, then chunk 0's lines.
std::uint64_t writePlain(const std::string& path, const std::vector<CoreDemodSample>& data, const std::string& sep) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot open " + path);
  std::vector<char> buffer(1 << 16);
  char* out = buffer.data();
  char* const end = buffer.data() + buffer.size();
  std::uint64_t bytes = 0;
  const auto flush = [&] {
    const auto n = static_cast<std::size_t>(out - buffer.data());
    if (std::fwrite(buffer.data(), 1, n, file) != n) throw std::runtime_error("cannot write " + path);
    bytes += n;
    out = buffer.data();
  };
  const auto text = [&](std::string_view s) {
    for (const char c : s) *out++ = c;
  };
  const auto real = [&](double v, int precision) {
    out = std::to_chars(out, end, v, std::chars_format::general, precision).ptr;
  };
  const auto integer = [&](auto v) { out = std::to_chars(out, end, v).ptr; };
  bool first = true;
  for (const char* name : {"chunk", "timestamp", "x", "y", "freq", "phase", "dio", "trigger", "auxin0", "auxin1"}) {
    if (!first) text(sep);
    text(name);
    first = false;
  }
  text("\n");
  for (const auto& r : data) {
    if (end - out < 512) flush();
    integer(0), text(sep), integer(r.timestamp), text(sep), real(r.x, 6), text(sep), real(r.y, 6), text(sep);
    real(r.frequency, 14), text(sep), real(r.phase, 6), text(sep), integer(r.dio), text(sep);
    integer(r.trigger), text(sep), real(r.auxin0, 6), text(sep), real(r.auxin1, 6), text("\n");
  }
  flush();
  if (std::fclose(file) != 0) throw std::runtime_error("cannot close " + path);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qorvex;
  if (argc != 5 && argc != 6) {
    std::cerr << "usage: csv_save_writer DIR SAMPLES SEPARATOR LOCALE [library|plain]\n";
    return 2;
  }
  const std::string mode = argc == 6 ? argv[5] : "library";
  auto data = demodSamples(std::stoull(argv[2]));
  try {
    if (mode == "plain") {
      const auto path = (std::filesystem::path(argv[1]) / "plain.csv").string();
      const auto start = std::chrono::steady_clock::now();
      const auto bytes = writePlain(path, data, argv[3]);
      const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
      std::cout << seconds.count() << " " << bytes << " " << path << "\n";
      return 0;
    }
    auto node = std::make_shared<qxData<CoreDemodSample>>(true);
    node->growBy(1);
    node->lastDataChunk().data = std::move(data);
    CoreNodeTree tree{{"/dev1/demods/0/sample", node}};
    const auto start = std::chrono::steady_clock::now();
    CSVInterface csv(argv[1], "bench", 0, 0, argv[3], false);
    csv.write(tree, argv[4]);
    const auto bytes = csv.savedBytes();  // finish() starts the counts again
    csv.finish();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::string path;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
      if (entry.path().extension() == ".csv") path = entry.path().string();
    }
    std::cout << seconds.count() << " " << bytes << " " << path << "\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
