// The data layer's field and column lists stay valid through the process
// exit: a save or module thread still running then (a worker left running
// when its join timed out) may still convert and write data.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qxInterface/qxCore/save/csv/csv_record_layouts.hpp"
#include "qxInterface/qxCore/save/mat/mat_elements.hpp"
#include "qxInterface/qxCore/save/mat/mat_layouts.hpp"
#include "qxInterface/qxCore/waves/core_sweeper_wave.hpp"
#include "support/param_names.hpp"
#include "support/statics_at_exit.hpp"

namespace qorvex {
namespace {

template <typename T>
std::vector<std::string> matFieldNames(T record) {
  qxDataChunk<T> chunk;
  chunk.data = {record};
  const auto converted = chunkToMat(chunk, true);
  return dynamic_cast<const MATStruct&>(*converted).fieldNames();
}

using test::LateRead;
using test::StaticsAtExit;

const LateRead lateReads[] = {
    {"MatSampleFields",
     [] { return matFieldNames(CoreCounterSample{1, -1, 2}) ==
                 std::vector<std::string>{"header", "timestamp", "counter", "trigger"}; }},
    {"MatValueFields",
     [] { return matFieldNames(CoreDouble{}) == std::vector<std::string>{"header", "timestamp", "value"}; }},
    {"CsvSignals", [] { return std::string(detail::CsvLayout<CoreAsyncReply>::signals().at(2).name) == "sampletimestamp"; }},
    {"SweeperWaveColumns", [] { return CoreSweeperWave(0, 1, 0, 0, 0).doubleColumns().count("bandwidth") == 1; }},
};

INSTANTIATE_TEST_SUITE_P(Data, StaticsAtExit, ::testing::ValuesIn(lateReads), test::CaseName());

}  // namespace
}  // namespace qorvex
