#include "simserver/sync_cabling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qorvex::simserver {

namespace {

constexpr unsigned RW = readable | writable;
constexpr unsigned RO = readable;

void addNode(NodeTree& tree, const std::string& path, NodeKind kind, unsigned access, NodeValue value = {}) {
  if (tree.find(path)) return;
  NodeSpec spec;
  spec.path = path;
  spec.kind = kind;
  spec.access = access;
  spec.hook = SetHook::mdsSync;
  spec.description = "Multi-device synchronisation.";
  tree.add(std::move(spec), std::move(value));
}

std::int64_t intAt(NodeTree& tree, const std::string& path) {
  const Node* n = tree.find(path);
  return n ? n->value.integer : 0;
}

}  // namespace

SyncCabling::SyncCabling(const SyncOptions& options, const std::vector<DeviceSpec>& devices) : options_(options) {
  std::size_t index = 0;
  for (const auto& d : devices) {
    if (d.family != "Tolm" && d.family != "Pell" && d.family != "Varn" && d.family != "Corvan") continue;
    Device device;
    device.spec = d;
    device.listIndex = index;
    device.offset = static_cast<std::int64_t>(std::llround(options_.clockSpread * static_cast<double>(index) *
                                                           static_cast<double>(d.clockbase)));
    devices_[d.id] = device;
    ++index;
  }
  ring_ = options_.ring;
  if (ring_.empty()) {
    for (const auto& d : devices) {
      if (devices_.count(d.id)) ring_.push_back(d.id);
    }
  }
}

void SyncCabling::addNodes(NodeTree& tree) const {
  for (const auto& [id, d] : devices_) {
    const std::string root = "/" + id + "/";
    const std::string& f = d.spec.family;
    auto integer = [&](const std::string& sub, unsigned access = RW) { addNode(tree, root + sub, NodeKind::integerValue, access); };
    if (f != "Corvan") integer("system/extclk");
    if (f == "Tolm") {
      integer("system/syncenable");
      addNode(tree, root + "system/synctime", NodeKind::doubleValue, RW);
      integer("system/syncreset");
    }
    if (f == "Pell") {
      for (const char* leaf : {"enable", "source", "drive", "epsilonlow", "epsilonhigh", "timestamp", "dspreset",
                               "oscresetmask", "oscreset"}) {
        integer(std::string("raw/mds/") + leaf);
      }
      integer("raw/mds/syncvalid", RO);
      integer("raw/mds/armed", RO);
      NodeValue revision;
      revision.text = "1.4";
      addNode(tree, root + "system/boardrevisions/0", NodeKind::string, RW, revision);
    }
    if (f == "Varn" || f == "Corvan") {
      for (const char* leaf : {"start", "ready", "index", "trigdelay"}) integer(std::string("raw/mds/") + leaf);
      integer("raw/mds/measure", RO);
    }
    if (f == "Varn") integer("raw/mds/timestamp");
    if (f == "Corvan") {
      integer("raw/mds/trigger");
      integer("raw/system/mds/timestamp");
      integer("raw/system/mds/mode");
      integer("system/clocks/referenceclock/source");
      integer("system/clocks/referenceclock/status", RO);
    }
  }
}

SyncCabling::Device* SyncCabling::deviceOf(const std::string& path, std::string& rest) {
  const auto slash = path.find('/', 1);
  if (slash == std::string::npos) return nullptr;
  auto it = devices_.find(path.substr(1, slash - 1));
  if (it == devices_.end()) return nullptr;
  rest = path.substr(slash + 1);
  return &it->second;
}

std::int64_t SyncCabling::deviceTime(const std::string& id, std::uint64_t ticks) {
  auto it = devices_.find(id);
  if (it == devices_.end()) return static_cast<std::int64_t>(ticks);
  Device& d = it->second;
  auto now = static_cast<std::int64_t>(ticks);
  std::int64_t time = now + d.offset;
  auto drift = options_.faults.drift.find(id);
  if (drift != options_.faults.drift.end()) {
    if (d.driftFrom < 0) d.driftFrom = now;
    time += static_cast<std::int64_t>(drift->second * static_cast<double>(now - d.driftFrom));
  }
  return time;
}

std::vector<const SyncCabling::Device*> SyncCabling::downstream(const Device& d) const {
  std::vector<const Device*> out;
  auto at = std::find(ring_.begin(), ring_.end(), d.spec.id);
  if (at == ring_.end()) return out;
  const std::size_t n = ring_.size();
  const std::size_t k = static_cast<std::size_t>(at - ring_.begin());
  if (options_.faults.openRing && k + 1 == n) return out;
  const std::size_t reach = options_.faults.twoReceivers ? 2 : 1;
  for (std::size_t step = 1; step <= reach && step < n; ++step) out.push_back(&devices_.at(ring_[(k + step) % n]));
  return out;
}

void SyncCabling::loadTimestamp(Device& d, std::int64_t value, std::uint64_t ticks) {
  d.offset = value - static_cast<std::int64_t>(ticks);
  d.driftFrom = -1;
}

