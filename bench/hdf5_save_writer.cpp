// The HDF5 writer's part of bench/hdf5_save_bench.py: builds one result in
// memory, then for every directory read from standard input writes it there
// and prints the seconds taken (close included). The process stays up between
// rounds, as the baseline's interpreter does, so that both sides write from
// memory already in use.
//     hdf5_save_writer demod|raw|sweeper  < directories
#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_interface.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_library.hpp"

#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <string>

namespace {

using namespace qorvex;

constexpr std::size_t kSamples = 100000;

std::shared_ptr<qxData<CoreDemodSample>> demodNode(bool module, std::size_t chunks) {
  auto node = std::make_shared<qxData<CoreDemodSample>>(true);
  node->setModuleNode(module);
  for (std::size_t k = 0; k < chunks; ++k) {
    node->growBy(1);
    auto& chunk = node->lastDataChunk();
    chunk.header->createdtimestamp = 1000 + k;
    chunk.data.reserve(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) {
      const double t = static_cast<double>(k * kSamples + i);
      chunk.data.push_back(CoreDemodSample{1000000 + 64 * (k * kSamples + i), 1e-3 * std::sin(t * 1e-3),
                                           1e-3 * std::cos(t * 1e-3), 1e6 + t * 1e-3, std::fmod(t, 3.14159),
                                           static_cast<std::uint32_t>(i & 0xff), 0, 0.1 * std::sin(t), 0.2});
    }
  }
  return node;
}

std::shared_ptr<qxData<CoreSweeperWave>> sweeperNode() {
  auto node = std::make_shared<qxData<CoreSweeperWave>>(true);
  node->setModuleNode(true);
  for (std::size_t k = 0; k < 100; ++k) {
    node->growBy(1);
    auto wave = CoreSweeperWave::defaultConstruct();
    wave.samplecount = 10000;
    for (int s = 0; s < 12; ++s) {
      auto& column = wave.doubleColumns()["signal" + std::to_string(s)];
      column.resize(10000);
      for (std::size_t i = 0; i < column.size(); ++i) column[i] = static_cast<double>(s * 10000 + i) + 0.5 * k;
    }
    node->lastDataChunk().data.push_back(std::move(wave));
    node->lastDataChunk().header->createdtimestamp = 1000 + k;
  }
  return node;
}

double timed(const std::function<void()>& write) {
  const auto start = std::chrono::steady_clock::now();
  write();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: hdf5_save_writer demod|raw|sweeper < directories\n";
    return 2;
  }
  const std::string scenario = argv[1];
  try {
    std::function<void(const std::string&)> save;
    if (scenario == "demod") {
      auto tree = std::make_shared<CoreNodeTree>();
      for (int d = 0; d < 4; ++d) (*tree)["/dev1/demods/" + std::to_string(d) + "/sample"] = demodNode(true, 10);
      save = [tree](const std::string& dir) { HDF5Interface(dir, "bench", 0, "bench", "DEV", 0, false, 0).save(*tree); };
    } else if (scenario == "raw") {
      // Chunk after chunk appended to the same datasets, as one file's raw stream.
      auto node = demodNode(false, 100);
      save = [node](const std::string& dir) {
        auto creator = std::make_shared<HDF5FileCreator>(dir, "bench", 0, "bench", 0, "bench", "DEV");
        creator->ensureFolder();
        detail::Hdf5ErrorPrintingOff quiet;
        creator->openFile(creator->currentFilePath());
        creator->numberedGroups = false;
        auto indices = std::make_shared<ChunkIndexTable>();
        for (std::uint64_t k = 0; k < 100; ++k) (*indices)["/dev1/demods/0/sample"].push_back(k);
        for (std::uint64_t k = 0; k < 100; ++k) {
          HDF5CoreNodeVisitor visitor("/dev1/demods/0/sample", creator);
          visitor.chunkIndices = indices;
          visitor.chunkIndex = k;
          node->accept(visitor);
        }
        creator->closeFile();
      };
    } else if (scenario == "sweeper") {
      auto tree = std::make_shared<CoreNodeTree>(CoreNodeTree{{"/dev1/demods/0/sample", sweeperNode()}});
      save = [tree](const std::string& dir) { HDF5Interface(dir, "bench", 0, "bench", "DEV", 0, false, 0).save(*tree); };
    } else {
      std::cerr << "unknown scenario " << scenario << "\n";
      return 2;
    }
    std::cout << "ready" << std::endl;
    for (std::string dir; std::getline(std::cin, dir);) std::cout << timed([&] { save(dir); }) << std::endl;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
