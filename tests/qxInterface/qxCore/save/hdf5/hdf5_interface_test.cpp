#include "qxInterface/qxCore/save/hdf5/hdf5_interface.hpp"

#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_library.hpp"
#include "support/exception_text.hpp"
#include "support/log_capture.hpp"
#include "support/param_names.hpp"
#include "support/temp_dir.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace qorvex {
namespace {

namespace sfs = std::filesystem;

// A node of doubles whose chunks carry these created timestamps (module
// node) or none (raw node); chunk k holds `sizes[k]` values k*100, k*100+1, ...
std::shared_ptr<qxData<CoreDouble>> doubles(bool module, const std::vector<std::uint64_t>& created,
                                            const std::vector<std::size_t>& sizes) {
  auto node = std::make_shared<qxData<CoreDouble>>(true);
  node->setModuleNode(module);
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    node->growBy(1);
    auto& chunk = node->lastDataChunk();
    chunk.header->createdtimestamp = k < created.size() ? created[k] : 0;
    for (std::size_t i = 0; i < sizes[k]; ++i) {
      chunk.data.push_back({k * 100 + i, static_cast<double>(k * 100 + i)});
      node->lastSample = chunk.data.back();
    }
  }
  return node;
}

// The local time zone of one test.
class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
  std::optional<std::string> previous_;
};

class Hdf5InterfaceTest : public ::testing::Test {
protected:
  sfs::path folder() const { return dir / "run_000"; }
  std::string file(std::uint64_t number) const {
    char name[32];
    std::snprintf(name, sizeof name, "run_%05llu.h5", static_cast<unsigned long long>(number));
    return (folder() / name).string();
  }
  std::uint64_t save(CoreNodeTree& tree, std::uint64_t counter = 0, bool autosave = false, int separate = 0) {
    HDF5Interface hdf5(dir.str(), "run", 0, "sweep", "DEV1", counter, autosave, separate);
    return hdf5.save(tree);
  }

  test::TempDir dir;
};

// Which chunk of which node lands in which group.
struct IndexCase {
  std::string name;
  std::function<CoreNodeTree()> tree;
  std::uint64_t count;
  // group path -> first value of its "value" column
  std::vector<std::pair<std::string, double>> groups;
  std::vector<std::string> absent;
};
void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

class Hdf5ChunkIndexTest : public Hdf5InterfaceTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(Hdf5ChunkIndexTest, ChunksLandInTheirGroups) {
  const auto& c = GetParam();
  auto tree = c.tree();
  EXPECT_EQ(save(tree), c.count);
  if (c.count == 0) {
    EXPECT_FALSE(sfs::exists(file(0)));
    return;
  }
  test::Hdf5Reader f(file(0));
  ASSERT_TRUE(f.isOpen());
  for (const auto& [group, first] : c.groups) {
    const auto values = f.doubles(group + "/value");
    ASSERT_FALSE(values.empty()) << group;
    EXPECT_EQ(values.front(), first) << group;
  }
  for (const auto& group : c.absent) EXPECT_FALSE(f.exists(group)) << group;
}

