#include "simserver/server_model.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "qorvex/result_codes.h"

namespace qorvex::simserver {

std::vector<DeviceSpec> defaultDevices(bool tolm) {
  if (tolm) return {makeDevice("TolmLI", "dev1234")};
  return {makeDevice("VarnLI", "dev2345"), makeDevice("PellLI", "dev3456")};
}

namespace {
ModelOptions withDevices(ModelOptions options) {
  if (options.devices.empty()) options.devices = defaultDevices(options.tolm);
  return options;
}
}  // namespace

ServerModel::ServerModel(ModelOptions options)
    : options_(withDevices(std::move(options))), cabling_(options_.sync, options_.devices), awg_(options_.awg) {
  addServerNodes(tree_, options_.identity, options_.devices);
  for (const auto& d : options_.devices) {
    addDeviceNodes(tree_, d);
    awg_.addNodes(tree_, d, "/" + d.id + "/");
    resultClocks[d.id].lagNs = d.resultClockLagNs;
    instruments_.push_back(std::make_unique<Instrument>(d, tree_, options_.tuning, options_.noise));
  }
  groups_.setLapse(options_.sync.groupLapseSeconds);
  groups_.watchFaults(cabling_.faults());
  groups_.addNodes(tree_);
  cabling_.addNodes(tree_);
  if (options_.clockStartNs != 0) lose(options_.clockStartNs);
}

void ServerModel::connectionClosed(std::uint64_t connection) { groups_.connectionClosed(connection, tree_); }

Instrument* ServerModel::instrumentFor(const std::string& path) {
  // By the path's first level, without building a root text per device: a
  // read of many nodes of many devices would otherwise cost devices x nodes.
  const std::string p = NodeTree::normalize(path);
  if (p.empty() || p.front() != '/') return nullptr;
  const std::string_view level = std::string_view(p).substr(1, p.find('/', 1) == std::string::npos ? std::string::npos : p.find('/', 1) - 1);
  for (auto& i : instruments_) {
    if (i->spec().id == level) return i.get();
  }
  return nullptr;
}

bool ServerModel::hasDevice(const std::string& serial) const {
  std::string id = NodeTree::normalize(serial).substr(std::min<std::size_t>(1, serial.size()));
  return std::any_of(instruments_.begin(), instruments_.end(), [&](const auto& i) { return i->spec().id == id; });
}

namespace {
std::uint64_t toTicks(std::uint64_t ns, double clock) {
  return static_cast<std::uint64_t>(static_cast<long double>(ns) * static_cast<long double>(clock) / 1e9L);
}
}  // namespace

void ServerModel::advance(std::uint64_t nanoseconds, const Instrument::Wanted& wanted, const Instrument::Emit& emit, bool linkLimited) {
  timeNs_ += nanoseconds;
  for (auto& i : instruments_) i->advanceTo(toTicks(timeNs_, static_cast<double>(i->spec().clockbase)), wanted, emit, linkLimited);
  cabling_.advance(timeNs_, tree_, [this](const std::string& p) { return ticksFor(p); }, [this](Node& n) { changed(n); });
  if (options_.resultPeriodS > 0) publishPeriodicResults(*this, nextResultNs_, options_.resultPeriodS);
}

void ServerModel::lose(std::uint64_t nanoseconds) {
  timeNs_ += nanoseconds;
  for (auto& i : instruments_) i->loseUntil(toTicks(timeNs_, static_cast<double>(i->spec().clockbase)));
}

std::uint64_t ServerModel::ticksFor(const std::string& path) {
  if (Instrument* i = instrumentFor(path)) return i->now();
  return toTicks(timeNs_, options_.identity.clockbase);
}

void ServerModel::refresh(Node& node) {
  auto endsWith = [&](const std::string& tail) {
    return node.spec.path.size() > tail.size() &&
           node.spec.path.compare(node.spec.path.size() - tail.size(), tail.size(), tail) == 0;
  };
  // Both read the device clock: every set before the read has taken effect by then.
  if (endsWith("/status/time") || endsWith("/raw/stats/sync")) {
    node.value.integer = static_cast<std::int64_t>(ticksFor(node.spec.path));
    node.value.timestamp = ticksFor(node.spec.path);
    if (endsWith("/status/time")) {
      const std::string id = node.spec.path.substr(1, node.spec.path.find('/', 1) - 1);
      if (cabling_.isSyncDevice(id)) node.value.integer = cabling_.deviceTime(id, ticksFor(node.spec.path));
    }
  }
  if (node.spec.hook == SetHook::mdsGroup) groups_.refresh(node, tree_, timeNs_);
  if (node.spec.hook == SetHook::awgElfProgress) awg_.refreshProgress(node, tree_);
  if (node.spec.hook == SetHook::mdsSync) cabling_.refresh(node, tree_, [this](const std::string& p) { return ticksFor(p); });
}

void ServerModel::changed(Node& node) {
  node.value.timestamp = ticksFor(node.spec.path);
  if (onChange) onChange(node);
}

void ServerModel::startAwgProgram(const std::string& enablePath, bool enabled) {
  Instrument* inst = instrumentFor(enablePath);
  if (!inst) return;
  const std::string unit = enablePath.substr(0, enablePath.rfind('/') + 1);
  const Node* mode = tree_.find(unit + "mode");
  const Node* count = tree_.find(unit + "count");
  const bool program = enabled && mode && count && mode->value.integer == 0;
  inst->startAwgProgram(ticksFor(enablePath), program ? static_cast<std::uint64_t>(std::max<std::int64_t>(count->value.integer, 0)) : 0);
}

void ServerModel::applyAwgSweepValue(const std::string& valuePath, double value) {
  const std::string unit = valuePath.substr(0, valuePath.rfind('/') + 1);
  const Node* enable = tree_.find(unit + "enable");
  const Node* mode = tree_.find(unit + "mode");
  const Node* target = tree_.find(unit + "node");
  if (!enable || !mode || !target || enable->value.integer != 1 || mode->value.integer != 1) return;
  const std::string targetPath = target->value.text;
  if (targetPath.empty() || NodeTree::normalize(targetPath) == NodeTree::normalize(valuePath)) return;
  SetValue v;
  v.kind = SetValue::Kind::number;
  v.number = value;
  if (set(targetPath, v).result != SetOutcome::Result::applied) return;
  if (Instrument* inst = instrumentFor(valuePath)) inst->announceAwgStep(ticksFor(valuePath));
}

SetOutcome ServerModel::set(const std::string& path, const SetValue& v, std::uint64_t connection) {
  SetOutcome out;
  Node* node = tree_.find(path);
  if (!node) {
    out.result = SetOutcome::Result::notFound;
    return out;
  }
  const NodeSpec& spec = node->spec;
  if (spec.hook == SetHook::mdsGroup) {
    out = groups_.set(*node, v, connection, timeNs_);
    if (out.result == SetOutcome::Result::applied) changed(*node);
    return out;
  }
  auto reject = [&](std::uint16_t code, std::string text) {
    out.result = SetOutcome::Result::rejected;
    out.errorCode = code;
    out.errorText = std::move(text);
    return out;
  };
  if (!(spec.access & writable)) return reject(QX_ERROR_READONLY, "Node " + spec.path + " is read-only.");
  using K = SetValue::Kind;
  // A device refuses NaN and infinity for a numeric node: one such value
  // would stay in every filter and stream computed from it.
  const bool numericNode = spec.kind == NodeKind::doubleValue || spec.kind == NodeKind::integerValue || spec.kind == NodeKind::complex;
  const bool finite = v.kind == K::number ? std::isfinite(v.number)
                      : v.kind == K::complex ? std::isfinite(v.complex.real()) && std::isfinite(v.complex.imag())
                                             : true;
  if (numericNode && !finite) return reject(QX_ERROR_INVALID_ARGUMENT, "Invalid value for node " + spec.path + ": not a finite number.");
  auto clamp = [&](double x) { return std::clamp(x, spec.minimum, spec.maximum); };
  switch (spec.kind) {
    case NodeKind::doubleValue: {
      if (v.kind == K::complex) return reject(QX_ERROR_NOT_SUPPORTED, "Complex value for the double node " + spec.path + ".");
      if (v.kind == K::bytes) {
        out.result = SetOutcome::Result::typeMismatch;
        return out;
      }
      double x = clamp(v.kind == K::number ? v.number : static_cast<double>(v.integer));
      if (spec.hook == SetHook::demodRate && x > 0) {
        if (Instrument* inst = instrumentFor(spec.path)) x = inst->spec().applicableDemodRate(x);
      }
      node->value.number = x;
      if (spec.hook == SetHook::awgSweepValue) applyAwgSweepValue(spec.path, x);
      // The limits written for a measurement are the ones the unit uses.
      if (spec.hook == SetHook::impedanceFreqLimit) {
        const std::string published = "/system/impedance/" + spec.path.substr(spec.path.find("/freqlimit") + 1);
        if (Node* limit = tree_.find(spec.path.substr(0, spec.path.find("/raw/")) + published)) {
          limit->value.number = x;
          changed(*limit);
        }
      }
      break;
    }
    case NodeKind::integerValue: {
      if (v.kind == K::complex) return reject(QX_ERROR_NOT_SUPPORTED, "Complex value for the integer node " + spec.path + ".");
      std::int64_t x;
      if (v.kind == K::bytes) {
        if (spec.keywords.empty()) {
          out.result = SetOutcome::Result::typeMismatch;
          return out;
        }
        auto it = std::find(spec.keywords.begin(), spec.keywords.end(), v.bytes);
        if (v.bytes.empty() || it == spec.keywords.end()) {
          out.result = SetOutcome::Result::invalidKeyword;
          return out;
        }
        x = it - spec.keywords.begin();
      } else {
        x = v.kind == K::integer ? v.integer : std::llround(std::clamp(v.number, -9.2e18, 9.2e18));
      }
      if (std::isfinite(spec.minimum)) x = std::max(x, static_cast<std::int64_t>(spec.minimum));
      if (std::isfinite(spec.maximum)) x = std::min(x, static_cast<std::int64_t>(spec.maximum));
      node->value.integer = x;
      if (spec.hook == SetHook::awgSweepEnable) startAwgProgram(spec.path, x == 1);
      if (spec.hook == SetHook::echo) {
        if (Node* echo = tree_.find(spec.path.substr(0, spec.path.rfind('/')) + "/echoread")) {
          echo->value.integer = x;
          changed(*node);
          changed(*echo);
          out.node = node;
          return out;
        }
      }
      break;
    }
    case NodeKind::complex:
      if (v.kind == K::bytes) {
        out.result = SetOutcome::Result::typeMismatch;
        return out;
      }
      node->value.complex = v.kind == K::complex ? v.complex : std::complex<double>(v.kind == K::number ? v.number : static_cast<double>(v.integer), 0);
      break;
    case NodeKind::string:
      if (v.kind != K::bytes) return reject(QX_ERROR_GETDATA_TYPE_MISMATCH, "Numeric value for the string node " + spec.path + ".");
      if (!spec.keywords.empty() && std::find(spec.keywords.begin(), spec.keywords.end(), v.bytes) == spec.keywords.end()) {
        out.result = SetOutcome::Result::invalidKeyword;
        return out;
      }
      node->value.text = v.bytes;
      break;
    case NodeKind::program:
      if (v.kind != K::bytes) return reject(QX_ERROR_GETDATA_TYPE_MISMATCH, "Program memory takes bytes.");
      if (v.bytes.size() > static_cast<std::size_t>(node->value.integer)) return reject(QX_ERROR_LENGTH, "Program is larger than the program memory.");
      node->value.text = v.bytes;
      break;
    case NodeKind::vector:
      if (v.kind == K::bytes) {
        out.result = SetOutcome::Result::typeMismatch;
        return out;
      }
      return reject(QX_ERROR_GETDATA_TYPE_MISMATCH, "Vector node " + spec.path + " takes vectors only.");
    default:
      return reject(QX_ERROR_READONLY, "Node " + spec.path + " is read-only.");
  }
  if (spec.hook == SetHook::mdsSync) cabling_.onSet(*node, tree_, [this](const std::string& p) { return ticksFor(p); });
  changed(*node);
  out.node = node;
  return out;
}

SetOutcome ServerModel::setVector(const std::string& path, std::uint8_t elementType, std::vector<std::uint8_t> data) {
  SetOutcome out;
  Node* node = tree_.find(path);
  if (!node) {
    out.result = SetOutcome::Result::rejected;
    out.errorCode = QX_WARNING_NOTFOUND;
    out.errorText = "Node " + NodeTree::normalize(path) + " not found.";
    return out;
  }
  if (!(node->spec.access & writable)) {
    out.result = SetOutcome::Result::rejected;
    out.errorCode = QX_ERROR_READONLY;
    out.errorText = "Node " + node->spec.path + " is read-only.";
    return out;
  }
  bool typeOk = node->spec.kind == NodeKind::vector &&
                (!node->spec.elementType || static_cast<std::uint8_t>(*node->spec.elementType) == elementType);
  if (!typeOk) {
    out.result = SetOutcome::Result::rejected;
    out.errorCode = QX_ERROR_GETDATA_TYPE_MISMATCH;
    out.errorText = "Vector of element type " + std::to_string(elementType) + " does not fit node " + node->spec.path + ".";
    return out;
  }
  if (node->spec.hook == SetHook::impedanceImage) {
    Instrument* inst = instrumentFor(node->spec.path);
    std::string error;
    const bool user = node->spec.path.find("/calib/user/") != std::string::npos;
    if (inst == nullptr || inst->analyser() == nullptr || !inst->analyser()->loadImage(data, user, error)) {
      out.result = SetOutcome::Result::rejected;
      out.errorCode = QX_ERROR_INVALID_ARGUMENT;
      out.errorText = "Calibration image refused: " + error;
      return out;
    }
    // The unit publishes the user compensation it now holds.
    const std::string root = node->spec.path.substr(0, node->spec.path.find("/raw/"));
    for (const char* published : {"/system/impedance/calib/user/valid", "/system/impedance/calib/user/data"})
      if (Node* n = user ? tree_.find(root + published) : nullptr) changed(*n);
  }
  if (node->spec.hook == SetHook::awgElfData) {
    if (auto refused = awg_.write(*node, tree_, std::move(data))) {
      out.result = SetOutcome::Result::rejected;
      out.errorCode = QX_ERROR_COMMAND;
      out.errorText = *refused;
      return out;
    }
    changed(*node);
    out.node = node;
    return out;
  }
  node->value.vector = std::move(data);
  node->value.elementType = static_cast<VectorElementType>(elementType);
  changed(*node);
  out.node = node;
  return out;
}

}  // namespace qorvex::simserver
