#include "qxInterface/qxCore/save/csv/csv_interface.hpp"

#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "qxInterface/qxCore/save/common/save_naming.hpp"
#include "support/exception_text.hpp"
#include "support/log_capture.hpp"
#include "support/save_fixture/save_fixture_cases.hpp"
#include "support/temp_dir.hpp"
#include "utils/exception/qx_exception.hpp"

#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace qorvex {
namespace {

namespace sfs = std::filesystem;
namespace pt = boost::property_tree;

std::shared_ptr<qxData<CoreDemodSample>> demodNode(std::size_t samples, bool module = true) {
  auto node = std::make_shared<qxData<CoreDemodSample>>(true);
  node->setModuleNode(module);
  node->growBy(1);
  for (std::size_t i = 0; i < samples; ++i) {
    node->lastDataChunk().data.push_back(
        CoreDemodSample{4096 + i, 0.000123457, -2.5e-05, 1000000.00001, 1.5708, 0, 0, 0.1, 0.2});
  }
  return node;
}

std::vector<std::string> lines(const sfs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Every file below `dir`, and whether all of them lie below it.
bool everythingBelow(const sfs::path& dir, const sfs::path& root) {
  const auto canonicalDir = sfs::weakly_canonical(dir).string();
  for (const auto& entry : sfs::recursive_directory_iterator(root)) {
    const auto p = sfs::weakly_canonical(entry.path()).string();
    if (p.rfind(canonicalDir, 0) != 0) return false;
  }
  return true;
}

class CsvSaveTest : public ::testing::Test {
protected:
  test::TempDir dir;
  sfs::path folder() const { return dir / "run_000"; }
};

TEST_F(CsvSaveTest, DemodulatorLinesAsGiven) {
  CoreNodeTree tree{{"/dev1234/demods/0/sample", demodNode(1)}};
  CSVInterface csv(dir.str(), "run", 0, 0, ";", false);
  EXPECT_EQ(csv.write(tree, "C"), 1u);
  csv.finish();
  EXPECT_EQ(lines(folder() / "dev1234_demods_0_sample_00000.csv"),
            (std::vector<std::string>{"chunk;timestamp;x;y;freq;phase;dio;trigger;auxin0;auxin1",
                                      "0;4096;0.000123457;-2.5e-05;1000000.00001;1.5708;0;0;0.1;0.2"}));
  const auto header = lines(folder() / "dev1234_demods_0_sample_header_00000.csv");
  ASSERT_EQ(header.size(), 2u);
  EXPECT_EQ(std::count(header[1].begin(), header[1].end(), ';'), 35);
  EXPECT_TRUE(sfs::is_regular_file(folder() / "structure.xml"));
}

TEST_F(CsvSaveTest, AFailedStructureFileTakesTheSavesDataFilesBack) {
  // A folder where structure.xml belongs: only its rename into place fails.
  sfs::create_directories(folder() / "structure.xml");
  CoreNodeTree tree{{"/dev1234/demods/0/sample", demodNode(3)}, {"/dev1234/demods/1/sample", demodNode(2)}};
  CSVInterface csv(dir.str(), "run", 0, 0, ";", false);
  csv.write(tree, "C");
  ASSERT_TRUE(sfs::exists(folder() / "dev1234_demods_0_sample_00000.csv"));
  const auto message = test::messageOf<QXException>([&] { csv.finish(); });
  EXPECT_NE(message.find("structure.xml"), std::string::npos) << message;
  std::vector<std::string> left;
  for (const auto& entry : sfs::directory_iterator(folder())) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"structure.xml"});
}

