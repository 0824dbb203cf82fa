#pragma once
// Hand-built plans for the planner tests: waveforms, nodes linked in
// program order, and a planner for one device type.
#include "qxAWG/qxAWGCompilerLib/backend/asm_commands.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/prefetch.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"

#include <memory>
#include <string>
#include <vector>

namespace qorvex::awg::test {

using NodePtr = std::shared_ptr<Node>;
using WaveformPtr = std::shared_ptr<Waveform>;

class PlanFixture {
public:
  explicit PlanFixture(std::uint32_t deviceType, PrefetchSettings settings = {})
      : constants(getDeviceConstants(deviceType)), asmCommands(std::make_shared<AsmCommands>(deviceType)) {
    resetCompileCounters();
    resetAsmIdCounter();
    settings.deviceType = deviceType;
    this->settings = settings;
  }

  std::unique_ptr<Prefetch> planner() {
    return std::make_unique<Prefetch>(settings, constants, asmCommands, nullptr,
                                      [this](const std::string& text) { warnings.push_back(text); });
  }

  WaveformPtr wave(const std::string& name, std::uint64_t length, std::uint16_t channels = 1) {
    auto w = std::make_shared<Waveform>(constants, name, Waveform::kindComputed);
    w->signal.channels = channels;
    w->signal.length = length;
    w->signal.samples.assign(length * channels, 0.5);
    w->signal.markers.assign(length * channels, 1);
    w->used = true;
    return w;
  }

  // A play entry of the builders (its node carries the waveform and config).
  NodePtr play(const WaveformPtr& w, std::uint32_t sampleCount = 0, std::int32_t offsetRegister = -1) {
    auto entry = asmCommands->play(w, false, 0, false, -1, 0, false, offsetRegister, sampleCount, -1, 0);
    list.push_back(entry);
    return entry.node;
  }

  // A marker node with its own (empty) entry in the list.
  NodePtr node(std::int32_t type) {
    auto entry = makeAsmEntry(Assembler{}, 0);
    entry.node = makeNode(type, entry.asmId);
    list.push_back(entry);
    return entry.node;
  }

  // Links the nodes through next (and prev) and returns the first.
  static NodePtr chain(std::initializer_list<NodePtr> nodes) {
    NodePtr first, last;
    for (const auto& n : nodes) {
      if (last) {
        last->next = n;
        n->prev = last;
      } else {
        first = n;
      }
      last = n;
    }
    return first;
  }

  // The planner's root at a start entry put first in the list.
  void root(Prefetch& p, const NodePtr& first) {
    auto start = makeAsmEntry(Assembler{}, 0);
    p.buildRoot(first, start);
    list.insert(list.begin(), start);
  }

  // The chain from node as a list of types.
  static std::vector<std::int32_t> types(NodePtr n) {
    std::vector<std::int32_t> out;
    for (; n; n = n->next) out.push_back(n->type);
    return out;
  }

  PrefetchSettings settings;
  DeviceConstants constants;
  std::shared_ptr<AsmCommands> asmCommands;
  AsmList list;
  std::vector<std::string> warnings;
};

}  // namespace qorvex::awg::test
