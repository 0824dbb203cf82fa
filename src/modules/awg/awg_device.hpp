#pragma once
// The device objects of the AWG module: one per AWG kind, each knowing its
// node paths and which AWG cores one compile run covers (a single core, a
// Corvan channel group, or every core of a synchronised Corvan group).
#include "modules/awg/awg_device_props.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qorvex {

class ClientSession;

namespace detail {
class AwgDevice;
}

// The module's settings that the device objects read and fill.
struct AwgModuleSettings {
  std::string device;
  std::uint64_t index = 0;
  std::string sourceFile;
  std::string sourceString;
  std::string waveforms;
  bool uploadAfterCompile = true;
  std::string elfFile;
  bool elfUpload = false;
  std::int32_t mdsGroup = 0;
  bool compilerStart = false;
  std::ostringstream statusText;
  // The core set of one run, filled by collectCores.
  std::vector<std::string> devices;
  std::uint64_t numCores = 0;
  std::vector<std::shared_ptr<detail::AwgDevice>> cores;
  std::vector<std::uint64_t> coreIndices;
  std::uint64_t masterIndex = 0;
  std::uint64_t baseIndex = 0;
};

namespace detail {

class AwgDevice {
public:
  AwgDevice(AwgDeviceProps props, ClientSession& session, std::string device)
      : props_(std::move(props)), session_(&session), device_(std::move(device)) {}
  virtual ~AwgDevice() = default;

  virtual bool fifoPlay() const = 0;
  virtual double sampleRate() = 0;
  // Fills the core set of `settings`; false when it cannot be formed (in
  // strict mode that is an exception instead).
  virtual bool collectCores(AwgModuleSettings& settings, bool strict) = 0;

  const AwgDeviceProps& props() const noexcept { return props_; }
  const std::string& device() const noexcept { return device_; }
  ClientSession& session() const noexcept { return *session_; }

protected:
  AwgDeviceProps props_;
  ClientSession* session_;
  std::string device_;
};

// A device with one core per compile run.
class BasicAwgDevice : public AwgDevice {
public:
  using AwgDevice::AwgDevice;
  bool fifoPlay() const override { return false; }
  double sampleRate() override { return std::nan(""); }
  bool collectCores(AwgModuleSettings& settings, bool strict) override;
  virtual std::shared_ptr<BasicAwgDevice> clone() const = 0;
};

// One class per kind; they differ only in their props.
template <AwgKind Kind>
class SingleCoreAwg final : public BasicAwgDevice {
public:
  SingleCoreAwg(ClientSession& session, const std::string& device);
  std::shared_ptr<BasicAwgDevice> clone() const override { return std::make_shared<SingleCoreAwg>(*this); }
};

using VornikAwg = SingleCoreAwg<AwgKind::vornik>;
using PrevalAwg = SingleCoreAwg<AwgKind::preval>;
using TaldorQaAwg = SingleCoreAwg<AwgKind::taldorQa>;
using TaldorSgAwg = SingleCoreAwg<AwgKind::taldorSg>;
using TaldorQcSgAwg = SingleCoreAwg<AwgKind::taldorQcSg>;

}  // namespace detail

// (device type code, kind) of a device, read through the session.
std::pair<DeviceTypeCode, AwgKind> deviceKindOfDevice(const std::string& device, ClientSession& session,
                                                      SequencerType sequencer);
std::unique_ptr<detail::AwgDevice> makeAwgDevice(const std::string& device, DeviceTypeCode type, AwgKind kind,
                                                 SequencerType sequencer, ClientSession& session);

// The module's holder of its device object.
class AwgDeviceAccessor {
public:
  void reset(ClientSession& session, const std::string& device, SequencerType sequencer);
  bool isValid() const noexcept { return device_ != nullptr; }
  // The device object; throws when there is none, saying why.
  detail::AwgDevice& handleNoValue() const;

private:
  ClientSession* session_ = nullptr;
  std::string deviceName_;
  SequencerType sequencer_ = SequencerType::automatic;
  std::optional<std::pair<DeviceTypeCode, AwgKind>> kind_;
  std::unique_ptr<detail::AwgDevice> device_;
};

}  // namespace qorvex
