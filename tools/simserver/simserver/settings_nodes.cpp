#include "simserver/settings_nodes.hpp"

#include <cstring>

namespace qorvex::simserver {

namespace {

constexpr unsigned RW = readable | writable | setting;

bool hasOption(const DeviceSpec& device, const std::string& option) {
  return ("\n" + device.options + "\n").find("\n" + option + "\n") != std::string::npos;
}

void addInteger(NodeTree& tree, const std::string& path, double maximum, const char* description) {
  if (tree.find(path)) return;
  NodeSpec spec;
  spec.path = path;
  spec.kind = NodeKind::integerValue;
  spec.access = RW;
  spec.minimum = 0;
  spec.maximum = maximum;
  spec.description = description;
  tree.add(std::move(spec));
}

template <class T>
std::vector<std::uint8_t> bytesOf(std::initializer_list<T> values) {
  std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}

}  // namespace

void addSettingsNodes(NodeTree& tree, const DeviceSpec& d) {
  const std::string root = "/" + d.id + "/";
  addInteger(tree, root + "sigouts/0/autorange", 1, "Adjust the output range automatically.");
  for (int i = 0; i < 2; ++i) {
    const std::string ref = root + "extrefs/" + std::to_string(i) + "/";
    addInteger(tree, ref + "demodselect", d.demodulators - 1, "Demodulator that tracks the external reference.");
    addInteger(tree, ref + "enable", 1, "External reference tracking.");
  }
  for (int i = 0; i < 2; ++i) {
    const std::string pll = root + "plls/" + std::to_string(i) + "/";
    addInteger(tree, pll + "enable", 1, "Phase-locked loop running.");
    addInteger(tree, pll + "autocoeff", 1, "Loop coefficients set automatically.");
    addInteger(tree, pll + "autobw", 1, "Loop bandwidth set automatically.");
  }
  if (hasOption(d, "PID")) {
    for (int i = 0; i < 4; ++i) addInteger(tree, root + "pids/" + std::to_string(i) + "/enable", 1, "PID running.");
  }
  if (hasOption(d, "BOX")) addInteger(tree, root + "inputpwas/0/inputinterlock", 1, "Input interlock.");

  struct VectorSetting {
    const char* name;
    VectorElementType type;
    std::vector<std::uint8_t> initial;
  };
  const VectorSetting vectors[] = {
      {"uint8", VectorElementType::uint8, {1, 2, 3}},
      {"uint16", VectorElementType::uint16, bytesOf<std::uint16_t>({10, 20})},
      {"uint32", VectorElementType::uint32, bytesOf<std::uint32_t>({100, 200})},
      {"uint64", VectorElementType::uint64, bytesOf<std::uint64_t>({1000, 2000})},
      {"float", VectorElementType::float32, bytesOf<float>({0.5f, 1.5f})},
      {"double", VectorElementType::float64, bytesOf<double>({0.25, 2.5})},
      {"asciiz", VectorElementType::asciiz, {'s', 'i', 'm', 0}},
      {"complexfloat", VectorElementType::complexFloat, bytesOf<float>({1, 2})},
      {"complexdouble", VectorElementType::complexDouble, bytesOf<double>({3, 4})},
  };
  for (const auto& v : vectors) {
    const std::string path = root + "simvectors/" + v.name;
    if (tree.find(path)) continue;
    NodeSpec spec;
    spec.path = path;
    spec.kind = NodeKind::vector;
    spec.access = RW;
    spec.elementType = v.type;
    spec.description = "Vector setting of one element type.";
    NodeValue value;
    value.elementType = v.type;
    value.vector = v.initial;
    tree.add(std::move(spec), std::move(value));
  }
}

}  // namespace qorvex::simserver
