// The modules' parameter descriptions, tables and registries stay valid
// through the process exit: a module's worker still running then (left
// running when its join timed out) may still read them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "api/common/session_module.hpp"
#include "modules/common/save_interface.hpp"
#include "modules/common/save_writer_registration.hpp"
#include "modules/factory/core_module_factory.hpp"
#include "modules/impedance/impedance_range_settings.hpp"
#include "modules/sweeper/sweeper_parameters.hpp"
#include "support/param_names.hpp"
#include "support/statics_at_exit.hpp"

namespace qorvex {
namespace {

using test::LateRead;
using test::StaticsAtExit;

const LateRead lateReads[] = {
    {"SweeperParameters",
     [] {
       return sweeper_nodes::start.name == "start" && sweeper_nodes::gridnode.defaultValue == "oscs/0/freq" &&
              sweeper_nodes::listedParameters().at(0).name == sweeper_nodes::device.name;
     }},
    {"ImpedanceRanges",
     [] { return tolmRangeTables().internal.at(12).loadRule4T == std::vector<std::uint64_t>{15, 4, 7}; }},
    {"SaveWriters",
     [] {
       registerBuiltinSaveWriters();
       return static_cast<bool>(saveWriterFor(1));
     }},
    {"SessionModuleFactory",
     [] {
       if (!sessionModuleFactory()) installCoreModuleFactory();
       return sessionModuleFactory() != nullptr;
     }},
};

INSTANTIATE_TEST_SUITE_P(Modules, StaticsAtExit, ::testing::ValuesIn(lateReads), test::CaseName());

}  // namespace
}  // namespace qorvex
