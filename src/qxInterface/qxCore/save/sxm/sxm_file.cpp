#include "qxInterface/qxCore/save/sxm/sxm_file.hpp"

#include "utils/exception/qx_exception.hpp"

#include "logging/logger.hpp"
#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "qxInterface/qxCore/nodes/skipping_node_visitor.hpp"
#include "qxInterface/qxCore/save/common/save_naming.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

extern const char qorvex_sxm_template[];
extern const std::size_t qorvex_sxm_template_size;

namespace qorvex {

namespace {

std::string printed(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}
std::string twoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

std::int64_t channelNumberOf(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  bool inSeparator = false;
  for (const char c : path) {
    if (c == '/') {
      if (!inSeparator) parts.push_back(part), part.clear();
      inSeparator = true;
    } else {
      part += c;
      inSeparator = false;
    }
  }
  parts.push_back(part);
  if (parts.size() < 5) return 0;
  const auto& fourth = parts[3];
  if (fourth.empty() || !std::all_of(fourth.begin(), fourth.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  return std::stoll(fourth);
}

void putBigEndian(std::string& out, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  out += static_cast<char>(bits >> 24);
  out += static_cast<char>(bits >> 16);
  out += static_cast<char>(bits >> 8);
  out += static_cast<char>(bits);
}

// Phases are written as stored and as atan2 gives them: in radians.
// Never destroyed: threads left running at exit may still read them.
const auto& demodChannels = *new std::vector<detail::SxmChannel>{{"auxin0", "V"}, {"auxin1", "V"}, {"freq", "Hz"},
                                                                 {"phase", "rad"}, {"phi", "rad"},  {"r", "-"},
                                                                 {"x", "-"},       {"y", "-"}};
const auto& impedanceChannels = *new std::vector<detail::SxmChannel>{
    {"freq", "Hz"},   {"phase", "rad"},  {"real", "ohm"},  {"image", "ohm"}, {"abs", "ohm"},
    {"phi", "rad"},   {"param0", "-"},   {"param1", "-"},  {"drive", "-"},   {"bias", "-"}};
const auto& valueChannels = *new std::vector<detail::SxmChannel>{{"val", "-"}};

std::vector<double> channelValues(const CoreDemodSample& s) {
  return {s.auxin0, s.auxin1, s.frequency, s.phase, std::atan2(s.y, s.x), std::sqrt(s.x * s.x + s.y * s.y), s.x, s.y};
}
std::vector<double> channelValues(const CoreImpedanceSample& s) {
  return {s.frequency, s.phase, s.realz, s.imagz, s.absZ(), s.phaseZ(), s.param0, s.param1, s.drive, s.bias};
}
std::vector<double> channelValues(const CoreDouble& s) { return {s.value}; }

const std::vector<detail::SxmChannel>& channelsOf(const CoreDemodSample*) { return demodChannels; }
const std::vector<detail::SxmChannel>& channelsOf(const CoreImpedanceSample*) { return impedanceChannels; }
const std::vector<detail::SxmChannel>& channelsOf(const CoreDouble*) { return valueChannels; }

std::vector<float> scopeFloats(const CoreScopeWave& w) {
  if (!w.dataFloat.empty()) return w.dataFloat;
  if (w.viewFloat != nullptr) return {w.viewFloat, w.viewFloat + w.viewSize};
  return {};
}

class WriteNodeToSxm final : public SkippingNodeVisitor {
public:
  explicit WriteNodeToSxm(detail::SxmFile& file) : file_(file) {}

  void write(QxNode& node) {
    file_.writeThenClose([&] { node.accept(*this); });
  }

  std::uint64_t filesWritten = 0;

  template <typename T>
  void writeSamples(qxData<T>& node) {
    const auto& channels = channelsOf(static_cast<const T*>(nullptr));
    for (const auto& chunk : node.chunks) {
      if (!qualifies(*chunk)) continue;
      const auto& h = *chunk->header;
      std::vector<std::vector<float>> images(2 * channels.size());
      const bool bidirectional = h.griddirection == 2;
      for (std::size_t i = 0; i < chunk->data.size(); ++i) {
        const auto values = channelValues(chunk->data[i]);
        const bool backwardRow = bidirectional && (i / h.gridcols) % 2 == 1;
        for (std::size_t k = 0; k < channels.size(); ++k) {
          const auto value = static_cast<float>(values[k]);
          if (!bidirectional || !backwardRow) images[2 * k].push_back(value);
          if (!bidirectional || backwardRow) images[2 * k + 1].push_back(value);
        }
      }
      file_.writeChunk(h, channels, images);
      ++filesWritten;
    }
  }

  void visit(qxData<CoreDemodSample>& node) override { writeSamples(node); }
  void visit(qxData<CoreImpedanceSample>& node) override { writeSamples(node); }
  void visit(qxData<CoreDouble>& node) override { writeSamples(node); }
  void visit(qxData<CoreScopeWave>& node) override {
    for (const auto& chunk : node.chunks) {
      if (!qualifies(*chunk)) continue;
      const auto& h = *chunk->header;
      std::vector<std::vector<float>> images(2);
      for (const auto& wave : chunk->data) {
        const auto values = scopeFloats(wave);
        if (h.griddirection == 2) {
          const auto split = std::min<std::size_t>(h.gridcols, values.size());
          images[0].insert(images[0].end(), values.begin(), values.begin() + static_cast<std::ptrdiff_t>(split));
          images[1].insert(images[1].end(), values.begin() + static_cast<std::ptrdiff_t>(split), values.end());
        } else {
          images[0].insert(images[0].end(), values.begin(), values.end());
          images[1].insert(images[1].end(), values.begin(), values.end());
        }
      }
      file_.writeChunk(h, valueChannels, images);
      ++filesWritten;
    }
  }

private:
  template <typename Chunk>
  static bool qualifies(const Chunk& chunk) {
    return !chunk.data.empty() && chunk.header && chunk.header->gridcols != 0 && chunk.header->gridrows != 0;
  }

  detail::SxmFile& file_;
};

}  // namespace

std::string_view sxmTemplateText() { return {qorvex_sxm_template, qorvex_sxm_template_size}; }

bool fitSxmImages(std::vector<std::vector<float>>& images, std::uint32_t cols, std::uint32_t rows,
                  bool reverseBackward) {
  const std::size_t size = static_cast<std::size_t>(cols) * rows;
  bool changed = false;
  for (std::size_t i = 0; i < images.size(); ++i) {
    auto& image = images[i];
    if (reverseBackward && i % 2 == 1 && cols > 0) {
      const std::size_t completeRows = std::min(image.size(), size) / cols;
      for (std::size_t r = 0; r < completeRows; ++r) {
        const auto first = image.begin() + static_cast<std::ptrdiff_t>(r * cols);
        std::reverse(first, first + cols);
      }
    }
    if (image.size() != size) {
      changed = true;
      image.resize(size, std::numeric_limits<float>::quiet_NaN());
    }
  }
  return changed;
}

namespace detail {

SxmFile::SxmFile(std::string nodePath, std::string directory, std::string baseName)
    : SaveFileBase(std::move(nodePath), std::move(directory), std::move(baseName), "sxm"),
      saveTemplate(parseSaveTemplateText(sxmTemplateText())),
      channelNumber(channelNumberOf(this->nodePath)) {}

std::string SxmFile::expandHeader(const ChunkHeader& h) const {
  std::string text = saveTemplate.header;
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  replaceAll(text, "${filename}", shownPath());
  replaceAll(text, "${year}", std::to_string(tm.tm_year + 1900));
  replaceAll(text, "${month}", twoDigits(tm.tm_mon + 1));
  replaceAll(text, "${day}", twoDigits(tm.tm_mday));
  replaceAll(text, "${hours}", twoDigits(tm.tm_hour));
  replaceAll(text, "${minutes}", twoDigits(tm.tm_min));
  replaceAll(text, "${seconds}", twoDigits(tm.tm_sec));
  replaceAll(text, "${grid_columns}", std::to_string(h.gridcols));
  replaceAll(text, "${grid_rows}", std::to_string(h.gridrows));
  replaceAll(text, "${zname}", "-");
  replaceAll(text, "${zenabled}", "0");
  replaceAll(text, "${setpoint}", printed("%1.1E", 0.0));
  replaceAll(text, "${P}", printed("%1.1E", 0.0));
  replaceAll(text, "${I}", printed("%1.1E", 0.0));
  replaceAll(text, "${TC}", printed("%1.1E", 0.0));
  replaceAll(text, "${grid_mode}", gridModeText(h.gridmode));
  replaceAll(text, "${grid_operation}", gridOperationText(h.gridoperation));
  replaceAll(text, "${grid_scan_direction}", gridDirectionText(h.griddirection));
  replaceAll(text, "${grid_repetitions}", std::to_string(h.gridrepetitions));
  replaceAll(text, "${grid_col_delta}", printed("%E", h.gridcoldelta));
  replaceAll(text, "${grid_col_offset}", printed("%E", h.gridcoloffset));
  replaceAll(text, "${grid_row_delta}", printed("%E", h.gridrowdelta));
  replaceAll(text, "${grid_row_offset}", printed("%E", h.gridrowoffset));
  replaceAll(text, "${fft_bandwidth}", printed("%E", h.bandwidth));
  replaceAll(text, "${fft_center}", printed("%E", h.center));
  replaceAll(text, "${fft_nenbw}", printed("%E", h.nenbw));
  return text;
}

void SxmFile::writeChunk(const ChunkHeader& header, const std::vector<SxmChannel>& channels,
                         std::vector<std::vector<float>>& images) {
  ensureFolder();
  openFile(true);
  if (fitSxmImages(images, header.gridcols, header.gridrows, header.griddirection != 2)) {
    QX_LOG(warning) << "SXM file " << filePath("") << ": the data of a chunk does not fill its "
                    << header.gridcols << " x " << header.gridrows
                    << " grid; images padded with NaN or cut to the grid.";
  }
  std::string lines;
  for (const auto& channel : channels) {
    std::string line = saveTemplate.row;
    replaceAll(line, "${channel}", std::to_string(channelNumber));
    replaceAll(line, "${name}", channel.name);
    replaceAll(line, "${unit}", channel.unit);
    replaceAll(line, "${direction}", "both");
    lines += line;
  }
  auto text = expandHeader(header);
  replaceAll(text, "${data_info}", lines);
  text += "\x1a\x04";
  for (const auto& image : images) {
    for (const float value : image) putBigEndian(text, value);
  }
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  updateBytes();  // reports a failed write while its system error is known
  nextFile();
  updateBytes();
}

}  // namespace detail

SxmInterface::SxmInterface(std::string directory, std::string baseName, std::uint64_t folderIndex,
                           std::uint64_t firstFileNumber)
    : directory_(std::move(directory)),
      baseName_(std::move(baseName)),
      folderIndex_(folderIndex),
      firstFileNumber_(firstFileNumber) {}

std::uint64_t SxmInterface::save(CoreNodeTree& tree) {
  std::uint64_t largest = 0;
  std::uint64_t filesWritten = 0;
  bool holdsData = false;
  for (auto& [path, node] : tree) {
    if (!node) continue;
    std::string key = path;
    std::replace(key.begin(), key.end(), '.', '_');
    auto& file = files_[key];
    if (!file) file = std::make_shared<detail::SxmFile>(key, directory_, baseName_);
    file->setFolderIndex(folderIndex_);
    file->fileCounter = firstFileNumber_;
    file->directory = directory_;
    file->shownDirectory = shownDirectory;
    WriteNodeToSxm writer(*file);
    writer.write(*node);
    filesWritten += writer.filesWritten;
    holdsData = holdsData || !node->allChunksEmpty();
    largest = std::max(largest, node->chunkCount());
  }
  // A save that writes nothing must not pass for one that did.
  if (filesWritten == 0 && holdsData) {
    QX_THROW(QXException("SXM export wrote no file to " + directory_ +
                         ": the data has no SXM form (an SXM file holds the images of a grid; no chunk of "
                         "demodulator, impedance, double or scope data has a grid of rows and columns)."));
  }
  return largest;
}

}  // namespace qorvex
