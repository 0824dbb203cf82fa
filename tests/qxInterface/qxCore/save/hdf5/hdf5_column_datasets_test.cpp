#include "qxInterface/qxCore/save/hdf5/hdf5_file_creator.hpp"

#include "qxInterface/qxCore/save/hdf5/hdf5_library.hpp"
#include "support/log_capture.hpp"
#include "support/param_names.hpp"
#include "support/temp_dir.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

namespace qorvex {
namespace {

using detail::ColumnMap;
using detail::GridShape;

std::vector<double> ramp(std::size_t n, double from = 0.0) {
  std::vector<double> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

// One open file of a creator in a fresh directory.
class Hdf5ColumnTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "run_000");
    creator.openFile(path());
  }
  std::string path() const { return (dir / "run_000" / "run_00000.h5").string(); }
  test::Hdf5Reader reopen() {
    creator.closeFile();
    creator.finishSave();  // the file takes its name when the save is whole
    return test::Hdf5Reader(path());
  }
  void writeDoubles(const std::string& group, const std::string& name, std::vector<double> values,
                    GridShape grid = {}) {
    creator.writeColumnMap(group, ColumnMap<double>{{name, std::move(values)}}, grid);
  }

  test::TempDir dir;
  detail::Hdf5ErrorPrintingOff quiet;
  HDF5FileCreator creator{dir.str(), "run", 0, "run", 0, "m", "d"};
};

struct ChunkSizeCase {
  std::uint64_t values;
  hsize_t chunk;
};
void PrintTo(const ChunkSizeCase& c, std::ostream* os) { test::printFields(c, os); }

class Hdf5ChunkSizeTest : public Hdf5ColumnTest, public ::testing::WithParamInterface<ChunkSizeCase> {};

TEST_P(Hdf5ChunkSizeTest, FirstBlockFixesTheChunkOfAnUnlimitedColumn) {
  const auto& c = GetParam();
  creator.appendMode = true;
  writeDoubles("/000/dev1/x", "value", ramp(c.values));
  auto file = reopen();
  EXPECT_EQ(file.dims("/000/dev1/x/value"), std::vector<hsize_t>{c.values});
  EXPECT_EQ(file.chunk("/000/dev1/x/value"), std::vector<hsize_t>{c.chunk});
  const auto back = file.doubles("/000/dev1/x/value");
  ASSERT_EQ(back.size(), c.values);
  EXPECT_EQ(back.back(), static_cast<double>(c.values - 1));
}

INSTANTIATE_TEST_SUITE_P(Sizes, Hdf5ChunkSizeTest,
                         ::testing::Values(ChunkSizeCase{5, 100}, ChunkSizeCase{100, 100},
                                           ChunkSizeCase{100000, 100000}, ChunkSizeCase{100001, 100000},
                                           ChunkSizeCase{250000, 100000}),
                         test::CaseName{.prefix = "values"});

TEST_F(Hdf5ColumnTest, AppendsExtendAtTheEndAndKeepTheChunk) {
  creator.appendMode = true;
  writeDoubles("/000/dev1/x", "value", ramp(5));
  writeDoubles("/000/dev1/x", "value", ramp(7, 5.0));
  // A column the group lacks is created alone; the others are appended.
  creator.writeColumnMap("/000/dev1/x", ColumnMap<double>{{"value", ramp(2, 12.0)}, {"extra", ramp(2)}}, {});
  auto file = reopen();
  EXPECT_EQ(file.doubles("/000/dev1/x/value"), ramp(14));
  EXPECT_EQ(file.chunk("/000/dev1/x/value"), std::vector<hsize_t>{100});
  EXPECT_EQ(file.dims("/000/dev1/x/extra"), std::vector<hsize_t>{2});
}

// Values gathered out of records and appended in runs that begin and end on
// and off the chunk grid: whole chunks go to the file directly, the parts of
// chunks through the library; the column reads back whole either way.
TEST_F(Hdf5ColumnTest, GatheredAppendsOnAndOffTheChunkGrid) {
  creator.appendMode = true;
  std::size_t written = 0;
  for (const std::size_t run : {100u, 250u, 30u, 170u, 400u}) {
    const double from = static_cast<double>(written);
    auto gathered = [from](std::size_t first, std::size_t count, double* out) {
      for (std::size_t i = 0; i < count; ++i) out[i] = from + static_cast<double>(first + i);
    };
    auto counted = [written](std::size_t first, std::size_t count, std::uint64_t* out) {
      for (std::size_t i = 0; i < count; ++i) out[i] = 1000 + written + first + i;
    };
    creator.writeColumnMap("/000/dev1/x", ColumnMap<double>{{"value", detail::Column<double>::gather(run, gathered)}},
                           {});
    creator.writeColumnMap("/000/dev1/x",
                           ColumnMap<std::uint64_t>{{"timestamp", detail::Column<std::uint64_t>::gather(run, counted)}},
                           {});
    written += run;
  }
  auto file = reopen();
  EXPECT_EQ(file.doubles("/000/dev1/x/value"), ramp(written));
  EXPECT_EQ(file.chunk("/000/dev1/x/value"), std::vector<hsize_t>{100});
  std::vector<double> timestamps(written);
  std::iota(timestamps.begin(), timestamps.end(), 1000.0);
  EXPECT_EQ(file.doubles("/000/dev1/x/timestamp"), timestamps);
}

