#pragma once
// The synchronisation group a sync module shares with other sessions on the
// data server: LOCKED, STATUS, DEVICES and KEEPALIVE under
// /qx/mds/groups/<group>/. A claim is a KEEPALIVE write acknowledged 1; an
// acknowledged 0 means another session holds the group.
#include <cstdint>
#include <optional>
#include <string>

namespace qorvex {

class ClientSession;

class SyncGroup {
public:
  explicit SyncGroup(ClientSession& session) : session_(session) {}

  // A negative number (the parameter's default is -1) leaves the group
  // unset: every group node access then fails naming the parameter to set.
  void setNumber(std::int64_t group);

  std::int64_t readLocked();
  std::int64_t readStatus();
  std::string readDevices();
  void writeStatus(std::int64_t status);
  void writeDevices(const std::string& devices);
  void writeLocked(std::int64_t value);
  // Claims a free group or refreshes the own claim; false when another
  // session holds it.
  bool keepAlive();

private:
  std::string path(const char* leaf) const;

  ClientSession& session_;
  std::optional<std::int64_t> number_;
};

}  // namespace qorvex
