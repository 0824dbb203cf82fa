#pragma once
// State shared by all connections: the node tree, the simulated instruments
// and the device clock. Used under the server's lock (SimServer::withModel, withModelHere).
#include <complex>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "simserver/awg_upload.hpp"
#include "simserver/device_catalog.hpp"
#include "simserver/instrument.hpp"
#include "simserver/node_tree.hpp"
#include "simserver/sync_cabling.hpp"
#include "simserver/sync_groups.hpp"
#include "simserver/result_vectors.hpp"

namespace qorvex::simserver {

struct ModelOptions {
  bool tolm = false;
  ServerIdentity identity;
  std::vector<DeviceSpec> devices;
  InstrumentTuning tuning;
  // Noise and drift on the demodulator inputs (off: exact model values).
  NoiseOptions noise;
  // Synchronisation groups and the cabling of the synchronised devices.
  SyncOptions sync;
  // Device seconds between new result vectors on every result node (0: only
  // what a test publishes).
  double resultPeriodS = 0;
  // The sequencer cores' image uploads: load speed, revisions, faults.
  AwgUploadOptions awg;
  // Device time at start: a server started again after one that ran keeps
  // its devices' timestamps going on, as instruments that never stopped.
  std::uint64_t clockStartNs = 0;
};

// Default device set: a Varn lock-in (dev2345) and a Pell lock-in (dev3456);
// in Tolm mode a Tolm lock-in (dev1234).
std::vector<DeviceSpec> defaultDevices(bool tolm);

struct SetValue {
  enum class Kind { integer, number, complex, bytes } kind = Kind::number;
  std::int64_t integer = 0;
  double number = 0;
  std::complex<double> complex;
  std::string bytes;
};

struct SetOutcome {
  enum class Result { applied, notFound, rejected, invalidKeyword, typeMismatch } result = Result::applied;
  std::uint16_t errorCode = 0;  // for rejected
  std::string errorText;
  Node* node = nullptr;         // for applied
};

class ServerModel {
public:
  explicit ServerModel(ModelOptions options);
  // The group model points at the cabling's fault knobs: the model stays put.
  ServerModel(const ServerModel&) = delete;
  ServerModel& operator=(const ServerModel&) = delete;

  NodeTree& tree() { return tree_; }
  const ModelOptions& options() const { return options_; }
  std::vector<std::unique_ptr<Instrument>>& instruments() { return instruments_; }
  // The instrument whose root is the path's first level; null for others.
  Instrument* instrumentFor(const std::string& path);
  bool hasDevice(const std::string& serial) const;

  // Device time since start, in nanoseconds; every device counts it in its own ticks.
  std::uint64_t timeNs() const { return timeNs_; }
  // `linkLimited`: the clock runs in real time, and the devices' data links
  // carry only so much (see Instrument::advanceTo).
  void advance(std::uint64_t nanoseconds, const Instrument::Wanted& wanted, const Instrument::Emit& emit, bool linkLimited = false);
  // The clock moves on by `nanoseconds` without producing anything: the
  // running streams continue after a gap.
  void lose(std::uint64_t nanoseconds);
  // Ticks of the path's device (of /qx/clockbase for server paths).
  std::uint64_t ticksFor(const std::string& path);

  // `connection`: the client that sets (0: the server itself).
  SetOutcome set(const std::string& path, const SetValue& value, std::uint64_t connection = 0);
  SetOutcome setVector(const std::string& path, std::uint8_t elementType, std::vector<std::uint8_t> data);

  // Result clocks of the quantum analysers, by device id (result_vectors.hpp).
  std::map<std::string, ResultClock> resultClocks;

  // Called for every node whose value a set changed (subscribers get it).
  std::function<void(const Node&)> onChange;

  // Refreshes values that follow the device (status/time) before a read.
  void refresh(Node& node);

  // The synchronisation knobs a test turns, and the group claims.
  SyncFaults& syncFaults() { return cabling_.faults(); }
  SyncGroups& syncGroups() { return groups_; }
  // The image uploads of the sequencer cores and their fault switches.
  AwgUploads& awgUploads() { return awg_; }
  // Releases what a closed connection held.
  void connectionClosed(std::uint64_t connection);

private:
  void changed(Node& node);
  // The waveform generator's sweep unit in mode 1 applies each value written to its target node.
  void applyAwgSweepValue(const std::string& valuePath, double value);
  // Enabling the unit in mode 0 starts its program.
  void startAwgProgram(const std::string& enablePath, bool enabled);
  ModelOptions options_;
  NodeTree tree_;
  std::vector<std::unique_ptr<Instrument>> instruments_;
  std::uint64_t timeNs_ = 0;
  SyncGroups groups_;
  SyncCabling cabling_;
  AwgUploads awg_;
  std::uint64_t nextResultNs_ = 0;
};

}  // namespace qorvex::simserver
