#include "modules/multi-device-sync/sync_group.hpp"

#include "qxInterface/qxCore/session/client_session.hpp"
#include "utils/node_path.hpp"

namespace qorvex {

void SyncGroup::setNumber(std::int64_t group) {
  substitutions_ = PathSubstitutions("group", std::to_string(group));
  bound_ = true;
}

std::string SyncGroup::path(const char* leaf) const {
  const std::string pathTemplate = std::string("/QX/MDS/GROUPS/$group$/") + leaf;
  return bound_ ? substitutions_.apply(pathTemplate) : pathTemplate;
}

std::int64_t SyncGroup::readLocked() { return session_.getInt(NodePath(path("LOCKED"))); }
std::int64_t SyncGroup::readStatus() { return session_.getInt(NodePath(path("STATUS"))); }
std::string SyncGroup::readDevices() { return session_.getString(NodePath(path("DEVICES"))); }
void SyncGroup::writeStatus(std::int64_t status) { session_.setInt(NodePath(path("STATUS")), status); }
void SyncGroup::writeDevices(const std::string& devices) { session_.setString(NodePath(path("DEVICES")), devices); }
void SyncGroup::writeLocked(std::int64_t value) { session_.setInt(NodePath(path("LOCKED")), value); }
bool SyncGroup::keepAlive() { return session_.syncSetInt(NodePath(path("KEEPALIVE")), 1) != 0; }

}  // namespace qorvex
