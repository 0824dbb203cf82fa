#include "simserver/awg_upload.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "simserver/device_catalog.hpp"

namespace qorvex::simserver {

namespace {

constexpr unsigned RO = readable;
constexpr unsigned RW = readable | writable;

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The core prefix of one of its nodes: the path up to "elf/..." or the last level.
std::string corePrefix(const std::string& path) {
  const auto elf = path.rfind("/elf/");
  if (elf != std::string::npos) return path.substr(0, elf + 1);
  return path.substr(0, path.rfind('/') + 1);
}

void setInteger(NodeTree& tree, const std::string& path, std::int64_t value) {
  if (Node* n = tree.find(path)) n->value.integer = value;
}

void setNumber(NodeTree& tree, const std::string& path, double value) {
  if (Node* n = tree.find(path)) n->value.number = value;
}

}  // namespace

void applyAwgFaultName(AwgUploadFaults& faults, const std::string& name) {
  if (name == "valid") {
    faults = AwgUploadFaults{};
  } else if (name.rfind("stuck:", 0) == 0) {
    faults.stuckProgress = std::stod(name.substr(6));
  } else if (name == "nan") {
    faults.nanProgress = true;
  } else if (name == "wander") {
    faults.wanderProgress = true;
  } else if (name == "refuse") {
    faults.refuseWrite = true;
  } else if (name == "close") {
    faults.closeOnWrite = true;
  } else {
    throw std::invalid_argument("unknown AWG fault: " + name);
  }
}

std::vector<std::string> awgCorePrefixes(const DeviceSpec& d) {
  std::vector<std::string> out;
  auto numbered = [&](const std::string& head, int count, const std::string& tail) {
    for (int i = 0; i < count; ++i) out.push_back(head + std::to_string(i) + "/" + tail);
  };
  if (d.family == "Varn") numbered("awgs/", 1, "");
  else if (d.typeName == "Corvan8") numbered("awgs/", 4, "");
  else if (d.typeName == "Corvan4") numbered("awgs/", 2, "");
  else if (d.typeName == "BriskQC") {
    numbered("qachannels/", 2, "generator/");
    numbered("sgchannels/", 6, "awg/");
  }
  return out;
}

bool AwgUploads::isElfDataPath(const std::string& path) { return endsWith(NodeTree::normalize(path), "/elf/data"); }

void AwgUploads::addNodes(NodeTree& tree, const DeviceSpec& d, const std::string& root) const {
  const auto cores = awgCorePrefixes(d);
  if (cores.empty()) return;
  auto add = [&](const std::string& path, NodeKind kind, unsigned access, SetHook hook, const char* description,
                 std::int64_t integer = 0, double number = 0) {
    NodeSpec spec;
    spec.path = root + path;
    spec.kind = kind;
    spec.access = access;
    spec.hook = hook;
    spec.description = description;
    if (kind == NodeKind::vector) spec.elementType = VectorElementType::uint32;
    NodeValue v;
    v.integer = integer;
    v.number = number;
    v.elementType = VectorElementType::uint32;
    tree.add(std::move(spec), std::move(v));
  };
  for (const auto& core : cores) {
    add(core + "elf/data", NodeKind::vector, writable, SetHook::awgElfData, "Sequencer program image (uint32 words).");
    add(core + "elf/progress", NodeKind::doubleValue, RO, SetHook::awgElfProgress, "Load progress of the image in percent.");
    add(core + "elf/status", NodeKind::integerValue, RO, SetHook::none, "0 loaded, 1 failed, 2 busy.");
    add(core + "ready", NodeKind::integerValue, RO, SetHook::none, "The core holds a loaded program.");
    add(core + "enable", NodeKind::integerValue, RW, SetHook::none, "The sequencer runs.");
    if (Node* n = tree.find(root + core + "enable")) n->spec.minimum = 0, n->spec.maximum = 1;
  }
  add("system/fpgarevision", NodeKind::integerValue, RO, SetHook::none, "Bitstream revision.", options_.fpgaRevision);
  if (d.family == "Corvan") {
    add("system/slaverevision", NodeKind::integerValue, RO, SetHook::none, "Bitstream revision of the generator.",
        options_.slaveRevision);
    add("system/awg/channelgrouping", NodeKind::integerValue, RW, SetHook::none,
        "Cores per sequencer as a power of two; -1 in a synchronised group.");
    add("raw/system/awg/fifoplay", NodeKind::integerValue, RW, SetHook::none, "FIFO play of the generator.");
  }
}

std::optional<std::string> AwgUploads::write(Node& dataNode, NodeTree& tree, std::vector<std::uint8_t> image) {
  if (options_.faults.refuseWrite) return std::string("ELF upload refused by the device.");
  dataNode.value.vector = std::move(image);
  dataNode.value.elementType = VectorElementType::uint32;
  const std::string core = corePrefix(dataNode.spec.path);
  setInteger(tree, core + "elf/status", 2);
  setInteger(tree, core + "ready", 0);
  setNumber(tree, core + "elf/progress", 0);
  readsDone_[core] = 0;
  const bool held = options_.faults.stuckProgress || options_.faults.nanProgress || options_.faults.wanderProgress;
  if (options_.progressReads <= 0 && !held) finish(core, tree);
  return std::nullopt;
}

void AwgUploads::refreshProgress(Node& progress, NodeTree& tree) {
  const std::string core = corePrefix(progress.spec.path);
  if (options_.faults.nanProgress) {
    progress.value.number = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  if (options_.faults.wanderProgress) {
    progress.value.number = progress.value.number == 40 ? 60 : 40;
    return;
  }
  if (options_.faults.stuckProgress) {
    progress.value.number = *options_.faults.stuckProgress;
    return;
  }
  auto it = readsDone_.find(core);
  if (it == readsDone_.end()) return;
  const int reads = ++it->second;
  if (reads >= options_.progressReads) {
    finish(core, tree);
    return;
  }
  progress.value.number = 100.0 * reads / options_.progressReads;
}

void AwgUploads::finish(const std::string& core, NodeTree& tree) {
  readsDone_.erase(core);
  setNumber(tree, core + "elf/progress", 100);
  setInteger(tree, core + "elf/status", 0);
  setInteger(tree, core + "ready", 1);
}

}  // namespace qorvex::simserver
