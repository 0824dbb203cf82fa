#pragma once
// The synchronisation groups /qx/mds/groups/<g>/ that sessions share: a 1 on
// keepalive claims a free group or refreshes the connection's own claim and
// is acknowledged 1; from another connection while a claim holds it is
// acknowledged 0. locked reads 1 while a claim holds; writes of locked,
// status and devices need the claim. A claim lapses after `lapseSeconds`
// without refresh or when its connection closes; status and devices stay.
#include <cstdint>
#include <string>

#include "simserver/node_tree.hpp"

namespace qorvex::simserver {

struct SetValue;
struct SetOutcome;
struct SyncFaults;

class SyncGroups {
public:
  static constexpr int groupCount = 16;

  void addNodes(NodeTree& tree) const;
  void setLapse(double seconds) { lapseNs_ = static_cast<std::uint64_t>(seconds * 1e9); }
  // The knobs a test may turn at any time (claimUnconfirmed); must outlive this.
  void watchFaults(const SyncFaults& faults) { faults_ = &faults; }

  // A set of a group node by `connection` at server time `nowNs`.
  SetOutcome set(Node& node, const SetValue& value, std::uint64_t connection, std::uint64_t nowNs);
  // Brings locked up to date before a read.
  void refresh(Node& node, NodeTree& tree, std::uint64_t nowNs);
  void connectionClosed(std::uint64_t connection, NodeTree& tree);
  // The connection holding the group (0: free).
  std::uint64_t holder(int group, std::uint64_t nowNs);

private:
  struct Claim {
    std::uint64_t connection = 0;
    std::uint64_t refreshedNs = 0;
  };
  void lapse(int group, std::uint64_t nowNs);
  void publishLocked(int group, NodeTree& tree);
  std::int64_t lockedValue(int group) const;

  Claim claims_[groupCount];
  std::uint64_t lapseNs_ = 5000000000ull;
  const SyncFaults* faults_ = nullptr;
};

// The group number and leaf of a group node path; false for other paths.
bool parseGroupPath(const std::string& path, int& group, std::string& leaf);

}  // namespace qorvex::simserver