TEST_F(CsvSaveTest, RollOverRepeatsTheColumnRowAndListsBothFiles) {
  auto node = demodNode(12);
  node->growBy(1);
  for (std::size_t i = 0; i < 3; ++i) {
    CoreDemodSample sample = CoreDemodSample::makeDefault();
    sample.timestamp = 9000 + i;
    node->lastDataChunk().data.push_back(sample);
  }
  CoreNodeTree tree{{"/dev1/demods/0/sample", node}};
  CSVInterface csv(dir.str(), "run", 0, 0, ";", false);
  csv.maxLines = 10;
  csv.write(tree, "C");
  csv.finish();
  const auto first = lines(folder() / "dev1_demods_0_sample_00000.csv");
  const auto second = lines(folder() / "dev1_demods_0_sample_00001.csv");
  ASSERT_EQ(first.size(), 10u);
  ASSERT_EQ(second.size(), 7u);  // column row, the last 3 samples of chunk 0, the 3 of chunk 1
  EXPECT_EQ(first[0], second[0]);
  EXPECT_TRUE(sfs::is_regular_file(folder() / "dev1_demods_0_sample_header_00001.csv"));
  pt::ptree xml;
  pt::read_xml((folder() / "structure.xml").string(), xml);
  const auto& node0 = xml.get_child("root.run_000.node");
  EXPECT_EQ(node0.get<std::string>("files"), "dev1_demods_0_sample_00000.csv dev1_demods_0_sample_00001.csv");
  EXPECT_EQ(node0.get<int>("file_count"), 2);
  EXPECT_EQ(node0.get<std::string>("chunk_size"), "12 3");
  EXPECT_EQ(node0.get<std::string>("header_files"),
            "dev1_demods_0_sample_header_00001.csv");
}

TEST_F(CsvSaveTest, RollOverBySize) {
  CoreNodeTree tree{{"/dev1/demods/0/sample", demodNode(40, false)}};
  CSVInterface csv(dir.str(), "run", 0, 0, ";", false);
  csv.maxBytes = 1000;
  csv.write(tree, "C");
  csv.finish();
  EXPECT_TRUE(sfs::is_regular_file(folder() / "dev1_demods_0_sample_00001.csv"));
  EXPECT_LE(sfs::file_size(folder() / "dev1_demods_0_sample_00000.csv"), 1100u);
}

TEST_F(CsvSaveTest, UnknownLocaleRaisesBeforeAnythingIsWritten) {
  CoreNodeTree tree{{"/dev1/demods/0/sample", demodNode(1)}};
  CSVInterface csv(dir.str(), "run", 0, 0, ";", false);
  EXPECT_EQ(test::messageOf<QXException>([&] { csv.write(tree, "xx_NOWHERE.UTF-8"); }),
            "Unknown CSV locale 'xx_NOWHERE.UTF-8'.");
  EXPECT_TRUE(sfs::is_empty(dir.path()));
}

TEST_F(CsvSaveTest, LastValueLineForNodesWithoutData) {
  auto node = std::make_shared<qxData<CoreDouble>>(true);
  node->growBy(2);
  node->lastSample = CoreDouble{99, 0.5};
  CoreNodeTree tree{{"/dev1/oscs/0/freq", node}};
  CSVInterface csv(dir.str(), "run", 0, 0, ";", false);
  csv.write(tree, "C");
  csv.finish();
  EXPECT_EQ(lines(folder() / "dev1_oscs_0_freq_00000.csv"),
            (std::vector<std::string>{"chunk;timestamp;value", "0;99;0.5"}));
}

TEST_F(CsvSaveTest, NumbersHoldingTheSeparatorAreQuoted) {
  auto node = std::make_shared<qxData<CoreDouble>>(true);
  node->growBy(1);
  node->lastDataChunk().data.push_back(CoreDouble{1234567, 0.5});
  CoreNodeTree tree{{"/dev1/x", node}};
  CSVInterface csv(dir.str(), "run", 0, 0, ",", false);
  csv.write(tree, "de_DE.UTF-8");
  csv.finish();  // the folder the save makes appears whole
  EXPECT_EQ(lines(folder() / "dev1_x_00000.csv"),
            (std::vector<std::string>{"chunk,timestamp,value", "0,1.234.567,\"0,5\""}));
}

TEST_F(CsvSaveTest, SecondWriteContinuesTheWriter) {
  CSVInterface csv(dir.str(), "run", 0, 0, ";", false);
  CoreNodeTree first{{"/dev1/demods/0/sample", demodNode(2)}};
  CoreNodeTree second{{"/dev1/demods/0/sample", demodNode(1)}};
  csv.write(first, "C");
  csv.write(second, "C");
  csv.finish();
  const auto all = lines(folder() / "dev1_demods_0_sample_00000.csv");
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[3].substr(0, 2), "1;");
}

