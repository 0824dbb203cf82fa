// The CSV writer's part of bench/csv_save_bench.py: writes a demodulator
// result of SAMPLES samples and prints the seconds taken and the bytes written.
//     csv_save_writer DIR SAMPLES SEPARATOR LOCALE
#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "qxInterface/qxCore/save/csv/csv_interface.hpp"

#include <chrono>
#include <cmath>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  using namespace qorvex;
  if (argc != 5) {
    std::cerr << "usage: csv_save_writer DIR SAMPLES SEPARATOR LOCALE\n";
    return 2;
  }
  const std::size_t samples = std::stoull(argv[2]);
  auto node = std::make_shared<qxData<CoreDemodSample>>(true);
  node->growBy(1);
  auto& data = node->lastDataChunk().data;
  data.reserve(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i);
    data.push_back(CoreDemodSample{1000000 + 64 * i, 1e-3 * std::sin(t * 1e-3), 1e-3 * std::cos(t * 1e-3),
                                   1e6 + t * 1e-3, std::fmod(t, 3.14159), static_cast<std::uint32_t>(i & 0xff), 0,
                                   0.1 * std::sin(t), 0.2});
  }
  CoreNodeTree tree{{"/dev1/demods/0/sample", node}};
  try {
    const auto start = std::chrono::steady_clock::now();
    CSVInterface csv(argv[1], "bench", 0, 0, argv[3], false);
    csv.write(tree, argv[4]);
    const auto bytes = csv.savedBytes();  // finish() starts the counts again
    csv.finish();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::cout << seconds.count() << " " << bytes << "\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
