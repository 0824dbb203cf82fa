#pragma once
// Plan entries of the play built-ins as one line each: plays and table
// entries with the parameters the instruction builder got, other markers
// by name, instructions as text.
#include "builtin_harness.hpp"

#include <set>
#include <sstream>

namespace qorvex::awg::test {

// Inputs keep their names; waveforms made by a call print as "made".
inline std::string describeWaveform(const std::shared_ptr<Waveform>& w, const std::set<std::string>& inputs) {
  if (!w) return "-";
  const std::string name = inputs.count(w->name) ? w->name : "made";
  return name + "(" + std::to_string(w->signal.channels) + "x" + std::to_string(w->length()) + ")";
}

inline std::string renderPlayEntries(const AsmList& list, const std::set<std::string>& inputs) {
  std::ostringstream out;
  bool first = true;
  for (const auto& e : list) {
    out << (first ? "" : "; ");
    first = false;
    if (!e.node || e.instruction.opcode != opNone) {
      out << render({e});
      continue;
    }
    const Node& n = *e.node;
    const auto config = [&] {
      out << describeWaveform(n.waveform, inputs) << " sel=0x" << std::hex << n.config.waveSelect << std::dec
          << " rate=" << n.config.rate << " off=R" << n.offsetRegister << " len=" << n.sampleCount
          << " now=" << int(n.config.callerFlag) << " aux=" << int(n.config.auxOutput)
          << " second=" << (n.config.channelMask == 2 ? 1 : 0);
    };
    switch (n.type) {
      case Node::typePlay:
        out << "play ";
        config();
        out << " lreg=" << n.lengthRegister;
        break;
      case Node::typeTable:
        out << "table " << n.tableIndex << " ";
        config();
        break;
      case Node::typeSetvar: out << "setvar"; break;
      case Node::typeDummyPlay: out << "dummyplay"; break;
      case Node::typeUnlock: out << "unlock " << describeWaveform(n.waveform, inputs); break;
      case Node::typeSyncVornik: out << "sync"; break;
      default: out << "node " << n.type;
    }
  }
  return out.str();
}

}  // namespace qorvex::awg::test
