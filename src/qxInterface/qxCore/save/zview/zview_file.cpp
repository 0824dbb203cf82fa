#include "qxInterface/qxCore/save/zview/zview_file.hpp"

#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "qxInterface/qxCore/nodes/skipping_node_visitor.hpp"
#include "qxInterface/qxCore/save/common/save_naming.hpp"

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

  void visit(qxData<CoreImpedanceSample>& node) override {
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
      saveTemplate(loadSaveTemplate(zviewDefaultTemplate(), templateDirectory / "savefile_template.txt", false)) {}

void ZViewFile::writeText(const std::string& text) {
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string ZViewFile::expandHeader(const ChunkHeader& h) const {
  std::string text = saveTemplate.header;
  const auto tm = localTime(h.systemtime);
  replaceAll(text, "${filename}", filePath(""));
  replaceAll(text, "${year}", std::to_string(tm.tm_year + 1900));
  replaceAll(text, "${month}", twoDigits(tm.tm_mon + 1));
  replaceAll(text, "${day}", twoDigits(tm.tm_mday));
  replaceAll(text, "${hours}", twoDigits(tm.tm_hour));
  replaceAll(text, "${minutes}", twoDigits(tm.tm_min));
  replaceAll(text, "${seconds}", twoDigits(tm.tm_sec));
  replaceAll(text, "${grid_columns}", std::to_string(h.gridcols));
  replaceAll(text, "${grid_rows}", std::to_string(h.gridrows));
  replaceAll(text, "${grid_mode}", gridModeText(h.gridmode));
  replaceAll(text, "${grid_operation}", gridOperationText(h.gridoperation));
  replaceAll(text, "${grid_direction}", gridDirectionText(h.griddirection));
  replaceAll(text, "${grid_repetitions}", std::to_string(h.gridrepetitions));
  replaceAll(text, "${grid_col_delta}", sci(h.gridcoldelta));
  replaceAll(text, "${grid_col_offset}", sci(h.gridcoloffset));
  replaceAll(text, "${grid_row_delta}", sci(h.gridrowdelta));
  replaceAll(text, "${grid_row_offset}", sci(h.gridrowoffset));
  replaceAll(text, "${fft_bandwidth}", sci(h.bandwidth));
  replaceAll(text, "${fft_center}", sci(h.center));
  replaceAll(text, "${fft_nenbw}", sci(h.nenbw));
  return text;
}

void ZViewFile::writeHeader(const ChunkHeader& header, std::uint64_t points) {
  static constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto text = expandHeader(header);
  const auto tm = localTime(header.systemtime);
  replaceAll(text, "${month_str}", months[static_cast<std::size_t>(tm.tm_mon) % 12]);
  replaceAll(text, "${numpoints}", std::to_string(points));
  writeText(text);
  for (const char c : text) lineCount += c == '\n' ? 1 : 0;
}

void ZViewFile::writeImpedanceRow(const CoreImpedanceSample& s) {
  if (firstTimestamp == 0) firstTimestamp = s.timestamp;
  std::string text = saveTemplate.row;
  replaceAll(text, "${frequency}", sci(s.frequency));
  replaceAll(text, "${phase}", sci(s.phase));
  replaceAll(text, "${realz}", sci(s.realz));
  replaceAll(text, "${imagz}", sci(s.imagz));
  replaceAll(text, "${absz}", sci(s.absZ()));
  replaceAll(text, "${phasez}", sci(s.phaseZ()));
  replaceAll(text, "${flags}", std::to_string(s.flags));
  replaceAll(text, "${param0}", sci(s.param0));
  replaceAll(text, "${param1}", sci(s.param1));
  replaceAll(text, "${drive}", sci(s.drive));
  replaceAll(text, "${bias}", sci(s.bias));
  replaceAll(text, "${timestamp}", std::to_string(s.timestamp));
  replaceAll(text, "${counter}", std::to_string(rowCounter));
  const auto elapsed = static_cast<std::int64_t>(s.timestamp - firstTimestamp);
  replaceAll(text, "${time_sec}", sci(static_cast<double>(elapsed) * timebase));
  replaceAll(text, "${real}", sci(s.realz));
  replaceAll(text, "${imag}", sci(s.imagz));
  writeText(text);
  lineCount += 1;
  rowCounter += 1;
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
  for (std::size_t i = 0; i < points; ++i) {
    std::string text = saveTemplate.row;
    replaceAll(text, "${frequency}", format("%0.12e", (*frequency)[i]));
    replaceAll(text, "${phase}", sci(at(phase, i, nan)));
    replaceAll(text, "${realz}", sci(at(realz, i, nan)));
    replaceAll(text, "${imagz}", sci(at(imagz, i, nan)));
    replaceAll(text, "${absz}", sci(at(absz, i, nan)));
    replaceAll(text, "${phasez}", sci(at(phasez, i, nan)));
    replaceAll(text, "${flags}", std::to_string(at(flags, i, std::int64_t{0})));
    replaceAll(text, "${param0}", sci(at(param0, i, nan)));
    replaceAll(text, "${param1}", sci(at(param1, i, nan)));
    replaceAll(text, "${drive}", sci(at(drive, i, nan)));
    replaceAll(text, "${bias}", sci(at(bias, i, nan)));
    const auto timestamp = at(next, i, std::int64_t{0});
    replaceAll(text, "${timestamp}", std::to_string(timestamp));
    replaceAll(text, "${counter}", std::to_string(i));
    replaceAll(text, "${time_sec}", sci(static_cast<double>(timestamp - start) * timebase));
    replaceAll(text, "${real}", sci(at(realz, i, nan)));
    replaceAll(text, "${imag}", sci(at(imagz, i, nan)));
    writeText(text);
    lineCount += 1;
    rowCounter += 1;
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
    WriteNodeToZView(*file).write(*node);
    largest = std::max(largest, node->chunkCount());
  }
  return largest;
}

std::uint64_t ZViewInterface::savedBytes() const {
  std::uint64_t total = 0;
  for (const auto& [path, file] : files_) total += file->savedBytes();
  return total;
}

}  // namespace qorvex
