#include "qxInterface/qxCore/save/zview/zview_file.hpp"

#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "qxInterface/qxCore/nodes/skipping_node_visitor.hpp"
#include "qxInterface/qxCore/save/common/save_naming.hpp"
#include "utils/exception/qx_exception.hpp"

#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

extern const char qorvex_zview_template[];
extern const std::size_t qorvex_zview_template_size;

namespace qorvex {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}
std::string sci(double value) { return format("%e", value); }
std::string twoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

// The chunk header's systemtime holds whole seconds since the epoch.
std::tm localTime(std::uint64_t systemtime) {
  const auto seconds = static_cast<std::time_t>(systemtime);
  std::tm result{};
  localtime_r(&seconds, &result);
  return result;
}

template <typename T>
T at(const std::vector<T>* column, std::size_t i, T missing) {
  return column != nullptr && i < column->size() ? (*column)[i] : missing;
}

template <typename Map>
const typename Map::mapped_type* find(const Map& columns, const char* name) {
  const auto it = columns.find(name);
  return it == columns.end() ? nullptr : &it->second;
}

// Closes the file when the visit ends.
class WriteNodeToZView final : public SkippingNodeVisitor {
public:
  explicit WriteNodeToZView(ZViewFile& file) : file_(file) {}

  void write(QxNode& node) {
    file_.writeThenClose([&] { node.accept(*this); });
  }

  // Whether the node is of a kind a ZView file holds.
  bool wrote = false;

  void visit(qxData<CoreImpedanceSample>& node) override {
    wrote = true;
    file_.timebase = node.timeBase();
    file_.ensureFolder();
    for (const auto& chunk : node.chunks) {
      if (chunk->data.empty()) continue;
      file_.openFile(false);
      for (const auto& sample : chunk->data) {
        if (file_.lineCount >= file_.maxLines || file_.fileBytes > file_.maxBytes) {
          file_.nextFile();
          file_.openFile(false);
          file_.rowCounter = 0;
        }
        if (file_.lineCount == 0) file_.writeHeader(chunk->header ? *chunk->header : ChunkHeader(), 0);
        file_.writeImpedanceRow(sample);
        file_.updateBytes();
      }
    }
  }

  void visit(qxData<CoreSweeperWave>& node) override {
    wrote = true;
    file_.timebase = node.timeBase();
    file_.ensureFolder();
    for (const auto& chunk : node.chunks) {
      if (chunk->data.empty()) continue;
      file_.openFile(false);
      for (const auto& wave : chunk->data) {
        file_.writeHeader(chunk->header ? *chunk->header : ChunkHeader(), wave.samplecount);
        file_.writeSweeperRows(wave);
        file_.updateBytes();
      }
    }
  }

private:
  ZViewFile& file_;
};

}  // namespace

std::string_view zviewDefaultTemplate() { return {qorvex_zview_template, qorvex_zview_template_size}; }

ZViewFile::ZViewFile(std::string nodePath, std::string directory, std::string baseName,
                     const boost::filesystem::path& templateDirectory)
    : SaveFileBase(std::move(nodePath), std::move(directory), std::move(baseName), "txt"),
      saveTemplate(loadSaveTemplate(zviewDefaultTemplate(), templateDirectory / "savefile_template.txt", false)),
      header_(saveTemplate.header, kHeaderFields),
      row_(saveTemplate.row, kRowFields) {}

