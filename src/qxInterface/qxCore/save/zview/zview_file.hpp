#pragma once
// ZView ("ZPLOT2 ASCII") export of impedance samples and sweeper waves:
// a header and one row per point from the user's editable template.
#include "qxInterface/qxCore/nodes/core_node_tree.hpp"
#include "qxInterface/qxCore/nodes/core_node_visitor.hpp"
#include "qxInterface/qxCore/save/common/save_file_base.hpp"
#include "qxInterface/qxCore/save/common/save_template.hpp"

#include <boost/filesystem/path.hpp>

#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace qorvex {

struct ChunkHeader;

// The built-in template, written as savefile_template.txt when it is missing.
std::string_view zviewDefaultTemplate();

class ZViewFile : public SaveFileBase {
public:
  static constexpr std::uint64_t kMaxBytes = 209715200;

  // The placeholders of the header and of the row, in the order of the fields below.
  static constexpr std::string_view kHeaderFields[] = {
      "filename",       "year",           "month",          "day",           "hours",          "minutes",
      "seconds",        "grid_columns",   "grid_rows",      "grid_mode",     "grid_operation", "grid_direction",
      "grid_repetitions", "grid_col_delta", "grid_col_offset", "grid_row_delta", "grid_row_offset",
      "fft_bandwidth",  "fft_center",     "fft_nenbw",      "month_str",     "numpoints"};
  enum HeaderField : std::size_t {
    hFilename, hYear, hMonth, hDay, hHours, hMinutes, hSeconds, hGridColumns, hGridRows, hGridMode,
    hGridOperation, hGridDirection, hGridRepetitions, hGridColDelta, hGridColOffset, hGridRowDelta,
    hGridRowOffset, hFftBandwidth, hFftCenter, hFftNenbw, hMonthStr, hNumpoints
  };
  static constexpr std::string_view kRowFields[] = {"frequency", "phase",  "realz",     "imagz",   "absz",
                                                    "phasez",    "flags",  "param0",    "param1",  "drive",
                                                    "bias",      "timestamp", "counter", "time_sec", "real",
                                                    "imag"};
  enum RowField : std::size_t {
    rFrequency, rPhase, rRealz, rImagz, rAbsz, rPhasez, rFlags, rParam0, rParam1, rDrive, rBias, rTimestamp,
    rCounter, rTimeSec, rReal, rImag
  };

  // `templateDirectory` holds savefile_template.txt.
  ZViewFile(std::string nodePath, std::string directory, std::string baseName,
            const boost::filesystem::path& templateDirectory);

  void writeHeader(const ChunkHeader& header, std::uint64_t points);
  void writeImpedanceRow(const CoreImpedanceSample& sample);
  void writeSweeperRows(const CoreSweeperWave& wave);

  std::uint64_t rowCounter = 0;
  std::uint64_t firstTimestamp = 0;
  double timebase = 0.0;
  std::uint64_t maxLines = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t maxBytes = kMaxBytes;
  SaveTemplate saveTemplate;

private:
  void writeText(const std::string& text);
  void writeRow(const std::array<std::string, std::size(kRowFields)>& values);

  TemplatePieces header_;
  TemplatePieces row_;
  std::string rowText_;  // kept: one allocation for all rows
};

class ZViewInterface {
public:
  // An empty template directory means the user's (saveTemplateDirectory()).
  ZViewInterface(std::string directory, std::string baseName, std::uint64_t folderIndex, bool overwrite,
                 boost::filesystem::path templateDirectory = {});

  std::uint64_t save(CoreNodeTree& tree);
  std::uint64_t savedBytes() const;
  void setFolderIndex(std::uint64_t index) { folderIndex_ = index; }
  void setDirectory(std::string directory) { directory_ = std::move(directory); }
  // Where the files will be when the save is whole, when not in the directory (see SaveFileBase).
  std::string shownDirectory;

private:
  std::string directory_;
  std::string baseName_;
  std::uint64_t folderIndex_;
  bool overwrite_;
  boost::filesystem::path templateDirectory_;
  std::map<std::string, std::shared_ptr<ZViewFile>> files_;
};

}  // namespace qorvex
