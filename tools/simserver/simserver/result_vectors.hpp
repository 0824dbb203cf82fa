#pragma once
// Result vectors of quantum analysers: complex-double vectors (value type 67)
// on the readout channels of a QuellQA device, and the result logger's
// vectors (value type 70) on a Brisk lock-in. The test writes the results;
// each device stamps them with its own result clock, which can lag the
// device clock or restart from zero.
#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "simserver/node_tree.hpp"
#include "simserver/value_types.hpp"

namespace qorvex::simserver {

class ServerModel;
struct DeviceSpec;

// The result clock of one device: device time less `lagNs`, counted from
// `startNs` (a restart sets it to the time of the restart).
struct ResultClock {
  std::uint64_t lagNs = 0;
  std::uint64_t startNs = 0;
};

// Readout results: "qas/0/result/data/<n>/wave" on QuellQA devices, and the
// result logger's "qachannels/0/readout/result/data/<n>/wave" on Brisk ones.
void addResultNodes(NodeTree& tree, const DeviceSpec& device, const std::string& root);
bool isResultLoggerPath(const std::string& path);

// Stores `values` as the newest result of `path` and sends it to its
// subscribers; returns the timestamp it carries (0 when the path is no
// result node).
std::uint64_t publishResult(ServerModel& model, const std::string& path, const std::vector<std::complex<double>>& values);
// The same for a vector of doubles (element type 5).
std::uint64_t publishResult(ServerModel& model, const std::string& path, const std::vector<double>& values);

// Publishes a new vector of 8 pseudo-random complex values on every result
// node once `nextNs` has come, and moves `nextNs` on by the period.
void publishPeriodicResults(ServerModel& model, std::uint64_t& nextNs, double periodS);

// Node data bodies of a result logger vector.
std::vector<std::vector<std::uint8_t>> encodeResultLoggerFrames(const std::string& path, std::uint64_t timestamp,
                                                               VectorElementType elementType,
                                                               std::span<const std::uint8_t> data,
                                                               std::size_t maxFrameBytes);

}  // namespace qorvex::simserver
