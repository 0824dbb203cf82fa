// The writers of bench/csv_save_bench.py: writes a demodulator result of
// SAMPLES samples, either through the library's CSV writer or through a plain
// writer of the same bytes (std::to_chars into one 1 MiB buffer written out
// whole when full), and prints the seconds taken (wall, then the process's
// CPU: on a loaded machine the wall time holds the waits for a core), the
// bytes written and the data files in order.
//     csv_save_writer DIR SAMPLES SEPARATOR LOCALE [library|plain]
// The plain writer knows the "C" locale only.
#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "qxInterface/qxCore/save/csv/csv_file.hpp"
#include "qxInterface/qxCore/save/csv/csv_interface.hpp"

#include <time.h>

#include <algorithm>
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

// The library's files of one chunk: each starts with the column row, and a
// file rolls over after CSVFile::kMaxLines lines (these lines reach its byte
// limit long after). Returns the bytes written and the files in order.
std::pair<std::uint64_t, std::vector<std::string>> writePlain(const std::string& directory,
                                                               const std::vector<CoreDemodSample>& data,
                                                               const std::string& sep) {
  std::vector<char> buffer(1 << 20);
  char* out = buffer.data();
  char* const end = buffer.data() + buffer.size();
  std::uint64_t bytes = 0;
  std::vector<std::string> paths;
  FILE* file = nullptr;
  const auto flush = [&] {
    const auto n = static_cast<std::size_t>(out - buffer.data());
    if (std::fwrite(buffer.data(), 1, n, file) != n) throw std::runtime_error("cannot write " + paths.back());
    bytes += n;
    out = buffer.data();
  };
  const auto close = [&] {
    flush();
    if (std::fclose(file) != 0) throw std::runtime_error("cannot close " + paths.back());
  };
  const auto text = [&](std::string_view s) { out = std::copy(s.begin(), s.end(), out); };
  const auto real = [&](double v, int precision) {
    out = std::to_chars(out, end, v, std::chars_format::general, precision).ptr;
  };
  const auto integer = [&](auto v) { out = std::to_chars(out, end, v).ptr; };
  std::string columnRow;
  for (const char* name : {"chunk", "timestamp", "x", "y", "freq", "phase", "dio", "trigger", "auxin0", "auxin1"}) {
    if (!columnRow.empty()) columnRow += sep;
    columnRow += name;
  }
  columnRow += "\n";
  std::uint64_t lines = qorvex::CSVFile::kMaxLines;
  for (const auto& r : data) {
    if (lines == qorvex::CSVFile::kMaxLines) {
      if (file != nullptr) close();
      char name[32];
      std::snprintf(name, sizeof name, "plain_%05zu.csv", paths.size());
      paths.push_back((std::filesystem::path(directory) / name).string());
      file = std::fopen(paths.back().c_str(), "wb");
      if (file == nullptr) throw std::runtime_error("cannot open " + paths.back());
      text(columnRow);
      lines = 1;
    }
    if (end - out < 512) flush();
    integer(0), text(sep), integer(r.timestamp), text(sep), real(r.x, 6), text(sep), real(r.y, 6), text(sep);
    real(r.frequency, 14), text(sep), real(r.phase, 6), text(sep), integer(r.dio), text(sep);
    integer(r.trigger), text(sep), real(r.auxin0, 6), text(sep), real(r.auxin1, 6), text("\n");
    lines += 1;
  }
  if (file != nullptr) close();
  return {bytes, paths};
}

double cpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Wall and CPU seconds since the start, the bytes and the files.
struct Timer {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double cpu = cpuSeconds();
};

void printResult(const Timer& start, std::uint64_t bytes, const std::vector<std::string>& paths) {
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start.wall;
  std::cout << wall.count() << " " << cpuSeconds() - start.cpu << " " << bytes;
  for (const auto& path : paths) std::cout << " " << path;
  std::cout << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qorvex;
  if (argc != 5 && argc != 6) {
    std::cerr << "usage: csv_save_writer DIR SAMPLES SEPARATOR LOCALE [library|plain|append]\n";
    return 2;
  }
  const std::string mode = argc == 6 ? argv[5] : "library";
  auto data = demodSamples(std::stoull(argv[2]));
  try {
    if (mode == "plain") {
      const Timer start;
      const auto [bytes, paths] = writePlain(argv[1], data, argv[3]);
      printResult(start, bytes, paths);
      return 0;
    }
    auto node = std::make_shared<qxData<CoreDemodSample>>(true);
    node->growBy(1);
    node->lastDataChunk().data = std::move(data);
    CoreNodeTree tree{{"/dev1/demods/0/sample", node}};
    if (mode == "append") {
      // The timed save adds its lines to this earlier one's files, as a stream save does.
      CSVInterface earlier(argv[1], "bench", 0, 0, argv[3], false);
      earlier.write(tree, argv[4]);
      earlier.finish();
    }
    const Timer start;
    CSVInterface csv(argv[1], "bench", 0, 0, argv[3], false);
    csv.write(tree, argv[4]);
    const auto bytes = csv.savedBytes();  // finish() starts the counts again
    csv.finish();
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
      if (entry.path().extension() == ".csv") paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    printResult(start, bytes, paths);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