// A file from elsewhere may hold compressed chunks: whole chunks appended to
// it go through the library's filters, not to the file as they are.
TEST_F(Hdf5ColumnTest, AppendsToACompressedColumnStayReadable) {
  ASSERT_GT(H5Zfilter_avail(H5Z_FILTER_DEFLATE), 0);
  creator.closeFile();
  creator.finishSave();  // the file takes its name when the save is whole
  {
    detail::Hdf5Handle file(H5Fopen(path().c_str(), H5F_ACC_RDWR, H5P_DEFAULT), H5Fclose);
    detail::Hdf5Handle links(H5Pcreate(H5P_LINK_CREATE), H5Pclose);
    H5Pset_create_intermediate_group(links.get(), 1);
    detail::Hdf5Handle properties(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    const hsize_t chunk = 100, none = 0, unlimited = H5S_UNLIMITED;
    H5Pset_chunk(properties.get(), 1, &chunk);
    H5Pset_deflate(properties.get(), 6);
    detail::Hdf5Handle space(H5Screate_simple(1, &none, &unlimited), H5Sclose);
    detail::Hdf5Handle dataset(H5Dcreate2(file.get(), "/000/dev1/x/value", H5T_NATIVE_DOUBLE, space.get(), links.get(),
                                          properties.get(), H5P_DEFAULT),
                               H5Dclose);
    ASSERT_GE(dataset.get(), 0);
  }
  creator.openFile(path());
  creator.appendMode = true;
  auto gathered = [](std::size_t first, std::size_t count, double* out) {
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<double>(first + i);
  };
  creator.writeColumnMap("/000/dev1/x", ColumnMap<double>{{"value", detail::Column<double>::gather(250, gathered)}}, {});
  auto file = reopen();
  EXPECT_EQ(file.doubles("/000/dev1/x/value"), ramp(250));
}

TEST_F(Hdf5ColumnTest, GroupPathIsCreatedLevelByLevelEvenForAnEmptyMap) {
  creator.writeColumnMap("/000/dev1/demods/0/sample", ColumnMap<double>{}, {});
  auto file = reopen();
  for (const char* level : {"/000", "/000/dev1", "/000/dev1/demods", "/000/dev1/demods/0", "/000/dev1/demods/0/sample"}) {
    EXPECT_TRUE(file.exists(level)) << level;
  }
}

// The group written last in one file is made again in the next file opened.
TEST_F(Hdf5ColumnTest, TheSameGroupIsMadeAgainInTheNextFile) {
  writeDoubles("/000/dev1/x", "value", ramp(3));
  creator.closeFile();
  const auto next = (dir / "run_000" / "run_00001.h5").string();
  creator.openFile(next);
  writeDoubles("/000/dev1/x", "value", ramp(4, 10.0));
  creator.closeFile();
  creator.finishSave();  // the file takes its name when the save is whole
  EXPECT_EQ(test::Hdf5Reader(path()).doubles("/000/dev1/x/value"), ramp(3));
  EXPECT_EQ(test::Hdf5Reader(next).doubles("/000/dev1/x/value"), ramp(4, 10.0));
}

TEST_F(Hdf5ColumnTest, LinkTestsAnswerFalseForAMissingIntermediateGroup) {
  EXPECT_FALSE(creator.linkExists("/000/missing/deeper"));
  writeDoubles("/000/a", "d", ramp(1));
  EXPECT_TRUE(creator.linkExists("/000/a/d"));
  // Below a dataset there is nothing to test: that is an error, not "absent".
  EXPECT_THROW(creator.linkExists("/000/a/d/below"), Hdf5Exception);
}

TEST_F(Hdf5ColumnTest, StringColumnsInEveryShape) {
  const std::vector<std::string> texts{"a", "", "ü;\"x\"", "line\nbreak"};
  creator.appendMode = true;
  creator.writeColumnMap("/000/raw", ColumnMap<std::string>{{"value", texts}}, {});
  creator.appendMode = false;
  creator.writeColumnMap("/000/fixed", ColumnMap<std::string>{{"value", texts}}, {});
  creator.writeColumnMap("/000/matrix", ColumnMap<std::string>{{"value", texts}}, {2, 2});
  auto file = reopen();
  EXPECT_EQ(file.strings("/000/raw/value"), texts);
  EXPECT_EQ(file.strings("/000/fixed/value"), texts);
  EXPECT_EQ(file.strings("/000/matrix/value"), texts);
  EXPECT_EQ(file.dims("/000/matrix/value"), (std::vector<hsize_t>{2, 2}));
}

// When a module column becomes a grid matrix: only when it fills the grid.
struct MatrixCase {
  std::string name;
  std::uint64_t rows;
  std::uint64_t cols;
  std::uint64_t values;
  std::vector<hsize_t> dims;
  bool warned;
};
void PrintTo(const MatrixCase& c, std::ostream* os) { test::printFields(c, os); }

class Hdf5MatrixTest : public Hdf5ColumnTest, public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(Hdf5MatrixTest, ColumnKeepsEveryValue) {
  const auto& c = GetParam();
  test::LogCapture log(4);
  writeDoubles("/000/g", "v", ramp(c.values), {c.rows, c.cols});
  EXPECT_EQ(log.contains("do not fill a grid"), c.warned) << log.text();
  auto file = reopen();
  EXPECT_EQ(file.dims("/000/g/v"), c.dims);
  EXPECT_EQ(file.doubles("/000/g/v"), ramp(c.values));
  EXPECT_TRUE(file.chunk("/000/g/v").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Grids, Hdf5MatrixTest,
    ::testing::Values(MatrixCase{"full_grid", 3, 4, 12, {3, 4}, false},
                      MatrixCase{"partial_grid", 3, 4, 10, {10}, true},
                      MatrixCase{"longer_than_grid", 3, 4, 14, {14}, true},
                      MatrixCase{"one_value_of_a_grid", 3, 4, 1, {1}, false},
                      MatrixCase{"rows_only_multiple", 4, 0, 400, {4, 100}, false},
                      MatrixCase{"rows_only_remainder", 3, 0, 10, {10}, true},
                      MatrixCase{"fewer_values_than_rows", 4, 0, 3, {3}, true},
                      MatrixCase{"no_grid", 1, 0, 10, {10}, false},
                      MatrixCase{"rows_zero", 0, 0, 10, {10}, false}),
    test::CaseName());

// A fixed column is overwritten by one of the same shape; anything else is refused.
struct OverwriteCase {
  std::string name;
  std::uint64_t firstValues;
  GridShape firstGrid;
  std::uint64_t secondValues;
  GridShape secondGrid;
  bool overwritten;
};
void PrintTo(const OverwriteCase& c, std::ostream* os) { *os << c.name; }

class Hdf5OverwriteTest : public Hdf5ColumnTest, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(Hdf5OverwriteTest, SameShapeReplacesOtherShapeRefuses) {
  const auto& c = GetParam();
  writeDoubles("/000/g", "v", ramp(c.firstValues), c.firstGrid);
  if (c.overwritten) {
    writeDoubles("/000/g", "v", ramp(c.secondValues, 100.0), c.secondGrid);
    auto file = reopen();
    EXPECT_EQ(file.doubles("/000/g/v"), ramp(c.secondValues, 100.0));
  } else {
    try {
      writeDoubles("/000/g", "v", ramp(c.secondValues, 100.0), c.secondGrid);
      FAIL() << "no refusal";
    } catch (const Hdf5Exception& e) {
      EXPECT_NE(std::string(e.what()).find("/000/g/v"), std::string::npos) << e.what();
    }
    auto file = reopen();
    EXPECT_EQ(file.doubles("/000/g/v"), ramp(c.firstValues));
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Hdf5OverwriteTest,
                         ::testing::Values(OverwriteCase{"same_length", 10, {}, 10, {}, true},
                                           OverwriteCase{"longer", 10, {}, 11, {}, false},
                                           OverwriteCase{"shorter", 10, {}, 9, {}, false},
                                           OverwriteCase{"same_matrix", 12, {3, 4}, 12, {3, 4}, true},
                                           OverwriteCase{"column_over_matrix", 12, {3, 4}, 12, {}, false}),
                         test::CaseName());

TEST_F(Hdf5ColumnTest, AFixedColumnOverAGroupIsRefused) {
  writeDoubles("/000/g/v", "inner", ramp(1));
  EXPECT_THROW(writeDoubles("/000/g", "v", ramp(3)), Hdf5Exception);
}

TEST_F(Hdf5ColumnTest, AppendingToAFixedColumnIsRefusedWithTheCallAndPath) {
  writeDoubles("/000/g", "v", ramp(3));
  creator.appendMode = true;
  try {
    writeDoubles("/000/g", "v", ramp(3));
    FAIL() << "no refusal";
  } catch (const Hdf5Exception& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("H5Dset_extent"), std::string::npos) << text;
    EXPECT_NE(text.find("'/000/g/v'"), std::string::npos) << text;
  }
}

TEST_F(Hdf5ColumnTest, AGroupPathThroughADatasetIsRefused) {
  writeDoubles("/000/g", "v", ramp(3));
  EXPECT_THROW(writeDoubles("/000/g/v/deeper", "w", ramp(1)), Hdf5Exception);
}

}  // namespace
}  // namespace qorvex
