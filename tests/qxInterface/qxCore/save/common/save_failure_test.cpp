// Every writer reports a file it could not write, naming the path: a folder
// that cannot be made, a data file on a full device.
#include "qxInterface/qxCore/save/csv/csv_interface.hpp"
#include "qxInterface/qxCore/save/mat/mat_interface.hpp"
#include "qxInterface/qxCore/save/sxm/sxm_file.hpp"
#include "qxInterface/qxCore/save/zview/zview_file.hpp"
#include "support/exception_text.hpp"
#include "support/save_fixture/save_fixture_cases.hpp"
#include "support/temp_dir.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace qorvex {
namespace {

namespace sfs = std::filesystem;

struct WriterCase {
  const char* label;
  const char* fixture;
  const char* firstFile;  // a file the writer writes into run_000
  std::function<void(const std::string& dir, CoreNodeTree& tree, const std::string& templates)> save;
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.label; }

class SaveFailureTest : public ::testing::TestWithParam<WriterCase> {
protected:
  test::TempDir dir;
  std::string save() {
    auto fixture = test::makeSaveFixtureCase(GetParam().fixture);
    return test::messageOf<QXException>([&] { GetParam().save(dir.str(), fixture.tree, (dir / "t").string()); });
  }
};

TEST_P(SaveFailureTest, AFileWhereTheFolderShouldBe) {
  test::writeFile(dir / "run_000", "in the way");
  const auto message = save();
  EXPECT_NE(message.find((dir / "run_000").string()), std::string::npos) << message;
}

TEST_P(SaveFailureTest, ADataFileOnAFullDevice) {
  sfs::create_directories(dir / "run_000");
  sfs::create_symlink("/dev/full", dir / "run_000" / GetParam().firstFile);
  const auto message = save();
  EXPECT_NE(message.find(GetParam().firstFile), std::string::npos) << message;
  EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Writers, SaveFailureTest,
    ::testing::Values(
        WriterCase{"Csv", "samples", "dev1234_demods_0_sample_00000.csv",
                   [](const std::string& d, CoreNodeTree& t, const std::string&) {
                     CSVInterface csv(d, "run", 0, 0, ";", false);
                     csv.write(t, "C");
                     csv.finish();
                   }},
        WriterCase{"ZView", "impedance", "dev1234_imps_0_sample_00000.txt",
                   [](const std::string& d, CoreNodeTree& t, const std::string& templates) {
                     ZViewInterface(d, "run", 0, true, templates).save(t);
                   }},
        WriterCase{"Mat", "samples", "run_00000.mat",
                   [](const std::string& d, CoreNodeTree& t, const std::string&) { MATInterface(d, "run", 0, 0).save(t); }},
        WriterCase{"Sxm", "grid", "dev1234_demods_3_sample_00000.sxm",
                   [](const std::string& d, CoreNodeTree& t, const std::string&) {
                     SxmInterface(d, "run", 0, 0).save(t);
                   }}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qorvex