INSTANTIATE_TEST_SUITE_P(
    Trees, Hdf5ChunkIndexTest,
    ::testing::Values(
        IndexCase{"shared_created_timestamps",
                  [] {
                    return CoreNodeTree{{"/dev1/a", doubles(true, {100, 200, 300}, {1, 1, 1})},
                                        {"/dev1/b", doubles(true, {100, 200, 300}, {1, 1, 1})},
                                        {"/dev1/c", doubles(true, {100, 200, 300}, {1, 1, 1})}};
                  },
                  3,
                  {{"/000/dev1/a", 0}, {"/001/dev1/b", 100}, {"/002/dev1/c", 200}},
                  {"/003"}},
        IndexCase{"equal_created_timestamps_in_one_node",
                  [] { return CoreNodeTree{{"/dev1/a", doubles(true, {7, 7, 9}, {1, 1, 1})}}; },
                  3,
                  {{"/000/dev1/a", 0}, {"/001/dev1/a", 100}, {"/002/dev1/a", 200}},
                  {}},
        IndexCase{"equal_timestamps_across_nodes_share_an_index",
                  [] {
                    return CoreNodeTree{{"/dev1/a", doubles(true, {5, 5}, {1, 1})},
                                        {"/dev1/b", doubles(true, {5, 6}, {1, 1})}};
                  },
                  3,
                  {{"/000/dev1/a", 0}, {"/000/dev1/b", 0}, {"/001/dev1/a", 100}, {"/002/dev1/b", 100}},
                  {"/001/dev1/b", "/002/dev1/a"}},
        IndexCase{"raw_nodes_keep_every_chunk",
                  [] {
                    return CoreNodeTree{{"/dev1/a", doubles(false, {}, {2, 3, 1})},
                                        {"/dev1/b", doubles(false, {}, {1})}};
                  },
                  3,
                  {{"/000/dev1/a", 0}, {"/001/dev1/a", 100}, {"/002/dev1/a", 200}, {"/000/dev1/b", 0}},
                  {"/001/dev1/b", "/002/dev1/b"}},
        IndexCase{"raw_node_shorter_than_the_module_index",
                  [] {
                    return CoreNodeTree{{"/dev1/a", doubles(false, {}, {1})},
                                        {"/dev1/m", doubles(true, {10, 20, 30}, {1, 1, 1})}};
                  },
                  3,
                  {{"/000/dev1/a", 0}, {"/002/dev1/m", 200}},
                  {"/001/dev1/a", "/002/dev1/a"}},
        IndexCase{"first_node_without_chunks",
                  [] {
                    return CoreNodeTree{{"/dev1/a", doubles(true, {}, {})},
                                        {"/dev1/b", doubles(true, {4}, {2})}};
                  },
                  1,
                  {{"/000/dev1/b", 0}},
                  {"/000/dev1/a"}},
        IndexCase{"no_node_with_chunks",
                  [] { return CoreNodeTree{{"/dev1/a", doubles(true, {}, {})}}; },
                  0,
                  {},
                  {}}),
    test::CaseName());

TEST_F(Hdf5InterfaceTest, AnAutosaveSeriesGoesOnNumberingGroupsInOneFile) {
  auto first = CoreNodeTree{{"/dev1/a", doubles(true, {1, 2, 3}, {1, 1, 1})}};
  auto second = CoreNodeTree{{"/dev1/a", doubles(true, {4}, {2})}};
  EXPECT_EQ(save(first, 0, true), 3u);
  EXPECT_EQ(save(second, 3, true), 1u);
  test::Hdf5Reader f(file(0));
  EXPECT_EQ(f.dims("/003/dev1/a/value"), std::vector<hsize_t>{2});
  EXPECT_FALSE(sfs::exists(file(1)));
}

TEST_F(Hdf5InterfaceTest, SeparateFilesEachHoldGroupZeroAndPassOverExistingFiles) {
  sfs::create_directories(folder());
  test::writeFile(file(5), "someone else's");
  test::writeFile(file(6), "and another one");
  auto tree = CoreNodeTree{{"/dev1/a", doubles(true, {1, 2}, {1, 1})}};
  EXPECT_EQ(save(tree, 5, true, 1), 2u);
  EXPECT_EQ(test::readFile(file(5)), "someone else's");
  EXPECT_EQ(test::readFile(file(6)), "and another one");
  for (const std::uint64_t number : {7u, 8u}) {
    test::Hdf5Reader f(file(number));
    ASSERT_TRUE(f.isOpen()) << number;
    EXPECT_EQ(f.doubles("/000/dev1/a/value").front(), number == 7 ? 0.0 : 100.0);
  }
  // A later save of the same series passes over its files as well.
  auto more = CoreNodeTree{{"/dev1/a", doubles(true, {3}, {1})}};
  EXPECT_EQ(save(more, 7, true, 1), 1u);
  EXPECT_TRUE(sfs::exists(file(9)));
}

