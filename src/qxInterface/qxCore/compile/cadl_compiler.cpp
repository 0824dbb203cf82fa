#include "qxInterface/qxCore/compile/cadl_compiler.hpp"

#include "device/types/device_family.hpp"
#include "device/types/device_option.hpp"
#include "device/types/device_type.hpp"
#include "modules/awg/awg_device_props.hpp"
#include "modules/awg/awg_user_folder.hpp"
#include "qorvex/result_codes.h"
#include "qxAWG/qxAWGCompilerLib/core/wave_inputs.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/filesystem/qx_folder.hpp"
#include "utils/text/ascii_case.hpp"
#include "utils/text/quoted_input.hpp"
#include "utils/text/utf8_text.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/json.hpp>

#include <cmath>
#include <memory>
#include <set>

namespace qorvex {

namespace {

[[noreturn]] void invalidOption(const std::string& message) {
  QX_THROW(QXException(message, QX_ERROR_INVALID_ARGUMENT));
}

// The type's own spelling ("CORVAN8" is "Corvan8"): type names are matched
// without regard to case.
std::string typeNameOf(const std::string& upper) {
  for (std::uint32_t code = 1; code < 256; ++code) {
    const std::string name = deviceTypeName(static_cast<DeviceTypeCode>(code));
    if (!name.empty() && asciiUpperCopy(name) == upper) return name;
  }
  return upper;
}

SequencerType sequencerOption(const boost::json::object& options) {
  const auto* value = options.if_contains("sequencer");
  if (value == nullptr) return SequencerType::automatic;
  const char* message = "'sequencer' must be one of 'qa', 'sg', or 'auto'.";
  if (!value->is_string()) invalidOption(message);
  const std::string text = asciiUpperCopy(value->get_string());
  if (text == "QA") return SequencerType::qa;
  if (text == "SG") return SequencerType::sg;
  if (text == "AUTO") return SequencerType::automatic;
  invalidOption(message);
}

// A misspelt option would otherwise be ignored without a word.
void refuseUnknownOptions(const boost::json::object& options) {
  static const std::set<std::string> known{"sequencer", "samplerate", "filename", "wavepath", "waveforms"};
  for (const auto& [key, value] : options)
    if (!known.count(std::string(key))) invalidOption("Unknown keyword argument " + quotedInput(std::string(key)) + ".");
}

// Whole numbers are rates too; a rate must be positive and finite.
double sampleRateOption(const boost::json::value& rate) {
  if (!rate.is_number()) invalidOption("'samplerate' must be a floating point value.");
  const double value = rate.to_number<double>();
  if (!std::isfinite(value) || value <= 0.0) invalidOption("'samplerate' must be a positive finite value.");
  return value;
}

}  // namespace

std::pair<std::string, std::string> compileCadl(const std::string& source, std::string deviceType,
                                                std::string deviceOptions, std::uint64_t index,
                                                const std::string& compileOptions, AwgCancelCheck cancel) {
  return detail::compileCadl(source, std::move(deviceType), std::move(deviceOptions), index, compileOptions,
                             makeAwgCompilerRun, awgUserDataFolder, std::move(cancel));
}

namespace detail {

std::pair<std::string, std::string> compileCadl(const std::string& source, std::string deviceType,
                                                std::string deviceOptions, std::uint64_t index,
                                                const std::string& compileOptions, const AwgCompilerMaker& maker,
                                                const std::function<std::string()>& userDataFolder,
                                                AwgCancelCheck cancel) {
  boost::json::object options;
  {
    boost::system::error_code ec;
    // Paths are bytes to the file system: a folder or file name that is no
    // UTF-8 is taken as it stands.
    boost::json::parse_options parseOptions;
    parseOptions.allow_invalid_utf8 = true;
    boost::json::value parsed = boost::json::parse(compileOptions, ec, {}, parseOptions);
    if (ec || !parsed.is_object()) invalidOption("Sequencer keyword arguments must be a valid JSON object.");
    options = std::move(parsed.get_object());
  }
  refuseUnknownOptions(options);
  const SequencerType sequencer = sequencerOption(options);

  const std::string givenType = deviceType;
  asciiUpperInPlace(deviceType);
  asciiUpperInPlace(deviceOptions);
  const DeviceType type(makeGenericDeviceType(typeNameOf(deviceType), deviceOptions));
  const AwgDeviceProps props = makeAwgDeviceProps(type, sequencer, givenType);
  // The index picks the node paths and oscillators the program drives: one
  // the device does not have would give an image that drives nothing.
  const std::uint64_t cores = awgCoreCount(type.type(), sequencer);
  if (index >= cores) {
    invalidOption("AWG core index " + std::to_string(index) + " is beyond the " + std::to_string(cores) +
                  (cores == 1 ? " AWG core" : " AWG cores") + " of a " + deviceTypeName(type.type()) +
                  " (indices 0 to " + std::to_string(cores - 1) + ").");
  }

  std::string fileName = "output";
  std::string wavePath;
  bool namedWaveInputs = false;

  AwgCompileSettings config;
  const auto* rate = options.if_contains("samplerate");
  if (type.family() == DeviceFamily::Corvan) {
    if (rate == nullptr) invalidOption("'samplerate' is mandatory for Corvan.");
    config.sampleRate = sampleRateOption(*rate);
  } else if (rate != nullptr && !rate->is_null()) {
    invalidOption("'samplerate' is relevant for Corvan only.");
  }
  if (const auto* v = options.if_contains("filename")) {
    if (!v->is_string()) invalidOption("'filename' must be a valid string.");
    fileName = std::string(v->get_string());
  }
  if (const auto* v = options.if_contains("wavepath")) {
    if (!v->is_string()) invalidOption("'wavepath' must be a string.");
    wavePath = std::string(v->get_string());
    namedWaveInputs = true;
  } else {
    // Looked up only when needed: the lookup creates the user data folder.
    wavePath = (userFolderPath("WebServer", userDataFolder()) / "awg" / "waves").string();
  }
  std::vector<std::string> waveforms;
  if (const auto* v = options.if_contains("waveforms")) {
    if (!v->is_string()) invalidOption("'waveforms' must be a string.");
    namedWaveInputs = true;
    std::vector<std::string> pieces;
    const std::string text(v->get_string());
    boost::split(pieces, text, boost::is_any_of(";"), boost::token_compress_on);
    for (const auto& piece : pieces) {
      if (piece.empty()) continue;
      checkWaveFileName(piece);
      boost::filesystem::path p(wavePath);
      appendNarrowToPath(p, piece);
      waveforms.push_back(p.string());
    }
  }
  if (waveforms.empty()) waveforms.push_back(wavePath);

  config.kind = static_cast<std::uint32_t>(props.kind);
  config.sampleFormat = props.sampleFormat;
  config.waveMemoryBase = props.waveMemoryBase;
  config.fifoPlayCapable = props.fifoPlayCapable;
  config.fifoPlay = props.kind == AwgKind::mosket;
  config.numCores = 1;
  config.awgIndex = index;
  config.coreNumber = 0;
  config.deviceOptions = splitOptionLines(deviceOptions);

  std::unique_ptr<AwgCompilerRun> compiler;
  std::string image;
  std::string messages;
  try {
    const AwgCancelCheck stopped = cancel;
    compiler = maker(config, std::move(cancel));
    compiler->setWaveformPaths(waveforms);
    compiler->compileString(source);
    // A stopped compile has no image: writing one (the source among it)
    // would keep its caller waiting for nothing.
    if (stopped && stopped()) QX_THROW(QXInterruptException("Compilation interrupted."));
    image = compiler->elfImage(fileName);
    messages = compiler->getMessages();
    // Inputs the caller named are worth a word when missing, even when the
    // program played none of their waves (the compile's own messages say it
    // only when it fails).
    if (namedWaveInputs)
      for (const auto& input : waveforms)
        if (boost::system::error_code ec; !boost::filesystem::exists(input, ec))
          messages += toValidUtf8("Warning: " + awg::missingWaveInputWarning(input) + "\n");
  } catch (const QXAWGCompilerException& e) {
    std::string text = compiler ? compiler->getMessages() : std::string();
    if (text.empty()) text = e.what();
    // The messages quote the source, which need not be UTF-8; the reader
    // of this text (Python's str) takes nothing else.
    QX_THROW(QXException("Compilation failed: " + toValidUtf8(text)));
  }
  while (image.size() % 4 != 0) image.push_back('\0');
  boost::json::object document;
  document["messages"] = messages;
  document["maxelfsize"] = static_cast<std::uint64_t>(props.maxElfSize);
  return {std::move(image), boost::json::serialize(document)};
}

}  // namespace detail
}  // namespace qorvex
