#include "simserver/sync_groups.hpp"

#include <cstdlib>

#include "qorvex/result_codes.h"
#include "simserver/server_model.hpp"
#include "simserver/sync_cabling.hpp"

namespace qorvex::simserver {

namespace {
const std::string prefix = "/qx/mds/groups/";
std::string groupRoot(int group) { return prefix + std::to_string(group) + "/"; }
}  // namespace

bool parseGroupPath(const std::string& path, int& group, std::string& leaf) {
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  const auto slash = path.find('/', prefix.size());
  if (slash == std::string::npos) return false;
  group = std::atoi(path.substr(prefix.size(), slash - prefix.size()).c_str());
  leaf = path.substr(slash + 1);
  return group >= 0 && group < SyncGroups::groupCount;
}

void SyncGroups::addNodes(NodeTree& tree) const {
  for (int g = 0; g < groupCount; ++g) {
    for (const char* leaf : {"locked", "status", "keepalive", "devices"}) {
      NodeSpec spec;
      spec.path = groupRoot(g) + leaf;
      spec.kind = std::string(leaf) == "devices" ? NodeKind::string : NodeKind::integerValue;
      spec.access = readable | writable;
      spec.hook = SetHook::mdsGroup;
      spec.description = "Synchronisation group shared by the sessions.";
      tree.add(std::move(spec));
    }
  }
}

void SyncGroups::lapse(int group, std::uint64_t nowNs) {
  Claim& c = claims_[group];
  if (c.connection != 0 && nowNs >= c.refreshedNs + lapseNs_) c = Claim{};
}

std::uint64_t SyncGroups::holder(int group, std::uint64_t nowNs) {
  lapse(group, nowNs);
  return claims_[group].connection;
}

std::int64_t SyncGroups::lockedValue(int group) const {
  if (faults_ && faults_->claimUnconfirmed) return 0;
  return claims_[group].connection ? 1 : 0;
}

void SyncGroups::publishLocked(int group, NodeTree& tree) {
  if (Node* locked = tree.find(groupRoot(group) + "locked")) locked->value.integer = lockedValue(group);
}

SetOutcome SyncGroups::set(Node& node, const SetValue& v, std::uint64_t connection, std::uint64_t nowNs) {
  SetOutcome out;
  int group = 0;
  std::string leaf;
  parseGroupPath(node.spec.path, group, leaf);
  lapse(group, nowNs);
  Claim& claim = claims_[group];
  const bool isString = node.spec.kind == NodeKind::string;
  if (isString != (v.kind == SetValue::Kind::bytes)) {
    out.result = SetOutcome::Result::typeMismatch;
    return out;
  }
  const std::int64_t value = v.kind == SetValue::Kind::integer ? v.integer : static_cast<std::int64_t>(v.number);
  if (leaf == "keepalive") {
    const bool granted = value == 1 && (claim.connection == 0 || claim.connection == connection);
    if (granted) claim = Claim{connection, nowNs};
    node.value.integer = granted ? 1 : 0;
  } else if (claim.connection != connection) {
    out.result = SetOutcome::Result::rejected;
    out.errorCode = QX_ERROR_READONLY;
    out.errorText = "Group " + std::to_string(group) + " is not held by this session.";
    return out;
  } else if (leaf == "locked") {
    if (value == 0) claim = Claim{};
    node.value.integer = lockedValue(group);
  } else if (isString) {
    node.value.text = v.bytes;
  } else {
    node.value.integer = value;
  }
  out.node = &node;
  return out;
}

void SyncGroups::refresh(Node& node, NodeTree& tree, std::uint64_t nowNs) {
  int group = 0;
  std::string leaf;
  if (!parseGroupPath(node.spec.path, group, leaf)) return;
  lapse(group, nowNs);
  publishLocked(group, tree);
}

void SyncGroups::connectionClosed(std::uint64_t connection, NodeTree& tree) {
  for (int g = 0; g < groupCount; ++g) {
    if (claims_[g].connection == connection) {
      claims_[g] = Claim{};
      publishLocked(g, tree);
    }
  }
}

}  // namespace qorvex::simserver
