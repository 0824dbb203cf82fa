// Which AWG cores one compile run covers: single cores, Corvan channel
// groups and synchronised groups of Corvan instruments.
#include "modules/awg/awg_rig.hpp"
#include "modules/awg/mosket_awg.hpp"
#include "support/exception_text.hpp"

#include <gtest/gtest.h>

namespace qorvex::test {
namespace {

class AwgCores : public ::testing::Test {
protected:
  AwgCores()
      : rig({awgDevice("Corvan8", "dev8001"), awgDevice("Corvan4", "dev8002"), awgDevice("Corvan8", "dev8003"),
             awgDevice("VarnLI", "dev2345"), awgDevice("BriskQC", "dev12001")}) {}

  std::unique_ptr<detail::AwgDevice> deviceObject(const std::string& id, SequencerType sequencer = SequencerType::automatic) {
    const auto [type, kind] = deviceKindOfDevice(id, *rig.device, sequencer);
    return makeAwgDevice(id, type, kind, sequencer, *rig.device);
  }

  void group(const std::string& devices, std::int64_t status) {
    rig.setText("/qx/mds/groups/0/devices", devices);
    rig.setNode("/qx/mds/groups/0/status", status);
  }

  AwgRig rig;
};

struct GroupingCase {
  const char* name;
  std::int64_t grouping;
  std::uint64_t numCores;
  std::vector<std::uint64_t> indices;
};

void PrintTo(const GroupingCase& c, std::ostream* out) { *out << c.name; }

class CorvanGrouping : public AwgCores, public ::testing::WithParamInterface<GroupingCase> {};

TEST_P(CorvanGrouping, CoresOfIndexOne) {
  const auto& c = GetParam();
  rig.setNode("/dev8001/system/awg/channelgrouping", c.grouping);
  auto device = deviceObject("dev8001");
  AwgModuleSettings settings;
  settings.index = 1;
  ASSERT_TRUE(device->collectCores(settings, true));
  EXPECT_EQ(settings.devices, std::vector<std::string>{"dev8001"});
  EXPECT_EQ(settings.numCores, c.numCores);
  EXPECT_EQ(settings.coreIndices, c.indices);
  ASSERT_EQ(settings.cores.size(), c.numCores);
  for (const auto& core : settings.cores) EXPECT_EQ(core->props().kind, AwgKind::mosket);
}

INSTANTIATE_TEST_SUITE_P(Groupings, CorvanGrouping,
                         ::testing::Values(GroupingCase{"single", 0, 1, {1}}, GroupingCase{"pairs", 1, 2, {2, 3}},
                                           GroupingCase{"quad", 2, 4, {4, 5, 6, 7}},
                                           // An invalid grouping is taken as 0 (with a warning).
                                           GroupingCase{"invalid", 5, 1, {1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AwgCores, SingleCoreDevicesTakeTheIndexAsItIs) {
  auto varn = deviceObject("dev2345");
  AwgModuleSettings settings;
  settings.index = 3;
  ASSERT_TRUE(varn->collectCores(settings, true));
  EXPECT_EQ(settings.numCores, 1u);
  EXPECT_EQ(settings.coreIndices, std::vector<std::uint64_t>{3});
  EXPECT_EQ(settings.cores.front()->props().elfDataPath, "/$device$/awgs/$index$/elf/data");
}

TEST_F(AwgCores, BriskQcNeedsASequencerType) {
  EXPECT_EQ(deviceObject("dev12001", SequencerType::qa)->props().elfDataPath,
            "/$device$/qachannels/$index$/generator/elf/data");
  EXPECT_EQ(deviceObject("dev12001", SequencerType::sg)->props().elfDataPath, "/$device$/sgchannels/$index$/awg/elf/data");
  AwgDeviceAccessor accessor;
  accessor.reset(*rig.device, "dev12001", SequencerType::automatic);
  EXPECT_FALSE(accessor.isValid());
  EXPECT_EQ(messageOf<QXException>([&] { accessor.handleNoValue(); }), "The sequencertype node must be set.");
  accessor.reset(*rig.device, "", SequencerType::automatic);
  EXPECT_EQ(messageOf<QXException>([&] { accessor.handleNoValue(); }), "The device node must be set.");
}

struct GroupCase {
  const char* name;
  const char* devices;
  std::int64_t status;
  const char* error;  // empty: the group forms
  std::int32_t mdsGroup = 0;
};

void PrintTo(const GroupCase& c, std::ostream* out) { *out << c.name; }

class SyncGroup : public AwgCores, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(SyncGroup, StrictThrowsAndLaxReturnsFalse) {
  const auto& c = GetParam();
  group(c.devices, c.status);
  rig.setNode("/dev8001/system/awg/channelgrouping", -1);
  rig.setNode("/dev8003/raw/system/awg/fifoplay", 1);  // differs from dev8001: incompatible
  auto device = deviceObject("dev8001");
  AwgModuleSettings lax;
  lax.mdsGroup = c.mdsGroup;
  EXPECT_FALSE(device->collectCores(lax, false));
  AwgModuleSettings strict;
  strict.mdsGroup = c.mdsGroup;
  EXPECT_EQ(messageOf<QXException>([&] { device->collectCores(strict, true); }), c.error);
  // Nothing was written in either mode: the group never formed.
  EXPECT_EQ(rig.device->getInt(NodePath("/dev8002/system/awg/channelgrouping")), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, SyncGroup,
    ::testing::Values(GroupCase{"none", "", 2, "No synchronized devices found."},
                      GroupCase{"one", "dev8001", 2, "Not enough synchronized devices found."},
                      GroupCase{"unsynchronised", "dev8001,dev8002", 1, "MDS devices not synchronized."},
                      GroupCase{"fifoplay_differs", "dev8001,dev8003", 2, "Devices to be synchronized are incompatible."},
                      GroupCase{"not_corvan", "dev8001,dev2345", 2, "Devices to be synchronized are incompatible."},
                      GroupCase{"group_not_set", "dev8001,dev8002", 2,
                                "The synchronization group has not been set. The parameter 'mds/group' must be set to "
                                "a group number (0 or more) for devices whose channel grouping is -1.",
                                -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AwgCores, Corvan8WithCorvan4FormsSixCores) {
  group("dev8001,,dev8002", 2);
  rig.setNode("/dev8001/system/awg/channelgrouping", -1);
  auto device = deviceObject("dev8001");
  AwgModuleSettings lax;
  ASSERT_TRUE(device->collectCores(lax, false));
  EXPECT_EQ(lax.devices, (std::vector<std::string>{"dev8001", "dev8002"}));
  EXPECT_EQ(lax.numCores, 6u);
  EXPECT_EQ(lax.coreIndices, (std::vector<std::uint64_t>{0, 1, 2, 3, 0, 1}));
  EXPECT_EQ(lax.masterIndex, 3u);
  EXPECT_EQ(lax.cores[4]->device(), "dev8002");
  EXPECT_EQ(lax.cores[0].get(), lax.cores[3].get());
  // Only a strict collection puts every device of the group into group mode.
  EXPECT_EQ(rig.device->getInt(NodePath("/dev8002/system/awg/channelgrouping")), 0);
  AwgModuleSettings strict;
  ASSERT_TRUE(device->collectCores(strict, true));
  EXPECT_EQ(rig.device->getInt(NodePath("/dev8002/system/awg/channelgrouping")), -1);
}

TEST(AwgCombinedCores, PerCorvanType) {
  EXPECT_EQ(getNumCombinedCores(DeviceTypeCode::Corvan4), 2u);
  EXPECT_EQ(getNumCombinedCores(DeviceTypeCode::Corvan8), 4u);
  EXPECT_EQ(getMasterIndex(DeviceTypeCode::Corvan4), 0u);
  EXPECT_EQ(getMasterIndex(DeviceTypeCode::Corvan8), 3u);
  EXPECT_EQ(messageOf<QXException>([] { getNumCombinedCores(DeviceTypeCode::VarnLI); }),
            "Unsupported device or sequencer type (VarnLI, sequencer: auto).");
}

}  // namespace
}  // namespace qorvex::test
