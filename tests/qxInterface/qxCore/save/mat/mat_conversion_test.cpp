// Result trees into MAT structures: one struct level per path name, module
// nodes as cells of chunks, name collisions and paths that cannot both be saved.
#include "qxInterface/qxCore/save/mat/mat_conversion.hpp"
#include "support/log_capture.hpp"
#include "support/param_names.hpp"
#include "mat_test_access.hpp"

#include <gtest/gtest.h>

namespace qorvex {
namespace {

using test::at;
using test::dims;
using test::fieldNames;

template <typename T>
std::shared_ptr<qxData<T>> node(const std::vector<std::vector<T>>& chunks, bool module) {
  auto n = std::make_shared<qxData<T>>(true);
  n->setModuleNode(module);
  for (const auto& records : chunks) {
    n->growBy(1);
    for (const auto& r : records) n->lastDataChunk().data.push_back(r);
  }
  return n;
}

std::shared_ptr<QxNode> doubles(std::size_t chunks, bool module = true) {
  return node<CoreDouble>(std::vector<std::vector<CoreDouble>>(chunks, {{1, 0.5}}), module);
}

TEST(MatConversionTest, EmptyTreeIsTheEmptyMatrix) { EXPECT_TRUE(test::isEmptyMatrix(treeToMat({}))); }

TEST(MatConversionTest, ModuleNodeIsACellOfItsChunks) {
  const auto root = treeToMat({{"/dev123/demods/0/sample", doubles(3)}});
  EXPECT_EQ(fieldNames(root), "dev123");
  EXPECT_EQ(dims(at(root, "dev123.demods")), "1x1");
  EXPECT_EQ(test::classOf(at(root, "dev123.demods.sample")), mxCELL_CLASS);
  EXPECT_EQ(dims(at(root, "dev123.demods.sample")), "1x3");
}

TEST(MatConversionTest, NumberIndexesTheStructElementOfTheNextName) {
  const auto root = treeToMat({{"/dev123/demods/3/sample", doubles(1)}, {"/a/b/2", doubles(1)}});
  EXPECT_EQ(dims(at(root, "dev123.demods")), "1x4");
  for (int j = 1; j <= 3; ++j) EXPECT_TRUE(test::isEmptyMatrix(at(root, "dev123.demods(" + std::to_string(j) + ").sample")));
  EXPECT_EQ(dims(at(root, "dev123.demods(4).sample")), "1x1");
  EXPECT_EQ(fieldNames(at(root, "a.b")), "value");
  EXPECT_EQ(dims(at(root, "a.b")), "1x3");
}

TEST(MatConversionTest, FieldsFollowNaturalOrderAndDotsBecomeUnderscores) {
  const auto root = treeToMat({{"/a/x10", doubles(1)}, {"/a/x2", doubles(1)}, {"/a/x1", doubles(1)},
                               {"/a/sample.r.avg", doubles(1)}});
  EXPECT_EQ(fieldNames(at(root, "a")), "sample_r_avg,x1,x2,x10");
}

struct CollisionCase {
  std::string name;
  std::vector<std::string> paths;
  std::string fields;      // of /a
  std::string notSaved;    // path named by the warning, "" for none
};
void PrintTo(const CollisionCase& c, std::ostream* os) { test::printFields(c, os); }

class MatPathCollisionTest : public ::testing::TestWithParam<CollisionCase> {};

TEST_P(MatPathCollisionTest, KeepsDistinctNamesAndNamesWhatIsNotSaved) {
  test::LogCapture log(4);
  CoreNodeTree tree;
  for (const auto& p : GetParam().paths) tree[p] = doubles(1);
  const auto root = treeToMat(tree);
  EXPECT_EQ(fieldNames(at(root, "a")), GetParam().fields);
  if (GetParam().notSaved.empty()) {
    EXPECT_FALSE(log.contains("is not saved")) << log.text();
  } else {
    EXPECT_TRUE(log.contains("node " + GetParam().notSaved + " is not saved")) << log.text();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MatPathCollisionTest,
    ::testing::Values(CollisionCase{"NaturallyEqualNamesStayTwoFields", {"/a/x01", "/a/x1"}, "x01,x1", ""},
                      CollisionCase{"DotAndUnderscoreMeetInOneField", {"/a/b.c", "/a/b_c"}, "b_c", "/a/b.c"},
                      CollisionCase{"PathThatBeginsAnother", {"/a/b", "/a/b/c"}, "b", "/a/b"}),
    test::CaseName());

TEST(MatConversionTest, NodeWithoutMatFormIsTheEmptyMatrixWithAWarning) {
  test::LogCapture log(4);
  auto brisk = std::make_shared<qxData<BriskScopeVectorData>>(true);
  brisk->growBy(1);
  const auto root = treeToMat({{"/dev1/brisk/0/wave", brisk}, {"/dev1/x", doubles(1)}});
  EXPECT_TRUE(test::isEmptyMatrix(at(root, "dev1.brisk.wave")));
  EXPECT_TRUE(log.contains("/dev1/brisk/0/wave has no MAT form")) << log.text();
}

TEST(MatConversionTest, ModuleNodeWithOneEmptyChunkIsAnEmptyCell) {
  auto one = node<CoreDouble>({{}}, true);
  auto two = node<CoreDouble>({{}, {{1, 2.0}}}, true);
  const auto root = treeToMat({{"/a/one", one}, {"/a/two", two}});
  EXPECT_EQ(dims(at(root, "a.one")), "0x0");
  EXPECT_EQ(test::classOf(at(root, "a.one")), mxCELL_CLASS);
  EXPECT_EQ(dims(at(root, "a.two")), "1x2");
  EXPECT_EQ(dims(at(root, "a.two{1}.value")), "0x0");
}

TEST(MatConversionTest, PlainNodeSavesItsNewestChunkOrItsLastValue) {
  auto three = node<CoreDouble>({{{1, 1.0}}, {{2, 2.0}}, {{3, 3.0}, {4, 4.0}}}, false);
  auto emptied = node<CoreDouble>({{{1, 1.0}}, {}}, false);
  emptied->lastSample = CoreDouble{99, 0.5};
  emptied->lastDataChunk().header->name = "not saved";
  auto reply = node<CoreAsyncReply>({{}}, false);
  const auto root = treeToMat({{"/a/three", three}, {"/a/emptied", emptied}, {"/a/reply", reply}});
  EXPECT_EQ(test::valuesOf<double>(at(root, "a.three.value")), (std::vector<double>{3.0, 4.0}));
  EXPECT_EQ(test::valuesOf<std::uint64_t>(at(root, "a.emptied.timestamp")), std::vector<std::uint64_t>{99});
  EXPECT_EQ(test::valuesOf<double>(at(root, "a.emptied.value")), std::vector<double>{0.5});
  EXPECT_EQ(test::textOf(at(root, "a.emptied.header.name")), "");
  EXPECT_EQ(test::valuesOf<std::uint64_t>(at(root, "a.emptied.header.systemtime")), std::vector<std::uint64_t>{0});
  EXPECT_EQ(dims(at(root, "a.reply")), "1x0");
}

TEST(MatConversionTest, ChunkHeaderNameHasItsReferencesDecoded) {
  auto n = node<CoreDouble>({{{1, 1.0}}}, false);
  n->lastDataChunk().header->name = "a&#47;b";
  n->lastDataChunk().header->gridcoldelta = 0.25;
  const auto root = treeToMat({{"/a/x", n}});
  EXPECT_EQ(fieldNames(at(root, "a.x.header")),
            "systemtime,createdtimestamp,changedtimestamp,flags,moduleFlags,chunksizebytes,name,status,groupindex,"
            "color,activerow,triggernumber,gridrows,gridcols,gridmode,gridoperation,griddirection,gridrepetitions,"
            "gridcoldelta,gridcoloffset,gridrowdelta,gridrowoffset,bandwidth,center,nenbw");
  EXPECT_EQ(test::textOf(at(root, "a.x.header.name")), "a/b");
  EXPECT_EQ(test::valuesOf<double>(at(root, "a.x.header.gridcoldelta")), std::vector<double>{0.25});
}

TEST(MatConversionTest, LossFlagsAreSavedAndWarnedInOrder) {
  test::LogCapture log(4);
  auto n = node<CoreDemodSample>({{CoreDemodSample::makeDefault()}}, false);
  n->lastDataChunk().dataloss = true;
  n->lastDataChunk().invalidtimestamp = true;
  n->lastDataChunk().mindelta = 7;
  const auto root = treeToMat({{"/a/s", n}});
  EXPECT_EQ(fieldNames(at(root, "a.s.time")), "trigger,dataloss,blockloss,ratechange,invalidtimestamp,mindelta");
  EXPECT_TRUE(test::matrix(at(root, "a.s.time.dataloss")).flags().logical());
  EXPECT_EQ(test::valuesOf<std::uint64_t>(at(root, "a.s.time.mindelta")), std::vector<std::uint64_t>{7});
  const auto text = log.text();
  const auto loss = text.find("Data loss detected. Check data loss indicators.");
  const auto delta = text.find("Timestamp delta detected. Timestamp data may be invalid.");
  ASSERT_NE(loss, std::string::npos) << text;
  ASSERT_NE(delta, std::string::npos) << text;
  EXPECT_LT(loss, delta);
}

TEST(MatConversionTest, NumberBeyond32BitsIsOutOfRange) {
  EXPECT_THROW(treeToMat({{"/a/4294967296/b", doubles(1)}}), std::out_of_range);
}

}  // namespace
}  // namespace qorvex
