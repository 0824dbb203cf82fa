#include "qxInterface/qxCore/save/sxm/sxm_file.hpp"

#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "support/exception_text.hpp"
#include "support/log_capture.hpp"
#include "support/save_fixture/save_fixture_cases.hpp"
#include "support/temp_dir.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

namespace qorvex {
namespace {

namespace sfs = std::filesystem;

// The images of an SXM file: the floats after the 0x1A 0x04 mark.
std::vector<float> images(const sfs::path& file) {
  const auto bytes = test::readFile(file);
  const auto mark = bytes.find("\x1a\x04");
  std::vector<float> out;
  for (auto i = mark + 2; i + 4 <= bytes.size(); i += 4) {
    std::uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) bits = (bits << 8) | static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
    out.push_back(std::bit_cast<float>(bits));
  }
  return out;
}

class SxmTest : public ::testing::Test {
protected:
  test::TempDir dir;
  sfs::path folder() const { return dir / "run_000"; }
};

TEST_F(SxmTest, TemplateIsKeptAsGiven) { EXPECT_EQ(sxmTemplateText().size(), 960u); }

TEST_F(SxmTest, ForwardAndReversedBackwardImagesPerChannel) {
  auto fixture = test::makeSaveFixtureCase("grid");
  SxmInterface sxm(dir.str(), "run", 0, 5);
  EXPECT_EQ(sxm.save(fixture.tree), 2u);
  // Two chunks: files 5 and 6, each 16 images of 12 floats.
  const auto values = images(folder() / "dev1234_demods_3_sample_00005.sxm");
  ASSERT_EQ(values.size(), 16u * 12u);
  EXPECT_TRUE(sfs::exists(folder() / "dev1234_demods_3_sample_00006.sxm"));
  // Channel 7 ("y"): the backward image holds each forward row reversed.
  const auto* forward = &values[14 * 12];
  const auto* backward = &values[15 * 12];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(backward[r * 4 + c], forward[r * 4 + 3 - c]);
  }
  const auto text = test::readFile(folder() / "dev1234_demods_3_sample_00005.sxm");
  EXPECT_NE(text.find("3\ty\t-\tboth\t0.0E+0\t0.0E+0\n\n:SCANIT_END:\n"), std::string::npos);
  EXPECT_NE(text.find(":SCAN_PIXELS:\n4\t3\n"), std::string::npos);
}

TEST_F(SxmTest, ShortAndLongImagesFitTheGrid) {
  test::LogCapture log(4);
  auto fixture = test::makeSaveFixtureCase("grid");
  SxmInterface sxm(dir.str(), "run", 0, 0);
  sxm.save(fixture.tree);
  // 10 impedance samples for 12 points: complete rows reversed, then NaN.
  const auto imp = images(folder() / "dev1234_imps_0_sample_00000.sxm");
  ASSERT_EQ(imp.size(), 20u * 12u);
  EXPECT_TRUE(std::isnan(imp[10]) && std::isnan(imp[11]));
  EXPECT_EQ(imp[12 + 0], imp[3]);
  EXPECT_EQ(imp[12 + 4], imp[7]);
  EXPECT_EQ(imp[12 + 8], imp[8]);  // an incomplete row stays as recorded
  EXPECT_TRUE(std::isnan(imp[12 + 10]));
  // 14 bidirectional doubles: rows 0 and 2 forward, 1 and 3 backward, cut to 12.
  const auto dbl = images(folder() / "dev1234_pids_0_value_00000.sxm");
  ASSERT_EQ(dbl.size(), 2u * 12u);
  EXPECT_FLOAT_EQ(dbl[4], static_cast<float>(3.25 * 8.123456789));
  EXPECT_TRUE(log.contains("padded with NaN or cut"));
}

// The header as readers see it: each ":KEY:" line with the lines below it.
std::map<std::string, std::vector<std::string>> headerSections(const std::string& file) {
  std::map<std::string, std::vector<std::string>> sections;
  std::istringstream in(file.substr(0, file.find(":SCANIT_END:")));
  std::string key;
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 1 && line.front() == ':' && line.back() == ':') {
      key = line;
      sections[key];
    } else {
      sections[key].push_back(line);
    }
  }
  return sections;
}

std::size_t fieldCount(const std::string& line) { return static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t')) + 1; }

TEST_F(SxmTest, HeaderNamesEveryValueItHolds) {
  auto fixture = test::makeSaveFixtureCase("grid");
  SxmInterface sxm(dir.str(), "run", 0, 0);
  sxm.save(fixture.tree);
  for (const auto* name : {"dev1234_demods_3_sample_00000.sxm", "dev1234_imps_0_sample_00000.sxm"}) {
    SCOPED_TRACE(name);
    const auto text = test::readFile(folder() / name);
    const auto header = text.substr(0, text.find(":SCANIT_END:"));
    EXPECT_EQ(header.find("${"), std::string::npos) << "placeholder left in the header";
    auto sections = headerSections(text);
    const auto& z = sections[":Z-CONTROLLER:"];
    ASSERT_EQ(z.size(), 2u);
    EXPECT_EQ(fieldCount(z[1]), fieldCount(z[0])) << z[0] << " / " << z[1];
    EXPECT_EQ(sections[":Grid>Delta:"], std::vector<std::string>{"2.500000E-01\t0.000000E+00"});
    EXPECT_EQ(sections[":Grid>Delay:"], std::vector<std::string>{"0.0E+0"});
    // Phases are stored in radians, as written.
    std::map<std::string, std::string> units;
    for (const auto& line : sections[":DATA_INFO:"]) {
      std::istringstream fields(line);
      std::string channel, channelName, unit;
      std::getline(fields, channel, '\t');
      std::getline(fields, channelName, '\t');
      std::getline(fields, unit, '\t');
      units[channelName] = unit;
    }
    EXPECT_EQ(units["phase"], "rad");
    EXPECT_EQ(units["phi"], "rad");
  }
}

TEST_F(SxmTest, ChunksWithoutGridWriteNothingAndRaiseTheReason) {
  for (const auto* name : {"samples", "impedance"}) {  // samples without a grid; sweeps
    SCOPED_TRACE(name);
    auto fixture = test::makeSaveFixtureCase(name);
    SxmInterface sxm(dir.str(), "run", 0, 0);
    const auto message = test::messageOf<QXException>([&] { sxm.save(fixture.tree); });
    EXPECT_FALSE(sfs::exists(folder()));
    EXPECT_NE(message.find("the data has no SXM form"), std::string::npos) << message;
    EXPECT_NE(message.find(dir.str()), std::string::npos) << message;
  }
}

TEST_F(SxmTest, AnEmptyTreeSaysNothing) {
  test::LogCapture log(4);
  CoreNodeTree empty;
  SxmInterface(dir.str(), "run", 0, 0).save(empty);
  EXPECT_FALSE(log.contains("no SXM form"));
}

TEST(SxmFit, ForwardRowReversedInTheBackwardImage) {
  std::vector<std::vector<float>> img = {{1, 2, 3, 4}, {1, 2, 3, 4}};
  EXPECT_FALSE(fitSxmImages(img, 4, 1, true));
  EXPECT_EQ(img[0], (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(img[1], (std::vector<float>{4, 3, 2, 1}));
}

}  // namespace
}  // namespace qorvex
