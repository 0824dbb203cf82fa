#include "modules/impedance/sweep_results.hpp"
#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "support/exception_text.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace qorvex {
namespace {

constexpr const char* kPath = "/dev3100/imps/0/sample";

TEST(ImpedanceSweepResults, MissingWrongOrEmptyResultsFailNamingThePath) {
  const std::string expected = std::string("The sweep delivered no result for ") + kPath + ".";
  CoreNodeTree tree;
  EXPECT_EQ(test::messageOf<QXException>([&] { lastSweepWave(tree, kPath); }), expected);
  tree[kPath] = std::make_shared<qxData<CoreDouble>>(true);
  EXPECT_EQ(test::messageOf<QXException>([&] { lastSweepWave(tree, kPath); }), expected);
  auto waves = std::make_shared<qxData<CoreSweeperWave>>(true);
  waves->chunks.push_back(std::make_shared<qxDataChunk<CoreSweeperWave>>());
  tree[kPath] = waves;
  EXPECT_EQ(test::messageOf<QXException>([&] { lastSweepWave(tree, kPath); }), expected);
  waves->chunks.back()->data.push_back(CoreSweeperWave::defaultConstruct());
  EXPECT_EQ(&lastSweepWave(tree, kPath), &waves->chunks.back()->data.front());
}

}  // namespace
}  // namespace qorvex
