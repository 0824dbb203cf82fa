#pragma once
// The CSV layouts of the records that hold many values: scope, PWA,
// advisor, spectrum and sweeper waves and vector data. Each write starts
// with the roll-over check and the column row of a new file.
#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/save/csv/csv_file.hpp"

namespace qorvex::detail {

template <typename T>
struct CsvWaveLayout;

template <>
struct CsvWaveLayout<CoreScopeWave> {
  static void write(CSVFile& file, const CoreScopeWave& wave, const qxData<CoreScopeWave>& node);
  static void describe(CSVFile& file, const qxData<CoreScopeWave>& node);
};

template <>
struct CsvWaveLayout<CorePwaWave> {
  static void write(CSVFile& file, const CorePwaWave& wave, const qxData<CorePwaWave>& node);
  static void describe(CSVFile&, const qxData<CorePwaWave>&) {}
};

template <>
struct CsvWaveLayout<CoreAdvisorWave> {
  static void write(CSVFile& file, const CoreAdvisorWave& wave, const qxData<CoreAdvisorWave>& node);
  static void describe(CSVFile&, const qxData<CoreAdvisorWave>&) {}
};

template <>
struct CsvWaveLayout<CoreSpectrumWave> {
  static void write(CSVFile& file, const CoreSpectrumWave& wave, const qxData<CoreSpectrumWave>& node);
  static void describe(CSVFile&, const qxData<CoreSpectrumWave>&) {}
};

template <>
struct CsvWaveLayout<CoreSweeperWave> {
  static void write(CSVFile& file, const CoreSweeperWave& wave, const qxData<CoreSweeperWave>& node);
  static void describe(CSVFile&, const qxData<CoreSweeperWave>&) {}
};

template <>
struct CsvWaveLayout<CoreVectorData> {
  static void write(CSVFile& file, const CoreVectorData& vector, const qxData<CoreVectorData>& node);
  static void describe(CSVFile&, const qxData<CoreVectorData>&) {}
};

}  // namespace qorvex::detail