TEST_F(CsvSaveTest, HostileNamesStayBelowTheDirectoryAndTheStructureParses) {
  for (const char* base : {"../x", "&#47;..", "a\\b", "R&amp;D", "run.1", "2023 test", "&amp;#0;"}) {
    auto fixture = test::makeSaveFixtureCase("hostile");
    CSVInterface csv(dir.str(), base, 0, 0, ";", false);
    csv.write(fixture.tree, "C");
    csv.finish();
    const auto folderPath = dir / makeNumberedFolderName(base, 0);
    ASSERT_TRUE(sfs::is_directory(folderPath)) << base;
    pt::ptree xml;
    EXPECT_NO_THROW(pt::read_xml((folderPath / "structure.xml").string(), xml)) << base;
    std::size_t nodes = 0;
    for (const auto& [name, element] : xml.get_child("root")) {
      if (name == "header") continue;
      for (const auto& child : element) nodes += child.first == "node" ? 1 : 0;
    }
    EXPECT_EQ(nodes, fixture.tree.size()) << base;
  }
  EXPECT_TRUE(everythingBelow(dir.path(), dir.path()));
  std::size_t folders = 0;
  for (const auto& entry : sfs::directory_iterator(dir.path())) folders += entry.is_directory() ? 1 : 0;
  EXPECT_EQ(folders, 7u);
}

TEST_F(CsvSaveTest, ADotInTheBaseNameNestsNoElements) {
  CoreNodeTree tree{{"/dev1/demods/0/sample", demodNode(1)}};
  CSVInterface csv(dir.str(), "run.1", 0, 0, ";", false);
  csv.write(tree, "C");
  csv.finish();
  pt::ptree xml;
  pt::read_xml((dir / "run.1_000" / "structure.xml").string(), xml);
  EXPECT_EQ(xml.get_child("root").count("run"), 0u);
  EXPECT_EQ(xml.get_child("root").count("run.1_000"), 1u);
  EXPECT_EQ(xml.get_child(pt::ptree::path_type("root/run.1_000/node/<xmlattr>/key", '/')).data(),
            "/dev1/demods/0/sample");
}

TEST_F(CsvSaveTest, ChangedElementNamesKeepTheRealFolderName) {
  EXPECT_EQ(xmlElementName("2023 test_000"), "_2023_test_000");
  EXPECT_EQ(xmlElementName("R&amp;D_000"), "R_amp_D_000");
  CoreNodeTree tree{{"/dev1/demods/0/sample", demodNode(1)}};
  CSVInterface csv(dir.str(), "2023 test", 0, 0, ";", false);
  csv.write(tree, "C");
  csv.finish();
  pt::ptree xml;
  pt::read_xml((dir / "2023 test_000" / "structure.xml").string(), xml);
  EXPECT_EQ(xml.get<std::string>("root._2023_test_000.<xmlattr>.folder"), "2023 test_000");
}

TEST_F(CsvSaveTest, AFileWhereTheFolderShouldBeRaisesWithThePath) {
  test::writeFile(folder(), "in the way");
  CoreNodeTree tree{{"/dev1/demods/0/sample", demodNode(1)}};
  CSVInterface csv(dir.str(), "run", 0, 0, ";", false);
  const auto message = test::messageOf<QXException>([&] { csv.write(tree, "C"); });
  EXPECT_NE(message.find(folder().string()), std::string::npos) << message;
}

TEST_F(CsvSaveTest, ADataFileOnAFullDeviceRaisesWithThePath) {
  sfs::create_directories(folder());
  sfs::create_symlink("/dev/full", folder() / "dev1_demods_0_sample_00000.csv");
  CoreNodeTree tree{{"/dev1/demods/0/sample", demodNode(2000)}};
  CSVInterface csv(dir.str(), "run", 0, 0, ";", false);
  const auto message = test::messageOf<QXException>([&] { csv.write(tree, "C"); });
  EXPECT_NE(message.find("dev1_demods_0_sample_00000.csv"), std::string::npos) << message;
  EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
}

