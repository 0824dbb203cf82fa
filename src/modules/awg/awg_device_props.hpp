#pragma once
// AWG kinds of the instruments and the fixed facts of each kind: node path
// templates of the ELF upload and the core enable, memory limits, the values
// the sequencer compiler needs and the bitstream revision node.
#include "device/types/device_type.hpp"

#include <cstdint>
#include <string>

namespace qorvex {

struct DeviceTypeHolder;

// 0 auto, 1 QA, 2 SG; the same codes as the module's sequencertype parameter.
enum class SequencerType : std::int32_t { automatic = 0, qa = 1, sg = 2 };

// 0 none; 1 Varn, 2 Corvan, 4 VarnQA, 8 Brisk QA, 16 Brisk SG, 32 BriskQC SG.
enum class AwgKind : std::uint32_t { none = 0, vornik = 1, mosket = 2, preval = 4, taldorQa = 8, taldorSg = 16, taldorQcSg = 32 };

struct AwgDeviceProps {
  AwgKind kind = AwgKind::none;
  std::string elfDataPath;
  std::string progressPath;
  std::string enablePath;
  std::uint32_t maxElfSize = 0;
  std::uint32_t waveMemoryBase = 0;
  std::int32_t sampleFormat = 0;
  bool fifoPlayCapable = false;
  std::string revisionPath;
};

AwgKind awgKindOf(DeviceTypeCode type, SequencerType sequencer);
// "auto", "QA", "SG" or "unknown".
std::string sequencerTypeName(SequencerType sequencer);
// "Unsupported device or sequencer type (<type>, sequencer: <sequencer>)."
std::string unsupportedAwgTypeMessage(DeviceTypeCode type, SequencerType sequencer);
// That message with its cause and the accepted types: "... 'VarnXX' is not a
// device type. Device types with an AWG sequencer: Varn, ..., BriskQC with
// sequencer qa or sg." (`given`: the type name as the caller wrote it, named
// when it is no device type).
std::string unsupportedAwgTypeText(DeviceTypeCode type, SequencerType sequencer, const std::string& given = {});

// The AWG cores (sequencers) a device of the type has for the sequencer
// type, the most any variant of it has: a compile for a core index at or
// above it is for a core the device does not have. 0 for a type without a
// sequencer.
std::uint64_t awgCoreCount(DeviceTypeCode type, SequencerType sequencer);

// The facts of a kind; `extendedMemory`: the Corvan option "ME". Throws for kind none.
AwgDeviceProps awgDevicePropsOfKind(AwgKind kind, bool extendedMemory);
// By the device type's kind; a type without a sequencer throws QXException 0x801F
// (`givenName`: the type as the caller wrote it, for that message).
AwgDeviceProps makeAwgDeviceProps(const DeviceType& type, SequencerType sequencer, const std::string& givenName = {});
// The same with the type read from the server on first use.
AwgDeviceProps makeAwgDeviceProps(DeviceTypeHolder& source, SequencerType sequencer);

}  // namespace qorvex
