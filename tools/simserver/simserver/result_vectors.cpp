#include "simserver/result_vectors.hpp"

#include "simserver/byte_codec.hpp"
#include "simserver/device_catalog.hpp"
#include "simserver/node_encoding.hpp"
#include "simserver/server_model.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

namespace qorvex::simserver {

namespace {

constexpr const char* kLoggerBranch = "/qachannels/0/readout/result/data/";

std::string deviceOf(const std::string& path) {
  const auto end = path.find('/', 1);
  return path.substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

std::uint64_t publishBytes(ServerModel& model, const std::string& path, VectorElementType type,
                           std::vector<std::uint8_t> bytes) {
  Node* node = model.tree().find(path);
  Instrument* inst = model.instrumentFor(path);
  if (!node || !inst || node->spec.kind != NodeKind::vector) return 0;
  const ResultClock& clock = model.resultClocks[deviceOf(node->spec.path)];
  const std::uint64_t back = clock.startNs + clock.lagNs;
  const std::uint64_t ns = model.timeNs() > back ? model.timeNs() - back : 0;
  // Never 0: a vector without a timestamp holds no valid data.
  const auto ticks = static_cast<std::uint64_t>(static_cast<double>(ns) * 1e-9 * static_cast<double>(inst->spec().clockbase)) + 1;
  node->value.vector = std::move(bytes);
  node->value.elementType = type;
  node->value.timestamp = ticks;
  if (model.onChange) model.onChange(*node);
  return ticks;
}

}  // namespace

void addResultNodes(NodeTree& tree, const DeviceSpec& d, const std::string& root) {
  for (int channel = 0; channel < d.resultChannels; ++channel) {
    NodeSpec spec;
    spec.path = root + (d.family == "Brisk" ? std::string(kLoggerBranch).substr(1) : std::string("qas/0/result/data/")) +
                std::to_string(channel) + "/wave";
    spec.kind = NodeKind::vector;
    spec.access = readable;
    spec.description = "Readout results.";
    NodeValue value;
    value.elementType = VectorElementType::complexDouble;
    tree.add(std::move(spec), std::move(value));
  }
}

bool isResultLoggerPath(const std::string& path) { return path.find(kLoggerBranch) != std::string::npos; }

std::uint64_t publishResult(ServerModel& model, const std::string& path, const std::vector<std::complex<double>>& values) {
  std::vector<std::uint8_t> bytes(values.size() * sizeof(std::complex<double>));
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return publishBytes(model, NodeTree::normalize(path), VectorElementType::complexDouble, std::move(bytes));
}

std::uint64_t publishResult(ServerModel& model, const std::string& path, const std::vector<double>& values) {
  std::vector<std::uint8_t> bytes(values.size() * sizeof(double));
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return publishBytes(model, NodeTree::normalize(path), VectorElementType::float64, std::move(bytes));
}

void publishPeriodicResults(ServerModel& model, std::uint64_t& nextNs, double periodS) {
  if (model.timeNs() < nextNs) return;
  const auto period = static_cast<std::uint64_t>(periodS * 1e9);
  nextNs = model.timeNs() + std::max<std::uint64_t>(period, 1);
  std::vector<std::string> paths;
  for (const auto& [path, node] : model.tree().nodes()) {
    if (node.spec.kind == NodeKind::vector && path.ends_with("/wave") && path.find("/result/data/") != std::string::npos)
      paths.push_back(path);
  }
  for (const auto& path : paths) {
    // A small linear congruential sequence per path and time: reproducible, varied.
    std::uint64_t state = std::hash<std::string>{}(path) ^ model.timeNs();
    auto next = [&] {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      return static_cast<double>(state >> 11) * 0x1p-53 * 2.0 - 1.0;
    };
    std::vector<std::complex<double>> values(8);
    for (auto& v : values) v = {next(), next()};
    publishResult(model, path, values);
  }
}

std::vector<std::vector<std::uint8_t>> encodeResultLoggerFrames(const std::string& path, std::uint64_t timestamp,
                                                               VectorElementType elementType,
                                                               std::span<const std::uint8_t> data,
                                                               std::size_t maxFrameBytes) {
  VectorTransfer t;
  t.type = ValueType::resultLoggerVector;
  t.timestamp = timestamp;
  t.elementType = elementType;
  return encodeVectorTransfer(path, t, data, maxFrameBytes);
}

}  // namespace qorvex::simserver
