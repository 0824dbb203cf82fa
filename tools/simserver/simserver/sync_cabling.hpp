#pragma once
// The instruments' side of multi-device synchronisation: the clock and
// synchronisation nodes of the Tolm, Pell, Varn and Corvan devices, and a
// cabling model joining them. Trigger outputs form a ring (`ring`, device
// ids in cable order); each start code makes a device ready (bit 2) some time
// later; loaded timestamps take effect at the pulse. Faults are knobs a test
// turns at any time.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "simserver/device_catalog.hpp"
#include "simserver/node_tree.hpp"

namespace qorvex::simserver {

struct SyncFaults {
  std::set<std::string> neverLocks;     // the device never locks to the external clock
  std::set<std::string> referenceBusy;  // Corvan: the reference clock never settles
  std::set<std::string> neverReady;     // ready bit 2 never comes
  std::set<std::string> errorBit;       // ready reports bit 3
  std::set<std::string> referenceLost;  // the external reference reads as deselected
  std::set<std::string> armedDropped;   // Pell: armed reads 0
  std::map<std::string, double> drift;  // extra seconds the device's clock gains per second
  bool openRing = false;                // the ring's last device reaches nobody
  bool twoReceivers = false;            // a trigger output reaches two devices
  bool claimUnconfirmed = false;        // group claims are acknowledged but locked keeps reading 0
};

struct SyncOptions {
  std::vector<std::string> ring;            // cable order; empty: the device list order
  std::map<std::string, std::int64_t> linkDelays;  // measured delay of the link into a device
  double readyDelaySeconds = 0.3;
  // Device k of the list starts k times this many seconds ahead, so that
  // unsynchronised timestamps differ.
  double clockSpread = 0;
  double groupLapseSeconds = 5;
  SyncFaults faults;
};

class SyncCabling {
public:
  using Changed = std::function<void(Node&)>;

  SyncCabling(const SyncOptions& options, const std::vector<DeviceSpec>& devices);

  void addNodes(NodeTree& tree) const;
  SyncFaults& faults() { return options_.faults; }
  // A device's timestamp now, given its raw ticks since start.
  std::int64_t deviceTime(const std::string& id, std::uint64_t ticks);
  bool isSyncDevice(const std::string& id) const { return devices_.count(id) != 0; }

  // After a set of a synchronisation node (value already stored).
  void onSet(Node& node, NodeTree& tree, const std::function<std::uint64_t(const std::string&)>& ticksOf);
  // Before a read of a synchronisation node.
  void refresh(Node& node, NodeTree& tree, const std::function<std::uint64_t(const std::string&)>& ticksOf);
  // The Pell reference pulse, once a second while a device drives it.
  void advance(std::uint64_t nowNs, NodeTree& tree, const std::function<std::uint64_t(const std::string&)>& ticksOf,
               const Changed& changed);

private:
  struct Device {
    DeviceSpec spec;
    std::size_t listIndex = 0;
    std::int64_t offset = 0;          // ticks added to the raw clock
    std::int64_t driftFrom = -1;      // raw ticks when the drift knob was first seen
    std::int64_t loadValue = 0;       // timestamp written, loaded at the pulse
    bool external = false;            // switched to the external clock
    std::uint64_t startWrittenAt = 0; // raw ticks of the last start code
    bool driving = false;             // Corvan: drives its trigger output
    bool pulseSeen = false;           // Corvan: received the oscillator pulse
    bool armed = false;               // Pell
  };
  Device* deviceOf(const std::string& path, std::string& rest);
  std::vector<const Device*> downstream(const Device& d) const;
  void loadTimestamp(Device& d, std::int64_t value, std::uint64_t ticks);

  SyncOptions options_;
  std::map<std::string, Device> devices_;
  std::vector<std::string> ring_;
  std::uint64_t nextPulseNs_ = 1000000000ull;
};

}  // namespace qorvex::simserver
