#include "modules/awg/awg_device_props.hpp"

#include "device/types/device_option.hpp"
#include "qorvex/result_codes.h"
#include "qxInterface/qxCore/session/device_info.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/quoted_input.hpp"

namespace qorvex {

namespace {

constexpr std::uint32_t mib256 = 0x10000000;
constexpr std::uint32_t gib2 = 0x80000000;

const AwgDeviceProps& coreProps() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& props = *new AwgDeviceProps{AwgKind::none,
                                                 "/$device$/awgs/$index$/elf/data",
                                                 "/$device$/awgs/$index$/elf/progress",
                                                 "/$device$/awgs/$index$/enable",
                                                 mib256, 0xD0000000, 0, false,
                                                 "/$device$/system/fpgarevision"};
  return props;
}

AwgDeviceProps channelProps(const std::string& channel, AwgKind kind, std::int32_t format, bool fifoPlayCapable) {
  return AwgDeviceProps{kind,
                        "/$device$/" + channel + "/elf/data",
                        "/$device$/" + channel + "/elf/progress",
                        "/$device$/" + channel + "/enable",
                        gib2, 0, format, fifoPlayCapable,
                        "/$device$/system/fpgarevision"};
}

}  // namespace

AwgKind awgKindOf(DeviceTypeCode type, SequencerType sequencer) {
  switch (type) {
    case DeviceTypeCode::Varn:
    case DeviceTypeCode::VarnLI:
    case DeviceTypeCode::VarnAWG:
    case DeviceTypeCode::VarnIA: return AwgKind::vornik;
    case DeviceTypeCode::Corvan4:
    case DeviceTypeCode::Corvan8: return AwgKind::mosket;
    case DeviceTypeCode::VarnQA: return AwgKind::preval;
    case DeviceTypeCode::BriskQA2:
    case DeviceTypeCode::BriskQA4: return AwgKind::taldorQa;
    case DeviceTypeCode::BriskSG4:
    case DeviceTypeCode::BriskSG8: return AwgKind::taldorSg;
    case DeviceTypeCode::BriskQC:
      if (sequencer == SequencerType::qa) return AwgKind::taldorQa;
      if (sequencer == SequencerType::sg) return AwgKind::taldorQcSg;
      return AwgKind::none;
    default: return AwgKind::none;
  }
}

std::uint64_t awgCoreCount(DeviceTypeCode type, SequencerType sequencer) {
  if (awgKindOf(type, sequencer) == AwgKind::none) return 0;
  switch (type) {
    case DeviceTypeCode::Corvan4: return 2;
    case DeviceTypeCode::Corvan8: return 4;
    case DeviceTypeCode::BriskQA2: return 2;
    case DeviceTypeCode::BriskQA4:
    case DeviceTypeCode::BriskSG4: return 4;
    case DeviceTypeCode::BriskSG8: return 8;
    // Readout channels for the qa sequencer, signal channels for sg.
    case DeviceTypeCode::BriskQC: return sequencer == SequencerType::qa ? 2 : 6;
    default: return 1;
  }
}

std::string sequencerTypeName(SequencerType sequencer) {
  switch (sequencer) {
    case SequencerType::automatic: return "auto";
    case SequencerType::qa: return "QA";
    case SequencerType::sg: return "SG";
  }
  return "unknown";
}

std::string unsupportedAwgTypeMessage(DeviceTypeCode type, SequencerType sequencer) {
  return "Unsupported device or sequencer type (" + deviceTypeName(type) + ", sequencer: " +
         sequencerTypeName(sequencer) + ").";
}

std::string unsupportedAwgTypeText(DeviceTypeCode type, SequencerType sequencer, const std::string& given) {
  std::string text = unsupportedAwgTypeMessage(type, sequencer);
  if (type == DeviceTypeCode::Unknown && !given.empty()) text += " " + quotedInput(given) + " is not a device type.";
  // Listed from the kinds themselves, so that the text follows the table.
  std::string automatic;
  std::string chosen;
  for (auto code = static_cast<std::uint32_t>(DeviceTypeCode::None) + 1;
       code < static_cast<std::uint32_t>(DeviceTypeCode::Unknown); ++code) {
    const auto candidate = static_cast<DeviceTypeCode>(code);
    const std::string name = deviceTypeName(candidate);
    if (awgKindOf(candidate, SequencerType::automatic) != AwgKind::none)
      automatic += (automatic.empty() ? "" : ", ") + name;
    else if (awgKindOf(candidate, SequencerType::qa) != AwgKind::none ||
             awgKindOf(candidate, SequencerType::sg) != AwgKind::none)
      chosen += (chosen.empty() ? "" : ", ") + name;
  }
  text += " Device types with an AWG sequencer: " + automatic;
  if (!chosen.empty()) text += ", and " + chosen + " with sequencer qa or sg";
  return text + ".";
}

AwgDeviceProps awgDevicePropsOfKind(AwgKind kind, bool extendedMemory) {
  AwgDeviceProps props;
  switch (kind) {
    case AwgKind::vornik:
    case AwgKind::preval:
      props = coreProps();
      break;
    case AwgKind::mosket:
      props = coreProps();
      props.maxElfSize = extendedMemory ? gib2 : mib256;
      props.waveMemoryBase = 0x80000000;
      props.sampleFormat = 1;
      props.fifoPlayCapable = true;
      props.revisionPath = "/$device$/system/slaverevision";
      break;
    case AwgKind::taldorQa: props = channelProps("qachannels/$index$/generator", kind, 2, false); break;
    case AwgKind::taldorSg:
    case AwgKind::taldorQcSg: props = channelProps("sgchannels/$index$/awg", kind, 1, true); break;
    case AwgKind::none:
      QX_THROW(QXException("Unsupported AWG kind 0.", QX_ERROR_INVALID_ARGUMENT));
  }
  props.kind = kind;
  return props;
}

AwgDeviceProps makeAwgDeviceProps(const DeviceType& type, SequencerType sequencer, const std::string& givenName) {
  const AwgKind kind = awgKindOf(type.type(), sequencer);
  if (kind == AwgKind::none)
    QX_THROW(QXException(unsupportedAwgTypeText(type.type(), sequencer, givenName), QX_ERROR_INVALID_ARGUMENT));
  return awgDevicePropsOfKind(kind, type.hasOption(DeviceOption::ME));
}

AwgDeviceProps makeAwgDeviceProps(DeviceTypeHolder& source, SequencerType sequencer) {
  return makeAwgDeviceProps(ensureDeviceTypeAndOptions(source), sequencer);
}

}  // namespace qorvex
