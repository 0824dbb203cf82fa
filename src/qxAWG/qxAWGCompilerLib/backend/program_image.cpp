#include "qxAWG/qxAWGCompilerLib/backend/program_image.hpp"

#include "qxAWG/qxAWGCompilerLib/backend/elf_format.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/utf8_text.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace qorvex::awg {
namespace {

constexpr std::uint32_t versionMajor = 23;
constexpr std::uint32_t versionMinor = 2;
constexpr std::uint32_t versionRevision = 41338;

enum class Target { vornik, mosket, taldor };

Target targetOf(std::uint32_t deviceType) {
  if (deviceType == deviceCorvan) return Target::mosket;
  if (deviceType == deviceBriskQA || deviceType == deviceBriskSG || deviceType == deviceBriskQC) return Target::taldor;
  return Target::vornik;
}

std::string compactJson(const boost::property_tree::ptree& tree) {
  std::ostringstream out;
  boost::property_tree::write_json(out, tree, false);
  return out.str();
}

boost::property_tree::ptree textList(const std::vector<std::string>& texts) {
  boost::property_tree::ptree list;
  for (const auto& t : texts) list.push_back({"", boost::property_tree::ptree(t)});
  return list;
}

void appendWord(std::vector<std::uint8_t>& bytes, std::uint32_t word) {
  const auto at = bytes.size();
  bytes.resize(at + 4);
  elf::store32(bytes.data() + at, word);
}

std::uint32_t minBitstreamRevisionOf(std::uint32_t deviceType) {
  try {
    return getDeviceConstants(deviceType).minBitstreamRevision;
  } catch (const QXAWGCompilerException&) {
    return 0;
  }
}

[[noreturn]] void compileError(const std::string& text) { QX_THROW(QXAWGCompilerException(text)); }

void addWaveforms(ElfWriter& writer, const ProgramImageInput& in) {
  std::vector<const ElfWaveform*> order;
  order.reserve(in.waveforms.size());
  if (getDeviceConstants(in.deviceType).waveformsByIndex) {
    for (const auto& w : in.waveforms) order.push_back(&w);
    std::stable_sort(order.begin(), order.end(),
                     [](const ElfWaveform* a, const ElfWaveform* b) { return a->waveIndex < b->waveIndex; });
    for (const auto* w : order) writer.addWaveform(true, 0, *w);
    return;
  }
  for (const auto& w : in.waveforms)
    if (w.used && w.length > 0) order.push_back(&w);
  std::stable_sort(order.begin(), order.end(),
                   [](const ElfWaveform* a, const ElfWaveform* b) { return a->address < b->address; });
  // Waveform data begins behind the index header; a waveform placed below
  // the running end would give a wrapped gap of nearly 4 GiB.
  std::uint64_t end = in.waveMemoryStart;
  for (const auto* w : order) {
    if (w->address < end)
      QX_THROW(QXInternalException("waveform '" + w->name + "' lies below the end of the waveform before it"));
    const std::uint64_t alignment = std::max<std::uint32_t>(w->alignment, 1);
    const std::uint64_t gap = (w->address - end) / alignment * alignment;
    writer.addWaveform(false, gap, *w);
    end = w->address + w->encoded.size();
  }
}

}  // namespace

std::uint32_t packedBuildVersion() { return versionMajor << 24 | versionMinor << 16 | versionRevision; }

std::vector<std::uint8_t> lineTable(const AsmList& list) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t index = 0;
  std::uint32_t listingLine = 0;
  for (const auto& e : list) {
    const auto op = e.instruction.opcode;
    if (op == opNone) continue;
    ++listingLine;
    if (op == opLabel) continue;
    appendWord(bytes, index);  // the image's base is 0
    appendWord(bytes, index);
    appendWord(bytes, listingLine);
    appendWord(bytes, static_cast<std::uint32_t>(e.line));
    ++index;
  }
  return bytes;
}

std::string argumentsJson(const std::string& elfFileName, const std::string& sourceFileName,
                          const std::vector<std::string>& waveFileNames) {
  boost::property_tree::ptree tree;
  tree.put("destination", elfFileName);
  if (!sourceFileName.empty()) tree.put("source", sourceFileName);
  // An empty list is written as "", as readers of older images expect.
  tree.add_child("waves", textList(waveFileNames));
  return compactJson(tree);
}

