// Device kinds, their node paths and limits, and the image checksum.
#include "modules/awg/awg_device_props.hpp"
#include "modules/awg/crc16.hpp"
#include "support/exception_text.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qorvex {
namespace {

struct KindCase {
  const char* name;
  DeviceTypeCode type;
  SequencerType sequencer;
  AwgKind kind;
  const char* dataPath;
  std::uint32_t maxElfSize;
  std::uint32_t waveMemoryBase;
  std::int32_t sampleFormat;
  bool fifoPlayCapable;
  const char* revisionPath;
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

const std::uint32_t mib256 = 0x10000000, gib2 = 0x80000000;

const KindCase kKindCases[] = {
    {"VarnLI", DeviceTypeCode::VarnLI, SequencerType::automatic, AwgKind::vornik, "/$device$/awgs/$index$/elf/data", mib256, 0xD0000000, 0, false, "/$device$/system/fpgarevision"},
    {"VarnIA_sg", DeviceTypeCode::VarnIA, SequencerType::sg, AwgKind::vornik, "/$device$/awgs/$index$/elf/data", mib256, 0xD0000000, 0, false, "/$device$/system/fpgarevision"},
    {"Corvan8", DeviceTypeCode::Corvan8, SequencerType::automatic, AwgKind::mosket, "/$device$/awgs/$index$/elf/data", mib256, 0x80000000, 1, true, "/$device$/system/slaverevision"},
    {"Corvan4_qa", DeviceTypeCode::Corvan4, SequencerType::qa, AwgKind::mosket, "/$device$/awgs/$index$/elf/data", mib256, 0x80000000, 1, true, "/$device$/system/slaverevision"},
    {"VarnQA", DeviceTypeCode::VarnQA, SequencerType::automatic, AwgKind::preval, "/$device$/awgs/$index$/elf/data", mib256, 0xD0000000, 0, false, "/$device$/system/fpgarevision"},
    {"BriskQA4", DeviceTypeCode::BriskQA4, SequencerType::automatic, AwgKind::taldorQa, "/$device$/qachannels/$index$/generator/elf/data", gib2, 0, 2, false, "/$device$/system/fpgarevision"},
    {"BriskSG8", DeviceTypeCode::BriskSG8, SequencerType::qa, AwgKind::taldorSg, "/$device$/sgchannels/$index$/awg/elf/data", gib2, 0, 1, true, "/$device$/system/fpgarevision"},
    {"BriskQC_qa", DeviceTypeCode::BriskQC, SequencerType::qa, AwgKind::taldorQa, "/$device$/qachannels/$index$/generator/elf/data", gib2, 0, 2, false, "/$device$/system/fpgarevision"},
    {"BriskQC_sg", DeviceTypeCode::BriskQC, SequencerType::sg, AwgKind::taldorQcSg, "/$device$/sgchannels/$index$/awg/elf/data", gib2, 0, 1, true, "/$device$/system/fpgarevision"},
};

class AwgKindTable : public ::testing::TestWithParam<KindCase> {};

TEST_P(AwgKindTable, KindPathsAndLimits) {
  const auto& c = GetParam();
  EXPECT_EQ(awgKindOf(c.type, c.sequencer), c.kind);
  const auto props = awgDevicePropsOfKind(c.kind, false);
  EXPECT_EQ(props.kind, c.kind);
  EXPECT_EQ(props.elfDataPath, c.dataPath);
  const std::string base = std::string(c.dataPath).substr(0, std::string(c.dataPath).size() - std::string("/elf/data").size());
  EXPECT_EQ(props.progressPath, base + "/elf/progress");
  EXPECT_EQ(props.enablePath, base + "/enable");
  EXPECT_EQ(props.maxElfSize, c.maxElfSize);
  EXPECT_EQ(props.waveMemoryBase, c.waveMemoryBase);
  EXPECT_EQ(props.sampleFormat, c.sampleFormat);
  EXPECT_EQ(props.fifoPlayCapable, c.fifoPlayCapable);
  EXPECT_EQ(props.revisionPath, c.revisionPath);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AwgKindTable, ::testing::ValuesIn(kKindCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AwgKind, TypesWithoutSequencerHaveNone) {
  EXPECT_EQ(awgKindOf(DeviceTypeCode::BriskQC, SequencerType::automatic), AwgKind::none);
  EXPECT_EQ(awgKindOf(DeviceTypeCode::BriskLI, SequencerType::qa), AwgKind::none);
  EXPECT_EQ(awgKindOf(DeviceTypeCode::None, SequencerType::sg), AwgKind::none);
}

TEST(AwgKind, CorvanExtendedMemoryRaisesTheImageLimit) {
  const DeviceType plain(makeGenericDeviceType("Corvan8", ""));
  const DeviceType extended(makeGenericDeviceType("Corvan8", "ME"));
  EXPECT_EQ(makeAwgDeviceProps(plain, SequencerType::automatic).maxElfSize, mib256);
  EXPECT_EQ(makeAwgDeviceProps(extended, SequencerType::automatic).maxElfSize, gib2);
}

TEST(AwgKind, UnsupportedTypeNamesTypeAndSequencer) {
  const DeviceType qc(makeGenericDeviceType("BriskQC", ""));
  try {
    makeAwgDeviceProps(qc, SequencerType::automatic);
    FAIL() << "no exception";
  } catch (const QXException& e) {
    // The message, then the types that have a sequencer.
    EXPECT_STREQ(e.what(), "Unsupported device or sequencer type (BriskQC, sequencer: auto). Device types with an "
                           "AWG sequencer: Varn, VarnLI, VarnAWG, VarnQA, VarnIA, Corvan4, Corvan8, BriskQA2, "
                           "BriskQA4, BriskSG4, BriskSG8, and BriskQC with sequencer qa or sg.");
    EXPECT_EQ(e.code(), 0x801F);
  }
  EXPECT_EQ(unsupportedAwgTypeMessage(DeviceTypeCode::BriskLI, SequencerType::sg),
            "Unsupported device or sequencer type (BriskLI, sequencer: SG).");
}

// Check values of CRC-16/CCITT-FALSE; Python's binascii.crc_hqx(data, 0xFFFF)
// agrees (tests/python/test_awg_module.py compares an uploaded image).
TEST(Crc16, CcittFalseCheckValues) {
  const std::string check = "123456789";
  EXPECT_EQ(crc16CcittFalse({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0x29B1);
  EXPECT_EQ(crc16CcittFalse({}), 0xFFFF);
  const std::vector<std::uint8_t> zeros(4, 0);
  EXPECT_EQ(crc16CcittFalse(zeros), 0x84C0);
}

}  // namespace
}  // namespace qorvex
