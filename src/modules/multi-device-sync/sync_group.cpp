#include "modules/multi-device-sync/sync_group.hpp"

#include "qxInterface/qxCore/session/client_session.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/node_path.hpp"

namespace qorvex {

void SyncGroup::setNumber(std::int64_t group) {
  number_ = group < 0 ? std::nullopt : std::optional<std::int64_t>(group);
}

std::string SyncGroup::path(const char* leaf) const {
  if (!number_) {
    QX_THROW(QXAPIException("The synchronization group has not been set. The parameter 'group' must be set to a "
                            "group number (0 or more) in order for the multi-device sync module to work."));
  }
  return "/QX/MDS/GROUPS/" + std::to_string(*number_) + "/" + leaf;
}

std::int64_t SyncGroup::readLocked() { return session_.getInt(NodePath(path("LOCKED"))); }
std::int64_t SyncGroup::readStatus() { return session_.getInt(NodePath(path("STATUS"))); }
std::string SyncGroup::readDevices() { return session_.getString(NodePath(path("DEVICES"))); }
void SyncGroup::writeStatus(std::int64_t status) { session_.setInt(NodePath(path("STATUS")), status); }
void SyncGroup::writeDevices(const std::string& devices) { session_.setString(NodePath(path("DEVICES")), devices); }
void SyncGroup::writeLocked(std::int64_t value) { session_.setInt(NodePath(path("LOCKED")), value); }
bool SyncGroup::keepAlive() { return session_.syncSetInt(NodePath(path("KEEPALIVE")), 1) != 0; }

}  // namespace qorvex