// Each node's structure entry names only files the save left, each once, and
// counts them; returns the entries' file lists by node path. (Wave nodes other
// than scopes have no entry, so not every file is listed.)
std::map<std::string, std::string> expectStructureListsSavedFiles(const sfs::path& folder, const std::string& element) {
  std::map<std::string, std::string> filesByNode;
  pt::ptree xml;
  pt::read_xml((folder / "structure.xml").string(), xml);
  std::multiset<std::string> listed;
  for (const auto& [name, node] : xml.get_child("root." + element)) {
    if (name != "node") continue;
    std::istringstream files(node.get<std::string>("files"));
    std::size_t count = 0;
    for (std::string file; files >> file; ++count) listed.insert(file);
    const auto key = node.get<std::string>("<xmlattr>.key");
    EXPECT_EQ(node.get<std::size_t>("file_count"), count) << key;
    filesByNode[key] = node.get<std::string>("files");
    std::istringstream headers(node.get<std::string>("header_files"));
    for (std::string file; headers >> file;) listed.insert(file);
  }
  std::multiset<std::string> present;
  for (const auto& entry : sfs::directory_iterator(folder)) {
    if (entry.path().filename() != "structure.xml") present.insert(entry.path().filename().string());
  }
  std::vector<std::string> missing;
  std::set_difference(listed.begin(), listed.end(), present.begin(), present.end(), std::back_inserter(missing));
  EXPECT_EQ(missing, std::vector<std::string>{});
  return filesByNode;
}

TEST_F(CsvSaveTest, NodesWithoutDataListNoFiles) {
  for (const std::string fixtureCase : {"samples", "waves", "impedance"}) {
    for (const std::uint64_t maxLines : {std::uint64_t{3}, CSVFile::kMaxLines}) {
      SCOPED_TRACE(fixtureCase + " " + std::to_string(maxLines));
      test::TempDir root;
      auto fixture = test::makeSaveFixtureCase(fixtureCase);
      fixture.tree["/dev1/demods/6/sample"] = demodNode(0);  // one empty chunk
      fixture.tree["/dev1/demods/7/sample"] = std::make_shared<qxData<CoreDemodSample>>(true);  // no chunk
      CSVInterface csv(root.str(), "run", 0, 0, ";", false);
      csv.maxLines = maxLines;
      csv.write(fixture.tree, "C");
      csv.write(fixture.tree, "C");  // a second write appends to the same files
      csv.finish();
      const auto files = expectStructureListsSavedFiles(root / "run_000", "run_000");
      EXPECT_EQ(files.at("/dev1/demods/6/sample"), "");
      EXPECT_EQ(files.at("/dev1/demods/7/sample"), "");
    }
  }
}

TEST_F(CsvSaveTest, ASaveOfNodesWithoutDataDescribesThemWithoutFiles) {
  CoreNodeTree tree{{"/dev1/demods/1/sample", demodNode(0)},
                    {"/dev1/demods/2/sample", std::make_shared<qxData<CoreDemodSample>>(true)}};
  CSVInterface csv(dir.str(), "run", 0, 0, ";", false);
  csv.write(tree, "C");
  csv.finish();
  const auto files = expectStructureListsSavedFiles(folder(), "run_000");
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"/dev1/demods/1/sample", ""}, {"/dev1/demods/2/sample", ""}}));
}

TEST_F(CsvSaveTest, EmptyTreeLogsTheMissingFolder) {
  test::LogCapture log(5);
  CoreNodeTree tree;
  CSVInterface csv(dir.str(), "run", 0, 0, ";", false);
  EXPECT_EQ(csv.write(tree, "C"), 0u);
  csv.finish();
  EXPECT_TRUE(log.contains("Directory to write structure.xml does not exist: " + folder().string()));
  EXPECT_TRUE(sfs::is_empty(dir.path()));
}

}  // namespace
}  // namespace qorvex