std::string versionJson(std::uint32_t deviceType, std::int32_t externalTriggerMode,
                        const std::set<std::string>& requiredOptions) {
  boost::property_tree::ptree tree;
  tree.put("compiler", std::to_string(packedBuildVersion()));
  const auto target = targetOf(deviceType);
  tree.put("target", target == Target::mosket ? "mosket" : target == Target::taldor ? "taldor" : "vornik");
  tree.put("bitstream", std::to_string(minBitstreamRevisionOf(deviceType)));
  if (externalTriggerMode == 1) tree.put("external_triggering", "dio");
  if (externalTriggerMode == 2) tree.put("external_triggering", "varsel");
  if (!requiredOptions.empty())
    tree.add_child("required_options", textList({requiredOptions.begin(), requiredOptions.end()}));
  return compactJson(tree);
}

std::optional<std::vector<std::uint8_t>> compressText(const std::string& text) {
  z_stream stream{};
  if (deflateInit(&stream, 9) != Z_OK) return std::nullopt;
  std::vector<std::uint8_t> out;
  constexpr std::size_t chunk = 32768;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  int result = Z_OK;
  do {
    const auto at = out.size();
    out.resize(at + chunk);
    stream.next_out = out.data() + at;
    stream.avail_out = chunk;
    result = deflate(&stream, Z_FINISH);
    out.resize(at + chunk - stream.avail_out);
  } while (result == Z_OK || result == Z_BUF_ERROR);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) return std::nullopt;
  return out;
}

std::vector<std::uint8_t> writeProgramImage(const ProgramImageInput& in, CancelPoll* poll) {
  if (in.machineWords.empty()) compileError(formatMessageArgs(42));
  if (in.source.size() > 0xffffffffu || in.listing.size() > 0xffffffffu) compileError(formatMessageArgs(144, in.elfFileName));

  ElfWriter writer(elf::etExec);
  writer.setLoadAddress(in.loadAddress);
  writer.setCancelPoll(poll);
  // Two sections (gap and data) and one segment per waveform, the text and
  // the metadata sections.
  writer.reserve(2 * in.waveforms.size() + 16, in.waveforms.size() + 1);
  addWaveforms(writer, in);
  writer.addText(in.machineWords);

  auto addText = [&](const char* name, const std::string& text) {
    writer.addSection(name, text.data(), text.size());
  };
  // JSON is UTF-8 by definition, while names and paths in these sections
  // (wave files, folders) may be any bytes: they are repaired as messages are.
  auto addJson = [&](const char* name, const std::string& text) { addText(name, toValidUtf8(text)); };
  auto addBytes = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
    writer.addSection(name, bytes.data(), bytes.size());
  };
  addText(".filename", std::filesystem::path(in.elfFileName).filename().string());
  for (const auto& [name, text] : {std::pair{".c", &in.source}, std::pair{".asm", &in.listing}}) {
    if (!in.compressSources) {
      addText(name, *text);
      continue;
    }
    const auto packed = compressText(*text);
    if (!packed) compileError(formatMessageArgs(30, in.elfFileName));
    addBytes(name, *packed);
  }
  addBytes(".linenr", in.finalList ? lineTable(*in.finalList) : std::vector<std::uint8_t>{});
  std::vector<std::uint8_t> nodes;
  for (const auto& [address, width] : in.nodeWrites) {
    appendWord(nodes, address);
    appendWord(nodes, width);
  }
  addBytes(".nodes", nodes);
  std::vector<std::uint8_t> channels;
  appendWord(channels, in.waveSelectSummary);
  appendWord(channels, in.anyAuxOutput ? 1 : 0);
  addBytes(".channels", channels);
  if (in.usesDeviceSampleRate && !std::isnan(in.sampleRate)) {
    const auto rate = static_cast<float>(in.sampleRate);
    std::uint32_t bits;
    std::memcpy(&bits, &rate, sizeof bits);
    std::vector<std::uint8_t> bytes;
    appendWord(bytes, bits);
    addBytes(".required_sample_rate", bytes);
  }
  addJson(".timing", in.timing);
  addJson(".waveforms", in.waveformIndex);
  addJson(".arguments", argumentsJson(in.elfFileName, in.sourceFileName, in.waveFileNames));
  addJson(".version_json", versionJson(in.deviceType, in.externalTriggerMode, in.requiredOptions));
  std::vector<std::uint8_t> version;
  appendWord(version, packedBuildVersion());
  const auto target = targetOf(in.deviceType);
  const char* tag = target == Target::mosket ? "mosk" : target == Target::taldor ? "tald" : "vorn";
  version.insert(version.end(), tag, tag + 4);
  appendWord(version, minBitstreamRevisionOf(in.deviceType));
  appendWord(version, 0);
  addBytes(".version_bin", version);

  auto image = writer.image();
  if (!image) compileError(formatMessageArgs(144, in.elfFileName));
  return std::move(*image);
}

}  // namespace qorvex::awg