void ZViewFile::writeText(const std::string& text) {
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void ZViewFile::writeHeader(const ChunkHeader& h, std::uint64_t points) {
  static constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto tm = localTime(h.systemtime);
  std::array<std::string, std::size(kHeaderFields)> values;
  const auto set = [&](HeaderField field, std::string value) { values[field] = std::move(value); };
  set(hFilename, shownPath());
  set(hYear, std::to_string(tm.tm_year + 1900));
  set(hMonth, twoDigits(tm.tm_mon + 1));
  set(hDay, twoDigits(tm.tm_mday));
  set(hHours, twoDigits(tm.tm_hour));
  set(hMinutes, twoDigits(tm.tm_min));
  set(hSeconds, twoDigits(tm.tm_sec));
  set(hGridColumns, std::to_string(h.gridcols));
  set(hGridRows, std::to_string(h.gridrows));
  set(hGridMode, gridModeText(h.gridmode));
  set(hGridOperation, gridOperationText(h.gridoperation));
  set(hGridDirection, gridDirectionText(h.griddirection));
  set(hGridRepetitions, std::to_string(h.gridrepetitions));
  set(hGridColDelta, sci(h.gridcoldelta));
  set(hGridColOffset, sci(h.gridcoloffset));
  set(hGridRowDelta, sci(h.gridrowdelta));
  set(hGridRowOffset, sci(h.gridrowoffset));
  set(hFftBandwidth, sci(h.bandwidth));
  set(hFftCenter, sci(h.center));
  set(hFftNenbw, sci(h.nenbw));
  set(hMonthStr, months[static_cast<std::size_t>(tm.tm_mon) % 12]);
  set(hNumpoints, std::to_string(points));
  std::string text;
  header_.fill(text, values);
  writeText(text);
  for (const char c : text) lineCount += c == '\n' ? 1 : 0;
}

void ZViewFile::writeRow(const std::array<std::string, std::size(kRowFields)>& values) {
  rowText_.clear();
  row_.fill(rowText_, values);
  writeText(rowText_);
  lineCount += 1;
  rowCounter += 1;
}

void ZViewFile::writeImpedanceRow(const CoreImpedanceSample& s) {
  if (firstTimestamp == 0) firstTimestamp = s.timestamp;
  const auto elapsed = static_cast<std::int64_t>(s.timestamp - firstTimestamp);
  std::array<std::string, std::size(kRowFields)> values;
  // Only the values the template shows are formatted.
  const auto set = [&](RowField field, const auto& make) {
    if (row_.uses(field)) values[field] = make();
  };
  set(rFrequency, [&] { return sci(s.frequency); });
  set(rPhase, [&] { return sci(s.phase); });
  set(rRealz, [&] { return sci(s.realz); });
  set(rImagz, [&] { return sci(s.imagz); });
  set(rAbsz, [&] { return sci(s.absZ()); });
  set(rPhasez, [&] { return sci(s.phaseZ()); });
  set(rFlags, [&] { return std::to_string(s.flags); });
  set(rParam0, [&] { return sci(s.param0); });
  set(rParam1, [&] { return sci(s.param1); });
  set(rDrive, [&] { return sci(s.drive); });
  set(rBias, [&] { return sci(s.bias); });
  set(rTimestamp, [&] { return std::to_string(s.timestamp); });
  set(rCounter, [&] { return std::to_string(rowCounter); });
  set(rTimeSec, [&] { return sci(static_cast<double>(elapsed) * timebase); });
  set(rReal, [&] { return sci(s.realz); });
  set(rImag, [&] { return sci(s.imagz); });
  writeRow(values);
}

void ZViewFile::writeSweeperRows(const CoreSweeperWave& wave) {
  const auto& doubles = wave.doubleColumns();
  const auto& integers = wave.integerColumns();
  const auto* frequency = find(doubles, "frequency");
  const auto* phase = find(doubles, "phase");
  const auto* realz = find(doubles, "realz");
  const auto* imagz = find(doubles, "imagz");
  const auto* absz = find(doubles, "absz");
  const auto* phasez = find(doubles, "phasez");
  const auto* param0 = find(doubles, "param0");
  const auto* param1 = find(doubles, "param1");
  const auto* drive = find(doubles, "drive");
  const auto* bias = find(doubles, "bias");
  const auto* flags = find(integers, "flags");
  const auto* next = find(integers, "nexttimestamp");
  const std::size_t points = frequency != nullptr ? frequency->size() : 0;
  // Columns shorter than "frequency" give NaN (0 for integer columns) past their end.
  const std::int64_t start = at(next, 0, std::int64_t{0});
  std::array<std::string, std::size(kRowFields)> values;
  for (std::size_t i = 0; i < points; ++i) {
    const auto set = [&](RowField field, const auto& make) {
      if (row_.uses(field)) values[field] = make();
    };
    const auto timestamp = at(next, i, std::int64_t{0});
    set(rFrequency, [&] { return format("%0.12e", (*frequency)[i]); });
    set(rPhase, [&] { return sci(at(phase, i, nan)); });
    set(rRealz, [&] { return sci(at(realz, i, nan)); });
    set(rImagz, [&] { return sci(at(imagz, i, nan)); });
    set(rAbsz, [&] { return sci(at(absz, i, nan)); });
    set(rPhasez, [&] { return sci(at(phasez, i, nan)); });
    set(rFlags, [&] { return std::to_string(at(flags, i, std::int64_t{0})); });
    set(rParam0, [&] { return sci(at(param0, i, nan)); });
    set(rParam1, [&] { return sci(at(param1, i, nan)); });
    set(rDrive, [&] { return sci(at(drive, i, nan)); });
    set(rBias, [&] { return sci(at(bias, i, nan)); });
    set(rTimestamp, [&] { return std::to_string(timestamp); });
    set(rCounter, [&] { return std::to_string(i); });
    set(rTimeSec, [&] { return sci(static_cast<double>(timestamp - start) * timebase); });
    set(rReal, [&] { return sci(at(realz, i, nan)); });
    set(rImag, [&] { return sci(at(imagz, i, nan)); });
    writeRow(values);
  }
}

ZViewInterface::ZViewInterface(std::string directory, std::string baseName, std::uint64_t folderIndex,
                               bool overwrite, boost::filesystem::path templateDirectory)
    : directory_(std::move(directory)),
      baseName_(std::move(baseName)),
      folderIndex_(folderIndex),
      overwrite_(overwrite),
      templateDirectory_(std::move(templateDirectory)) {}

std::uint64_t ZViewInterface::save(CoreNodeTree& tree) {
  if (templateDirectory_.empty() && !tree.empty()) templateDirectory_ = saveTemplateDirectory();
  std::uint64_t largest = 0;
  std::string notSaved;  // nodes of data with no ZView form
  bool saved = false;
  for (auto& [path, node] : tree) {
    if (!node) continue;
    auto& file = files_[path];
    if (!file) {
      file = std::make_shared<ZViewFile>(path, directory_, baseName_, templateDirectory_);
      file->overwrite = overwrite_;
    }
    file->setFolderIndex(folderIndex_);
    file->timebase = node->timeBase();
    file->directory = directory_;
    file->shownDirectory = shownDirectory;
    WriteNodeToZView writer(*file);
    writer.write(*node);
    saved = saved || writer.wrote;
    if (!writer.wrote && !node->allChunksEmpty()) notSaved += (notSaved.empty() ? "" : ", ") + path;
    largest = std::max(largest, node->chunkCount());
  }
  // A save that writes nothing must not pass for one that did.
  if (!saved && !notSaved.empty()) {
    QX_THROW(QXException("ZView export wrote no file to " + directory_ + ": the data of " + notSaved +
                         " has no ZView form (a ZView file holds impedance samples or sweeper results)."));
  }
  return largest;
}

std::uint64_t ZViewInterface::savedBytes() const {
  std::uint64_t total = 0;
  for (const auto& [path, file] : files_) total += file->savedBytes();
  return total;
}

}  // namespace qorvex
