#pragma once
// The sequencer cores of the waveform generators as an uploading client sees
// them: per core `elf/data` (uint32 vectors only), `elf/progress` (percent),
// `elf/status` (0 loaded, 1 failed, 2 busy), `ready` and `enable`, plus the
// bitstream revisions and, on Corvan devices, channel grouping and FIFO play.
//
// A data write stores the image and starts a load that the client's progress
// reads drive: progress reaches 100 after `progressReads` reads (reads, not
// wall time, so that tests need no clock), then ready is 1 and status 0.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "simserver/node_tree.hpp"

namespace qorvex::simserver {

struct DeviceSpec;

// What a test switches on; read at every write and progress read.
struct AwgUploadFaults {
  std::optional<double> stuckProgress;  // progress reads this value and never finishes
  bool nanProgress = false;             // progress reads NaN
  bool wanderProgress = false;          // progress moves between 40 and 60, never reaching 100
  bool refuseWrite = false;             // the data write is answered with an error
  bool closeOnWrite = false;            // the connection closes when the data arrives
};

struct AwgUploadOptions {
  int progressReads = 2;  // 0: loaded at once
  std::int64_t fpgaRevision = 70000;
  std::int64_t slaveRevision = 70000;
  AwgUploadFaults faults;
};

// "valid", "stuck:V", "nan", "wander", "refuse", "close"; throws std::invalid_argument otherwise.
void applyAwgFaultName(AwgUploadFaults& faults, const std::string& name);

// Node prefixes of the device's sequencer cores below its root ("awgs/0/", ...).
std::vector<std::string> awgCorePrefixes(const DeviceSpec& device);

class AwgUploads {
public:
  explicit AwgUploads(AwgUploadOptions options) : options_(std::move(options)) {}

  void addNodes(NodeTree& tree, const DeviceSpec& device, const std::string& root) const;
  AwgUploadFaults& faults() { return options_.faults; }
  void setProgressReads(int reads) { options_.progressReads = reads; }

  // An image written to `dataNode`: stored, and the load starts. Returns the
  // error text when the write is refused.
  std::optional<std::string> write(Node& dataNode, NodeTree& tree, std::vector<std::uint8_t> image);
  // Before a read of a progress node: the load moves one step on.
  void refreshProgress(Node& progressNode, NodeTree& tree);
  // Whether the path is a core's ELF data node.
  static bool isElfDataPath(const std::string& path);

private:
  void finish(const std::string& core, NodeTree& tree);

  AwgUploadOptions options_;
  // Progress reads done per core prefix (absolute, ending in '/').
  std::map<std::string, int> readsDone_;
};

}  // namespace qorvex::simserver