// The size limit: a file over it is left for the next number.
struct SizeCase {
  std::string name;
  std::int64_t limitOffset;  // limit = size of the first file + offset
  std::uint64_t secondFile;
};
void PrintTo(const SizeCase& c, std::ostream* os) { test::printFields(c, os); }

class Hdf5FileSizeTest : public Hdf5InterfaceTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(Hdf5FileSizeTest, FileOverTheLimitIsNotWrittenAgain) {
  const auto& c = GetParam();
  auto first = CoreNodeTree{{"/dev1/a", doubles(true, {1}, {10})}};
  EXPECT_EQ(save(first), 1u);
  const auto size = sfs::file_size(file(0));
  auto second = CoreNodeTree{{"/dev1/a", doubles(true, {1}, {10})}};
  HDF5Interface hdf5(dir.str(), "run", 0, "sweep", "DEV1", 1, true, 0);
  hdf5.maxFileSize = static_cast<std::uint64_t>(static_cast<std::int64_t>(size) + c.limitOffset);
  EXPECT_EQ(hdf5.save(second), 1u);
  test::Hdf5Reader f(file(c.secondFile));
  EXPECT_TRUE(f.exists("/001/dev1/a/value"));
}

INSTANTIATE_TEST_SUITE_P(Limits, Hdf5FileSizeTest,
                         ::testing::Values(SizeCase{"one_byte_over", -1, 1}, SizeCase{"exactly_at", 0, 0}),
                         test::CaseName());

// The default limit on files grown (sparsely) to its size: HDF5 takes a file
// longer than its own end, so one of exactly the limit is still written to.
struct DefaultLimitCase {
  std::string name;
  std::uintmax_t grownTo;
  std::uint64_t secondFile;
};
void PrintTo(const DefaultLimitCase& c, std::ostream* os) { test::printFields(c, os); }

class Hdf5DefaultLimitTest : public Hdf5InterfaceTest, public ::testing::WithParamInterface<DefaultLimitCase> {};