void SyncCabling::onSet(Node& node, NodeTree& tree, const std::function<std::uint64_t(const std::string&)>& ticksOf) {
  std::string rest;
  Device* d = deviceOf(node.spec.path, rest);
  if (!d) return;
  const std::int64_t value = node.value.integer;
  const std::uint64_t ticks = ticksOf(node.spec.path);
  const std::string& family = d->spec.family;
  if (rest == "system/extclk" || rest == "system/clocks/referenceclock/source") {
    d->external = value == 1;
  } else if (rest == "raw/mds/timestamp" || rest == "raw/system/mds/timestamp") {
    d->loadValue = value;
  } else if (rest == "raw/mds/trigger") {
    d->driving = value == 1;
  } else if (rest == "raw/mds/enable" && value == 0) {
    d->armed = false;
  } else if (rest == "raw/mds/dspreset" && value == 1) {
    loadTimestamp(*d, d->loadValue, ticks);
    d->armed = true;
  } else if (rest == "system/syncreset" && value == 1) {
    const double t = tree.find(node.spec.path.substr(0, node.spec.path.rfind('/')) + "/synctime")->value.number;
    for (auto& [id, other] : devices_) {
      const std::string root = "/" + id + "/system/";
      const bool follows = &other == d || (intAt(tree, root + "syncenable") == 1 && intAt(tree, root + "extclk") == 1);
      if (other.spec.family != "Tolm" || !follows) continue;
      loadTimestamp(other, static_cast<std::int64_t>(t * static_cast<double>(other.spec.clockbase)), ticksOf("/" + id));
    }
  } else if (rest == "raw/mds/start") {
    d->startWrittenAt = ticks;
    if (value == 13 || value == 14) d->pulseSeen = false;
    if (value == 15) {
      // The oscillator pulse reaches every device prepared for it.
      for (auto& [id, other] : devices_) {
        const std::int64_t code = intAt(tree, "/" + id + "/raw/mds/start");
        if (other.spec.family == family && (&other == d || code == 14)) other.pulseSeen = true;
      }
    }
    if (value == 7) {
      // The timestamp pulse: every device of the family loads its value.
      for (auto& [id, other] : devices_) {
        if (other.spec.family == family) loadTimestamp(other, other.loadValue, ticksOf("/" + id));
      }
    }
  }
}

void SyncCabling::refresh(Node& node, NodeTree& tree, const std::function<std::uint64_t(const std::string&)>& ticksOf) {
  std::string rest;
  Device* d = deviceOf(node.spec.path, rest);
  if (!d) return;
  const SyncFaults& faults = options_.faults;
  const std::string& id = d->spec.id;
  const bool neverLocks = faults.neverLocks.count(id) != 0;
  const bool lost = faults.referenceLost.count(id) != 0;
  const std::string root = "/" + id + "/";
  auto& v = node.value.integer;
  if (rest == "system/extclk") {
    v = d->external && !neverLocks && !lost ? 1 : 0;
  } else if (rest == "system/clocks/referenceclock/source") {
    v = d->external && !lost ? 1 : 0;
  } else if (rest == "system/clocks/referenceclock/status") {
    v = (d->external && neverLocks) || faults.referenceBusy.count(id) ? 1 : 0;
  } else if (rest == "raw/mds/ready") {
    const auto delay = static_cast<std::uint64_t>(options_.readyDelaySeconds * static_cast<double>(d->spec.clockbase));
    const bool ready = faults.neverReady.count(id) == 0 && ticksOf(node.spec.path) >= d->startWrittenAt + delay;
    v = (ready ? 4 : 0) | (faults.errorBit.count(id) ? 8 : 0);
  } else if (rest == "raw/mds/trigger") {
    bool activity = false;
    for (const auto& [otherId, other] : devices_) {
      if (!other.driving) continue;
      for (const Device* target : downstream(other)) activity = activity || target == d;
    }
    v = (activity ? 1 : 0) | (d->pulseSeen ? 2 : 0);
  } else if (rest == "raw/mds/measure") {
    auto delay = options_.linkDelays.find(id);
    v = delay != options_.linkDelays.end() ? delay->second : 100 * static_cast<std::int64_t>(d->listIndex + 1);
  } else if (rest == "raw/mds/syncvalid") {
    bool driven = false;
    for (const auto& [otherId, other] : devices_) {
      driven = driven || (other.spec.family == "Pell" && intAt(tree, "/" + otherId + "/raw/mds/drive") == 1);
    }
    v = driven && !neverLocks && intAt(tree, root + "raw/mds/enable") == 1 && intAt(tree, root + "raw/mds/source") == 1;
  } else if (rest == "raw/mds/armed") {
    v = d->armed && faults.armedDropped.count(id) == 0 ? 1 : 0;
  } else if (rest == "raw/mds/timestamp" && d->spec.family == "Pell") {
    v = deviceTime(id, ticksOf(node.spec.path));
  }
}

void SyncCabling::advance(std::uint64_t nowNs, NodeTree& tree,
                          const std::function<std::uint64_t(const std::string&)>& ticksOf, const Changed& changed) {
  if (nowNs < nextPulseNs_) return;
  nextPulseNs_ = (nowNs / 1000000000ull + 1) * 1000000000ull;
  for (auto& [id, d] : devices_) {
    const std::string root = "/" + id + "/raw/mds/";
    if (d.spec.family != "Pell" || intAt(tree, root + "drive") != 1 || intAt(tree, root + "enable") != 1) continue;
    Node* timestamp = tree.find(root + "timestamp");
    timestamp->value.integer = deviceTime(id, ticksOf(timestamp->spec.path));
    changed(*timestamp);
  }
}

}  // namespace qorvex::simserver
