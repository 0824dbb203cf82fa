// The plan as text, one line per node, for diagnosis. Numbers are lower-case
// hexadecimal; contents of alternatives and loop bodies are indented.
#include "qxAWG/qxAWGCompilerLib/prefetch/prefetch.hpp"

#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"

#include <charconv>
#include <iomanip>
#include <iostream>
#include <ostream>
#include <string>
#include <unordered_map>

namespace qorvex::awg {
namespace {

// Signed fields print as their 32-bit two's complement.
std::string hex(std::int64_t value) {
  char buffer[8];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::uint32_t>(value), 16).ptr;
  return std::string(buffer, end);
}

std::string partsText(const Node& node) { return " (" + hex(node.parts) + ")"; }

class PlanPrinter {
public:
  PlanPrinter(const Prefetch& planner, bool explicitPrefetch, std::ostream& out)
      : planner_(planner), explicitPrefetch_(explicitPrefetch), out_(out) {}

  void chain(const Node* node, int indent) {
    for (; node; node = node->next.get()) one(*node, indent);
  }

private:
  std::int32_t reg(const Node& node) const { return explicitPrefetch_ ? node.addressRegister : node.cacheRegister; }

  void one(const Node& n, int indent) {
    out_ << '[' << std::setw(8) << hex(n.config.waveSelect) << ']' << std::string(indent, ' ');
    const std::string name = n.waveform ? n.waveform->name : std::string();
    switch (n.type) {
      case Node::typeLoad:
        if (!n.waveform) {
          out_ << "load asmID " << hex(n.asmID) << '\n';
          break;
        }
        out_ << "load " << name << partsText(n);
        if (n.cacheSlot) out_ << " @ " << hex(n.cacheSlot->position);
        out_ << " with R" << hex(reg(n)) << " asmID " << hex(n.asmID);
        if (!n.plays.empty()) {
          out_ << " pointing to asmID ";
          for (const auto& p : n.plays)
            if (const auto play = p.lock()) out_ << hex(play->asmID) << ' ';
        }
        out_ << '(' << hex(balanceOf(n)) << ',' << hex(n.freeBytes) << ")\n";
        break;
      case Node::typePlay:
      case Node::typeTable: {
        const bool table = n.type == Node::typeTable;
        if (!n.waveform) {
          out_ << (table ? "table\n" : "play\n");
          break;
        }
        out_ << (table ? "table " : "play ") << name << partsText(n);
        if (n.cacheSlot) out_ << " @ " << hex(n.cacheSlot->position);
        if (const auto load = n.lockedLoad()) {
          if (load->cacheSlot) out_ << " @ " << hex(load->cacheSlot->position);
          out_ << " (load-asmID " << hex(load->asmID) << ')';
        }
        out_ << " with R" << hex(table ? n.cacheRegister : reg(n)) << " asmID " << hex(n.asmID) << " rate "
             << hex(n.config.rate) << " globalRate " << hex(n.globalRate) << " precompFlags "
             << hex(n.config.precompFlags) << '\n';
        break;
      }
      case Node::typeBranch:
        for (std::size_t i = 0; i < n.alternatives.size(); ++i) {
          if (!n.alternatives[i]) continue;
          if (i > 0) out_ << std::string(10 + indent, ' ');
          out_ << "branch\n";
          chain(n.alternatives[i].get(), indent + 2);
        }
        break;
      case Node::typeLoop:
        if (n.body) {
          out_ << "loop\n";
          chain(n.body.get(), indent + 2);
        }
        break;
      case Node::typeSetvar:
        out_ << "setvar " << " R" << hex(n.offsetRegister) << " asmID " << hex(n.asmID) << '\n';
        break;
      case Node::typeRate:
        out_ << "rate " << hex(n.globalRate) << '\n';
        break;
      case Node::typeLock:
        out_ << "lock " << name << '\n';
        break;
      case Node::typeUnlock:
        out_ << "unlock " << name << '\n';
        break;
      case Node::typeSyncVornik:
        out_ << "sync_vornik\n";
        break;
      case Node::typeWtrig:
        out_ << "wtrig " << hex(n.triggerValue) << '\n';
        break;
      case Node::typeDummyPlay:
        out_ << "dummyPlay asmID " << hex(n.asmID) << '\n';
        break;
      case Node::typeSetPrecomp:
        out_ << "setPrecomp " << hex(n.config.precompFlags) << '\n';
        break;
      case Node::typeSyncMosket:
        out_ << "sync_mosket asmID " << hex(n.asmID) << '\n';
        break;
      case Node::typePlainLoad:
        if (n.waveform) {
          out_ << "plainload " << name << partsText(n) << " with R" << hex(reg(n)) << " asmID " << hex(n.asmID) << '\n';
        } else {
          out_ << "plainload asmID " << hex(n.asmID) << '\n';
        }
        break;
      case Node::typeAwgReady:
        out_ << "awg_ready asmID " << hex(n.asmID) << '\n';
        break;
      default:
        break;
    }
  }

  // The balance of every load of a long chain would cost a walk each; one
  // walk from the end fills them all.
  std::uint32_t balanceOf(const Node& load) {
    if (balances_.empty() && planner_.root()) fillBalances(planner_.root().get());
    if (!balances_.count(&load)) fillBalances(&load);  // a subtree the root does not reach
    return balances_.at(&load);
  }

  void fillBalances(const Node* top) {
    // Post-order without recursion: a node's balance is its own share plus
    // those of its successor, body and alternatives.
    std::vector<std::pair<const Node*, bool>> stack{{top, false}};
    while (!stack.empty()) {
      auto [node, expanded] = stack.back();
      stack.pop_back();
      if (!expanded) {
        stack.push_back({node, true});
        for (const Node* child : children(*node))
          if (!balances_.count(child)) stack.push_back({child, false});
        continue;
      }
      std::uint32_t total = Prefetch::ownBalance(*node);
      for (const Node* child : children(*node)) total += balances_[child];
      balances_[node] = total;
    }
  }

  static std::vector<const Node*> children(const Node& n) {
    std::vector<const Node*> out;
    if (n.next) out.push_back(n.next.get());
    if (n.body) out.push_back(n.body.get());
    for (const auto& a : n.alternatives)
      if (a) out.push_back(a.get());
    return out;
  }

  const Prefetch& planner_;
  bool explicitPrefetch_;
  std::ostream& out_;
  std::unordered_map<const Node*, std::uint32_t> balances_;
};

}  // namespace

void Prefetch::dump(const NodePtr& node, int indent) const { dump(node, indent, std::cout); }

void Prefetch::dump(const NodePtr& node, int indent, std::ostream& out) const {
  const auto start = node ? node : root_;
  if (!start) return;
  PlanPrinter printer(*this, settings_.explicitPrefetch, out);
  printer.chain(start.get(), indent);
}

}  // namespace qorvex::awg
