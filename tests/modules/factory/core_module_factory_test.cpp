#include "modules/factory/core_module_factory.hpp"
#include "modules/factory/core_module_type.hpp"
#include "modules/recorder/recorder_module.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/session/fake_connection.hpp"
#include "support/exception_text.hpp"
#include "support/param_names.hpp"
#include "support/temp_dir.hpp"
#include "threading/exception_carrier.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

namespace qorvex {
namespace {

using test::messageOf;

TEST(ModuleTypeNames, NamesAndNumbers) {
  const std::vector<std::string> names = {"sweep", "zoomFFT", "record", "pllAdvisor", "pidAdvisor", "deviceSettings",
                                          "precompensationAdvisor", "saveEngine", "awgModule", "impedanceModule",
                                          "multiDeviceSyncModule", "scopeModule", "dataAcquisitionModule",
                                          "quantumAnalyzerModule"};
  for (std::uint32_t type = 0; type < moduleTypeCount; ++type) {
    EXPECT_EQ(moduleTypeFromName(names[type], kFrontendPython), static_cast<int>(type));
    EXPECT_EQ(moduleTypeFromName(names[type], kFrontendC), static_cast<int>(type));
    EXPECT_EQ(moduleTypeName(type, kFrontendPython), names[type]);
  }
  EXPECT_EQ(moduleTypeName(2, kFrontendC), "trigger");
  EXPECT_EQ(moduleTypeFromName("trigger", kFrontendC), 2);
  EXPECT_EQ(messageOf([] { moduleTypeFromName("trigger", kFrontendPython); }),
            "Unknown module type requested (trigger).");
  EXPECT_EQ(messageOf([] { moduleTypeFromName("Sweep", kFrontendC); }), "Unknown module type requested (Sweep).");
  EXPECT_EQ(messageOf([] { moduleTypeName(14, kFrontendPython); }), "Unknown module type requested (14).");
}

struct FactoryTest : ::testing::Test {
  test::TempDir dir{"qorvex-factory"};
  threading::ExceptionCarrier carrier{16};
  ClientSession session{"localhost", 8004,
                        std::make_unique<test::FakeConnection>(std::make_shared<test::FakeConnectionState>()), 6};

  std::shared_ptr<CoreModule> make(std::uint32_t type) {
    return createCoreModule(type, carrier, session, dir.str(), "");
  }
  static void release(const std::shared_ptr<CoreModule>& module) {
    module->stop();
    module->join();
  }
};

struct ShellCase {
  const char* name;
  const char* moduleName;
  const char* ownParameter;
  const char* refusal;
};
void PrintTo(const ShellCase& c, std::ostream* os) { test::printFields(c, os); }

class ModuleShells : public FactoryTest, public ::testing::WithParamInterface<ShellCase> {};

TEST_P(ModuleShells, AreMadeRunningServeTheirParametersAndRefuseToExecute) {
  const auto& c = GetParam();
  const auto module = make(static_cast<std::uint32_t>(moduleTypeFromName(c.name, kFrontendC)));
  EXPECT_TRUE(module->isRunning());
  EXPECT_EQ(module->name(), c.moduleName);
  EXPECT_TRUE(module->finished());

  const auto listed = module->listNodes("*", 1);
  EXPECT_NE(std::find(listed.begin(), listed.end(), std::string("/") + c.ownParameter), listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(), "/save/fileformat"), listed.end());
  const auto json = module->listNodesJSON(c.ownParameter, 0);
  EXPECT_EQ(json.find("[empty]"), std::string::npos) << json;

  module->setString("save/filename", "mine");
  EXPECT_EQ(module->getString("save/filename"), "mine");
  EXPECT_EQ(module->getString("save/directory"), dir.str());

  EXPECT_EQ(messageOf([&] { module->execute(); }), c.refusal);
  EXPECT_TRUE(module->finished());
  release(module);
}

INSTANTIATE_TEST_SUITE_P(
    Types, ModuleShells,
    ::testing::Values(
        ShellCase{"dataAcquisitionModule", "dataAcquisitionModule", "grid/rows",
                  "The data acquisition measurement is not available in this library."},
        ShellCase{"record", "trigger", "0/triggernode", "The recorder measurement is not available in this library."},
        ShellCase{"scopeModule", "scopeModule", "averager/weight",
                  "The scope measurement is not available in this library."},
        ShellCase{"zoomFFT", "zoomFFT", "overlap", "The zoom FFT measurement is not available in this library."}),
    test::CaseName());

TEST_F(FactoryTest, RecorderTakesBufferSizeAndFlags) {
  const auto standard = make(recorderModuleType);
  EXPECT_EQ(standard->getDouble("buffersize"), 0.0);
  EXPECT_EQ(standard->getInt("flags"), 1);
  release(standard);
  const auto custom = createRecorderModule(carrier, session, 2.5, 8, dir.str(), "");
  EXPECT_EQ(custom->getDouble("trigger/buffersize"), 2.5);
  EXPECT_EQ(custom->getInt("flags"), 8);
  release(custom);
}

TEST_F(FactoryTest, SweeperIsMadeUnderItsNumber) {
  const auto sweeper = make(sweepModuleType);
  EXPECT_FALSE(sweeper->listNodes("*", 0).empty());
  release(sweeper);
}

TEST_F(FactoryTest, SaveEngineIsMadeUnderItsNumber) {
  const auto engine = make(saveEngineModuleType);
  EXPECT_EQ(engine->getInt("savedbytes"), 0);
  EXPECT_EQ(engine->getInt("queuedchunks"), 0);
  EXPECT_EQ(engine->getInt("fileformat"), 0);
  EXPECT_EQ(engine->getString("directory"), dir.str());
  release(engine);
}

TEST_F(FactoryTest, UnknownTypesAndTheAwgModule) {
  EXPECT_EQ(messageOf([&] { make(14); }), "Unknown module type requested (14).");
  const auto awg = make(8);
  EXPECT_EQ(awg->name(), "awgModule");
  EXPECT_TRUE(awg->isRunning());
  EXPECT_EQ(awg->getInt("compiler/status"), -1);
  release(awg);
}

TEST_F(FactoryTest, SessionFactoryMakesModules) {
  CoreModuleFactory factory;
  const auto module = factory.createModule(12, carrier, session, dir.str(), "");
  EXPECT_TRUE(module->isRunning());
  EXPECT_EQ(messageOf([&] { factory.createModule(-1, carrier, session, dir.str(), ""); }),
            "Unknown module type requested (-1).");
  module->stop();
  module->join();
}

}  // namespace
}  // namespace qorvex
