#pragma once
// The Corvan device object: its cores are grouped into channel groups, and
// with channel grouping -1 the device is part of a synchronised group whose
// cores are all compiled together, the master core starting the others.
#include "modules/awg/awg_device.hpp"

namespace qorvex {

// Cores combined per device (Corvan4 2, Corvan8 4) and the master core index
// (Corvan4 0, Corvan8 3); other types throw the unsupported-type message.
std::uint64_t getNumCombinedCores(DeviceTypeCode type);
std::uint64_t getMasterIndex(DeviceTypeCode type);
// Whether the device plays from its FIFO (false when the node is absent).
bool readFifoPlay(const std::string& device, ClientSession& session);

namespace detail {

class MosketAwg final : public AwgDevice {
public:
  MosketAwg(DeviceTypeCode type, const std::string& device, ClientSession& session);

  bool fifoPlay() const override { return fifoPlay_; }
  double sampleRate() override;
  bool collectCores(AwgModuleSettings& settings, bool strict) override;

private:
  bool checkMdsGroup(AwgModuleSettings& settings, bool strict);
  void collectGroupCores(AwgModuleSettings& settings);

  std::uint64_t numCombinedCores_;
  std::uint64_t masterIndex_;
  bool fifoPlay_;
};

}  // namespace detail
}  // namespace qorvex
