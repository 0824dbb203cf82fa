#include "modules/common/module_node_index.hpp"
#include "support/log_capture.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <sstream>

namespace qorvex {
namespace {

namespace pt = boost::property_tree;

ModuleNodeIndex sweepIndex() {
  return ModuleNodeIndex("sweep", {{"/stop", "Double", false},
                                   {"/start", "Double", false},
                                   {"/xmapping", "Integer (64 bit)", false},
                                   {"/samplecount", "Integer (64 bit)", false},
                                   {"/remainingtime", "Double", true},
                                   {"/save/fileformat", "Integer (64 bit)", false},
                                   {"/save/directory", "String", false},
                                   {"/undocumented", "Integer (64 bit)", false}});
}

pt::ptree parse(const std::string& json) {
  pt::ptree tree;
  std::istringstream in(json);
  pt::read_json(in, tree);
  return tree;
}

using Paths = std::vector<std::string>;

TEST(ModuleNodeIndexTest, ExactPathIsReturnedAsWritten) {
  EXPECT_EQ(sweepIndex().listNodes("sweep/START", 0), Paths{"sweep/START"});
}

TEST(ModuleNodeIndexTest, WildcardsKeepOrDropTheModulePrefix) {
  const auto index = sweepIndex();
  const Paths top{"/remainingtime", "/samplecount", "/start", "/stop", "/undocumented", "/xmapping"};
  EXPECT_EQ(index.listNodes("/sweep/*", 0), top);
  Paths prefixed;
  for (const auto& p : top) prefixed.push_back("sweep" + p);
  EXPECT_EQ(index.listNodes("sweep/*", 0), prefixed);
  EXPECT_EQ(index.listNodes("*", 0), top);
}

TEST(ModuleNodeIndexTest, BranchesNeedTheRecursiveFlag) {
  const auto index = sweepIndex();
  EXPECT_TRUE(index.listNodes("save", 0).empty());
  EXPECT_EQ(index.listNodes("save", 1), (Paths{"/save/directory", "/save/fileformat"}));
  EXPECT_EQ(index.listNodes("sweep", 1).size(), 8u);
  EXPECT_EQ(index.listNodes("sweep", 1).front(), "sweep/remainingtime");
  EXPECT_TRUE(index.listNodes("sweep", 0).empty());
}

TEST(ModuleNodeIndexTest, InvalidExpressionGivesEmptyListWithWarning) {
  test::LogCapture log;
  EXPECT_TRUE(sweepIndex().listNodes("/st-art/*", 0).empty());
  EXPECT_TRUE(log.contains("Invalid path expression in listNodes(). Returning empty node list."));
}

TEST(ModuleNodeIndexTest, JsonDocumentsTypeUnitOptionsAndAccess) {
  const auto tree = parse(sweepIndex().listNodesJSON("*", 0));
  const auto& xmapping = tree.get_child(pt::ptree::path_type("/xmapping", '\0'));
  EXPECT_EQ(xmapping.get<std::string>("Type"), "Integer (enumerated)");
  EXPECT_EQ(xmapping.get<std::string>("Options.0"), "\"linear\": Linear");
  EXPECT_EQ(xmapping.get<std::string>("Unit"), "None");
  const auto& start = tree.get_child(pt::ptree::path_type("/start", '\0'));
  EXPECT_EQ(start.get<std::string>("Unit"), "Many");
  EXPECT_EQ(start.get<std::string>("Properties"), "Read, Write");
  EXPECT_FALSE(start.get_child_optional("Options"));
  const auto& remaining = tree.get_child(pt::ptree::path_type("/remainingtime", '\0'));
  EXPECT_EQ(remaining.get<std::string>("Properties"), "Read");
  EXPECT_EQ(remaining.get<std::string>("Unit"), "Seconds");
  const auto& samples = tree.get_child(pt::ptree::path_type("/samplecount", '\0'));
  EXPECT_EQ(samples.get<std::string>("Type"), "Integer (64 bit)");
  const auto& plain = tree.get_child(pt::ptree::path_type("/undocumented", '\0'));
  EXPECT_EQ(plain.get<std::string>("Description"), "[empty]");
  EXPECT_EQ(plain.get<std::string>("Unit"), "None");
}

TEST(ModuleNodeIndexTest, CommonSaveParametersAreDocumented) {
  const auto tree = parse(sweepIndex().listNodesJSON("/save/fileformat", 0));
  const auto& format = tree.get_child(pt::ptree::path_type("/save/fileformat", '\0'));
  EXPECT_EQ(format.get<std::string>("Options.4"), "\"hdf5\": HDF5");
  EXPECT_EQ(format.get<std::string>("Options.2"), "\"zview\": ZView (Impedance data only)");
}

TEST(ModuleNodeIndexTest, EmptyListingIsAnEmptyObject) {
  EXPECT_EQ(sweepIndex().listNodesJSON("/nothing", 0), "{\n}\n");
}

TEST(ModuleNodeIndexTest, KeywordsResolveThroughModuleAndCommonRules) {
  const auto index = sweepIndex();
  EXPECT_EQ(index.resolveKeyword("sweep/xmapping", "linear"), 0);
  EXPECT_EQ(index.resolveKeyword("/xmapping", "log"), 1);
  EXPECT_EQ(index.resolveKeyword("/save/fileformat", "hdf5"), 4);
  EXPECT_EQ(index.resolveKeyword("/save/fileformat", "csv"), 1);
  EXPECT_FALSE(index.resolveKeyword("/xmapping", "cubic"));
}

TEST(ModuleNodeIndexTest, EveryModuleTypeIsDocumented) {
  const std::vector<std::pair<const char*, const char*>> ownParameter{
      {"sweep", "/gridnode"},           {"zoomFFT", "/overlap"},
      {"trigger", "/0/hwtrigsource"},   {"pidAdvisor", "/pid/p"},
      {"deviceSettings", "/command"},   {"precompensationAdvisor", "/bounces/1/delay"},
      {"awgModule", "/elf/checksum"},   {"impedanceModule", "/loads/3/c"},
      {"multiDeviceSyncModule", "/phasesync"}, {"scopeModule", "/averager/weight"},
      {"dataAcquisitionModule", "/grid/waterfall"}, {"quantumAnalyzerModule", "/rotation"}};
  for (const auto& [module, path] : ownParameter) {
    SCOPED_TRACE(module);
    const ModuleNodeIndex index(module, {{path, "Integer (64 bit)", false}});
    const auto tree = parse(index.listNodesJSON("*", 1));
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_NE(tree.begin()->second.get<std::string>("Description"), "[empty]");
  }
  const ModuleNodeIndex daq("dataAcquisitionModule", {{"/type", "Integer (64 bit)", false}});
  EXPECT_EQ(daq.resolveKeyword("/type", "hardware_trigger"), 6);
  const ModuleNodeIndex rec("trigger", {{"/0/type", "Integer (64 bit)", false}});
  EXPECT_NE(parse(rec.listNodesJSON("/0/type", 0)).begin()->second.get<std::string>("Description"), "[empty]");
}

}  // namespace
}  // namespace qorvex