TEST_P(Hdf5DefaultLimitTest, FileOfOneGigabyteIsTheLastWrittenTo) {
  const auto& c = GetParam();
  auto first = CoreNodeTree{{"/dev1/a", doubles(true, {1}, {10})}};
  EXPECT_EQ(save(first), 1u);
  sfs::resize_file(file(0), c.grownTo);
  auto second = CoreNodeTree{{"/dev1/a", doubles(true, {1}, {10})}};
  HDF5Interface hdf5(dir.str(), "run", 0, "sweep", "DEV1", 1, true, 0);
  EXPECT_EQ(hdf5.maxFileSize, 1000000000u);
  EXPECT_EQ(hdf5.save(second), 1u);
  test::Hdf5Reader f(file(c.secondFile));
  EXPECT_TRUE(f.exists("/001/dev1/a/value"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, Hdf5DefaultLimitTest,
                         ::testing::Values(DefaultLimitCase{"bytes_1000000001", 1000000001, 1},
                                           DefaultLimitCase{"bytes_1000000000", 1000000000, 0}),
                         test::CaseName());

TEST_F(Hdf5InterfaceTest, RootAttributesAreKeptFromTheFirstWriter) {
  ScopedTimeZone utc("UTC");
  const auto at = [](std::time_t t) {
    return [t] { return std::chrono::system_clock::from_time_t(t); };
  };
  auto first = CoreNodeTree{{"/dev1/a", doubles(true, {1}, {1})}};
  auto second = CoreNodeTree{{"/dev1/a", doubles(true, {2}, {1})}};
  HDF5Interface(dir.str(), "run", 0, "first", "DEVA", 0, true, 0, at(1676297109)).save(first);
  HDF5Interface(dir.str(), "run", 0, "second", "DEVB", 1, true, 0, at(1700000000)).save(second);
  test::Hdf5Reader f(file(0));
  EXPECT_TRUE(f.exists("/001/dev1/a"));
  EXPECT_EQ(f.attribute("/", "module"), "first");
  EXPECT_EQ(f.attribute("/", "devicetype"), "DEVA");
  EXPECT_EQ(f.attribute("/", "file creation date"), "Mon Feb 13 14:05:09 2023");
  EXPECT_EQ(f.attribute("/", "author"), "file created by Tessra, Quendal");
  EXPECT_EQ(f.attribute("/", "Tessra HDF5 Version"), "1.0");
}

TEST_F(Hdf5InterfaceTest, ARewrittenGroupKeepsItsFirstHeaderAndAttributes) {
  auto first = doubles(true, {1}, {3});
  first->lastDataChunk().header->name = "first";
  auto second = doubles(true, {1}, {3});
  second->lastDataChunk().header->name = "second";
  second->lastDataChunk().data[0].value = -1.0;
  second->setTimeBase(2.0);
  auto a = CoreNodeTree{{"/dev1/a", first}};
  auto b = CoreNodeTree{{"/dev1/a", second}};
  save(a);
  save(b);
  test::Hdf5Reader f(file(0));
  EXPECT_EQ(f.doubles("/000/dev1/a/value").front(), -1.0);  // same-shaped columns are replaced
  auto* name = f.member<char*>("/000/dev1/a/chunkheader", "name", [] {
    static const hid_t t = [] {
      const hid_t s = H5Tcopy(H5T_C_S1);
      H5Tset_size(s, H5T_VARIABLE);
      return s;
    }();
    return t;
  }());
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "first");
  H5free_memory(name);
  EXPECT_EQ(f.attribute("/000/dev1/a", "nodetype"), "CoreDouble");
}

TEST_F(Hdf5InterfaceTest, EmptyChunksOfRawNodesKeepTheirColumnsAligned) {
  // One timestamp per row however many value types the record spreads over.
  auto impedance = std::make_shared<qxData<CoreImpedanceSample>>(true);
  impedance->growBy(2);
  impedance->lastSample = CoreImpedanceSample::makeDefault();
  impedance->lastSample.timestamp = 77;
  auto scope = std::make_shared<qxData<CoreScopeWave>>(true);
  scope->growBy(2);
  scope->lastSample.timestamp = 88;
  scope->lastSample.sampleformat = 2;
  scope->lastSample.dataFloat = {1.0f, 2.0f};
  auto tree = CoreNodeTree{{"/dev1/imps/0/sample", impedance}, {"/dev1/scopes/0/wave", scope}};
  HDF5Interface hdf5(dir.str(), "run", 0, "", "", 0, false, 1);  // one file per index: group /000 appended
  EXPECT_EQ(hdf5.save(tree), 2u);
  test::Hdf5Reader f(file(0));
  EXPECT_EQ(f.uint64s("/000/dev1/imps/0/sample/timestamp"), std::vector<std::uint64_t>{77});
  EXPECT_EQ(f.dims("/000/dev1/imps/0/sample/flags"), std::vector<hsize_t>{1});
  EXPECT_EQ(f.uint64s("/000/dev1/scopes/0/wave/timestamp"), std::vector<std::uint64_t>{88});
  EXPECT_EQ(f.dims("/000/dev1/scopes/0/wave/wave"), std::vector<hsize_t>{2});
  EXPECT_EQ(f.attribute("/000/dev1/imps/0/sample", "nodetype"), "");  // empty chunks carry no attributes
}

TEST_F(Hdf5InterfaceTest, ChunkHeaderRecordCarriesTheChunksLossState) {
  auto node = doubles(true, {42}, {1});
  auto& chunk = node->lastDataChunk();
  chunk.dataloss = true;
  chunk.ratechange = true;
  chunk.blockloss = true;
  chunk.mindelta = 7;
  chunk.trigger = 5;
  chunk.header->triggernumber = 0x0102030405060708ULL;
  chunk.header->gridrows = 3;
  auto tree = CoreNodeTree{{"/dev1/a", node}};
  save(tree);
  test::Hdf5Reader f(file(0));
  const auto path = std::string("/000/dev1/a/chunkheader");
  EXPECT_EQ(f.member<std::uint8_t>(path, "dataloss", H5T_NATIVE_UINT8), 1u);
  EXPECT_EQ(f.member<std::uint8_t>(path, "ratechange", H5T_NATIVE_UINT8), 1u);
  EXPECT_EQ(f.member<std::uint64_t>(path, "mindelta", H5T_NATIVE_UINT64), 7u);
  EXPECT_EQ(f.member<std::uint64_t>(path, "trigger", H5T_NATIVE_UINT64), 5u);
  EXPECT_EQ(f.member<std::uint64_t>(path, "createdtimestamp", H5T_NATIVE_UINT64), 42u);
  EXPECT_EQ(f.member<std::uint64_t>(path, "triggernumber", H5T_NATIVE_UINT64), 0x0102030405060708ULL);
  EXPECT_EQ(f.member<std::uint32_t>(path, "gridrows", H5T_NATIVE_UINT32), 3u);
  const hid_t dataset = H5Dopen2(f.file(), path.c_str(), H5P_DEFAULT);
  const hid_t type = H5Dget_type(dataset);
  EXPECT_EQ(H5Tget_size(type), 200u);
  EXPECT_EQ(H5Tget_nmembers(type), 29);
  {
    detail::Hdf5ErrorPrintingOff quiet;  // the missing member is the point
    EXPECT_LT(H5Tget_member_index(type, "blockloss"), 0);
  }
  H5Tclose(type);
  H5Dclose(dataset);
}

TEST_F(Hdf5InterfaceTest, EmptyChunkTakesTheNewestValueNotAnEarlierChunk) {
  auto node = doubles(true, {1, 2, 3}, {2, 0, 1});  // last chunk holds 200
  auto tree = CoreNodeTree{{"/dev1/a", node}};
  EXPECT_EQ(save(tree), 3u);
  test::Hdf5Reader f(file(0));
  EXPECT_EQ(f.doubles("/001/dev1/a/value"), std::vector<double>{200.0});
  EXPECT_FALSE(f.exists("/001/dev1/a/chunkheader"));
}

TEST_F(Hdf5InterfaceTest, SweeperGroupsCarryTheirHeaderRecordOnce) {
  auto node = std::make_shared<qxData<CoreSweeperWave>>(true);
  node->setModuleNode(true);
  for (std::uint64_t k = 0; k < 2; ++k) {
    node->growBy(1);
    auto wave = CoreSweeperWave::defaultConstruct();
    wave.samplecount = 3 + k;
    wave.sweepmode = static_cast<std::uint8_t>(k + 1);
    wave.doubleColumns()["grid"] = std::vector<double>(wave.samplecount, 1.5);
    node->lastDataChunk().data.push_back(wave);
    node->lastDataChunk().header->createdtimestamp = 10;
  }
  auto tree = CoreNodeTree{{"/dev1/sweep", node}};
  HDF5Interface hdf5(dir.str(), "run", 0, "", "", 0, false, 1);  // both chunks into /000 of their own files
  EXPECT_EQ(hdf5.save(tree), 2u);
  test::Hdf5Reader f(file(0));
  EXPECT_EQ(f.member<std::uint64_t>("/000/dev1/sweep/sweeperheader", "samplecount", H5T_NATIVE_UINT64), 3u);
  EXPECT_EQ(f.member<std::uint8_t>("/000/dev1/sweep/sweeperheader", "sweepmode", H5T_NATIVE_UINT8), 1u);
  test::Hdf5Reader g(file(1));
  EXPECT_EQ(g.member<std::uint64_t>("/000/dev1/sweep/sweeperheader", "samplecount", H5T_NATIVE_UINT64), 4u);
  EXPECT_EQ(g.attribute("/000/dev1/sweep", "nodetype"), "CoreSweeperWave");
}

TEST_F(Hdf5InterfaceTest, VectorDataIsSkippedWithOneWarning) {
  test::LogCapture log(4);
  auto vectors = std::make_shared<qxData<CoreVectorData>>(true);
  vectors->growBy(3);
  auto tree = CoreNodeTree{{"/dev1/vec", vectors}, {"/dev1/a", doubles(true, {1, 2, 3}, {1, 1, 1})}};
  EXPECT_EQ(save(tree), 3u);
  std::size_t warnings = 0;
  for (const auto& line : log.lines()) warnings += line.find("/dev1/vec") != std::string::npos;
  EXPECT_EQ(warnings, 1u) << log.text();
  test::Hdf5Reader f(file(0));
  EXPECT_FALSE(f.exists("/000/dev1/vec"));
}

TEST_F(Hdf5InterfaceTest, ASaveOfOnlyVectorDataRaisesAndWritesNothing) {
  auto vectors = std::make_shared<qxData<CoreVectorData>>(true);
  vectors->growBy(2);
  vectors->lastDataChunk().data.emplace_back();
  auto tree = CoreNodeTree{{"/dev1/qa/result", vectors}};
  const auto message = test::messageOf<QXException>([&] { save(tree); });
  EXPECT_NE(message.find("/dev1/qa/result"), std::string::npos) << message;
  EXPECT_NE(message.find("has no HDF5 form"), std::string::npos) << message;
  EXPECT_NE(message.find("vector data"), std::string::npos) << message;
  EXPECT_TRUE(sfs::is_empty(dir.path()));
}

TEST_F(Hdf5InterfaceTest, AFileWhereTheFolderShouldBeIsReportedWithItsPath) {
  test::writeFile(folder(), "in the way");
  auto tree = CoreNodeTree{{"/dev1/a", doubles(true, {1}, {1})}};
  try {
    save(tree);
    FAIL() << "no failure";
  } catch (const QXException& e) {
    EXPECT_NE(std::string(e.what()).find(folder().string()), std::string::npos) << e.what();
  }
}

TEST_F(Hdf5InterfaceTest, AForeignFileAtTheFilePathIsNeitherReplacedNorReportedAsSaved) {
  sfs::create_directories(folder());
  test::writeFile(file(0), "not HDF5");
  auto tree = CoreNodeTree{{"/dev1/a", doubles(true, {1}, {1})}};
  try {
    save(tree);
    FAIL() << "no failure";
  } catch (const Hdf5Exception& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("H5Fcreate"), std::string::npos) << text;
    EXPECT_NE(text.find(file(0)), std::string::npos) << text;
  }
  EXPECT_EQ(test::readFile(file(0)), "not HDF5");
}

TEST_F(Hdf5InterfaceTest, FolderSizeCountsFilesOnly) {
  sfs::create_directories(folder() / "empty");
  test::writeFile(folder() / "a", std::string(10, 'a'));
  test::writeFile(folder() / "b", std::string(20, 'b'));
  HDF5Interface hdf5(dir.str(), "run", 0, "", "", 0, false, 0);
  EXPECT_EQ(hdf5.folderSize(), 30u);
}

TEST(Hdf5GroupPath, NumbersHaveAtLeastThreeDigits) {
  EXPECT_EQ(hdf5GroupPath(7, "/dev1/demods/0/sample"), "/007/dev1/demods/0/sample");
  EXPECT_EQ(hdf5GroupPath(1000, "/dev1/x"), "/1000/dev1/x");
}

}  // namespace
}  // namespace qorvex
