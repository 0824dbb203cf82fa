#include "modules/impedance/calib_trace_json.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/xml_text.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace qorvex {

namespace json = boost::json;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

[[noreturn]] void conversionFailed(const char* type) {
  QX_THROW(QXException(std::string("conversion of data to type \"") + type + "\" failed"));
}

// A number as its field takes it; numeric text is accepted as a number.
template <class T>
T toNumber(const json::value& v, const char* type) {
  double d = 0.0;
  if (v.is_int64()) {
    if constexpr (std::is_integral_v<T>) {
      const auto i = v.get_int64();
      if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          (i > 0 && static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
        conversionFailed(type);
      return static_cast<T>(i);
    }
    d = static_cast<double>(v.get_int64());
  } else if (v.is_uint64()) {
    if constexpr (std::is_integral_v<T>) {
      if (v.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) conversionFailed(type);
      return static_cast<T>(v.get_uint64());
    }
    d = static_cast<double>(v.get_uint64());
  } else if (v.is_double()) {
    if constexpr (std::is_integral_v<T>) conversionFailed(type);
    d = v.get_double();
  } else if (v.is_string()) {
    const json::string& s = v.get_string();
    T out{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) conversionFailed(type);
    return out;
  } else {
    conversionFailed(type);
  }
  if constexpr (std::is_same_v<T, float>) {
    if (std::isfinite(d) && std::abs(d) > std::numeric_limits<float>::max()) conversionFailed(type);
  }
  return static_cast<T>(d);
}

double toDouble(const json::value& v) { return toNumber<double>(v, "double"); }
float toFloat(const json::value& v) { return toNumber<float>(v, "float"); }
std::uint32_t toU32(const json::value& v) { return toNumber<std::uint32_t>(v, "unsigned int"); }
std::int64_t toI64(const json::value& v) { return toNumber<std::int64_t>(v, "long"); }

std::string toText(const json::value& v) {
  std::string text = v.is_string() ? std::string(v.get_string()) : json::serialize(v);
  escapeXml(text);
  return text;
}

std::string upper(json::string_view key) { return boost::algorithm::to_upper_copy(std::string(key)); }

std::complex<double> toPair(const json::value& v, const char* message) {
  if (v.is_array() && v.get_array().size() == 2) return {toDouble(v.get_array()[0]), toDouble(v.get_array()[1])};
  QX_LOG(error) << message;
  return {nan, nan};
}

// An array appends each element; a plain value appends itself when `plain`.
template <class T, class Convert>
void appendNumbers(std::vector<T>& list, const json::value& v, bool plain, Convert convert) {
  if (v.is_array()) {
    for (const auto& e : v.get_array()) list.push_back(convert(e));
  } else if (plain && !v.is_object()) {
    list.push_back(convert(v));
  }
}

void appendPairs(ComplexList& list, const json::value& v, const char* message) {
  if (!v.is_array()) return;
  for (const auto& e : v.get_array()) list.push_back(toPair(e, message));
}

std::uint32_t modeFromName(const std::string& name) {
  static const std::pair<const char*, std::uint32_t> names[] = {
      {"INTERNAL", calibModeInternal}, {"SOL", calibModeSOL}, {"OL", calibModeOL}, {"SL", calibModeSL},
      {"L", calibModeL},               {"SO", calibModeSO},   {"S", calibModeS},   {"O", calibModeO},
      {"LLL", calibModeLLL}};
  for (const auto& [text, code] : names)
    if (boost::algorithm::iequals(name, text)) return code;
  return calibModeNone;
}

std::uint64_t inputFromName(const std::string& name, const char* regular, const char* error) {
  if (boost::algorithm::iequals(name, regular)) return 0;
  if (boost::algorithm::iequals(name, "AUXIN1")) return 8;
  if (boost::algorithm::iequals(name, "AUXIN2")) return 9;
  QX_THROW(QXException(error));
}

void readHeader(ImpedanceCalibrationData& data, const json::object& header, const std::string& expectedDevice) {
  ImpedanceCalibrationData h;  // header defaults
  ComplexList limits4T;
  ComplexList limits2T;
  for (const auto& member : header) {
    const std::string key = upper(member.key());
    const json::value& v = member.value();
    if (key == "MODE") {
      h.mode = modeFromName(toText(v));
    } else if (key == "VERSION") {
      h.version = toU32(v);
    } else if (key == "TIME") {
      h.time = toText(v);
    } else if (key == "DEVICE") {
      h.device = toText(v);
      QX_LOG(status) << "Found device: " << h.device;
      if (h.mode == calibModeInternal && !boost::algorithm::iequals(h.device, expectedDevice))
        QX_THROW(QXException("Internal calibration cannot be transferred between devices."));
    } else if (key == "COMMENT") {
      h.comment = toText(v);
    } else if (key == "PREAMP") {
      h.preamp = toText(v);
    } else if (key == "LASTINTERNALCALIB") {
      h.lastInternalCalib = toText(v);
    } else if (key == "START") {
      h.start = toDouble(v);
    } else if (key == "STOP") {
      h.stop = toDouble(v);
    } else if (key == "POINTS") {
      h.points = toI64(v);
    } else if (key == "COMPDELAY") {
      appendNumbers(h.compDelay, v, false, toDouble);
    } else if (key == "FREQLIMIT4T") {
      appendPairs(limits4T, v, "Illegal data pair in JSON.");
    } else if (key == "FREQLIMIT2T") {
      appendPairs(limits2T, v, "Illegal data pair in JSON.");
    } else if (key == "CURRENTINPUT") {
      h.currentInput = inputFromName(toText(v), "CURRENTINPUT1", "Invalid input type for current input.");
    } else if (key == "VOLTAGEINPUT") {
      h.voltageInput = inputFromName(toText(v), "VOLTAGEINPUT1", "Invalid input type for voltage input.");
    }
  }
  if (limits4T.size() != 8 || limits2T.size() != 8) {
    data.setDefaultFreqLimits();
  } else {
    data.freqLimit4T = std::move(limits4T);
    data.freqLimit2T = std::move(limits2T);
  }
  data.version = h.version;
  data.device = std::move(h.device);
  data.time = std::move(h.time);
  data.comment = std::move(h.comment);
  data.preamp = std::move(h.preamp);
  data.lastInternalCalib = std::move(h.lastInternalCalib);
  data.mode = h.mode;
  data.start = h.start;
  data.stop = h.stop;
  data.points = h.points;
  data.compDelay = std::move(h.compDelay);
  data.currentInput = h.currentInput;
  data.voltageInput = h.voltageInput;
}

void readCondition(ImpedanceCalibrationTrace& t, const json::object& condition) {
  bool short2T = false;
  bool open2T = false;
  bool load2T = false;
  constexpr const char* pairMessage = "Illegal data pair in JSON.";
  for (const auto& member : condition) {
    const std::string key = upper(member.key());
    const json::value& v = member.value();
    if (key == "FLAGS") t.flags = toU32(v);
    else if (key == "VOLTAGECHANNEL") t.voltageChannel = toU32(v);
    else if (key == "VOLTAGERANGES") appendNumbers(t.voltageRanges, v, true, toFloat);
    else if (key == "CURRENTCHANNEL") t.currentChannel = toU32(v);
    else if (key == "CURRENTRANGES") appendNumbers(t.currentRanges, v, true, toFloat);
    else if (key == "OUTPUTCHANNEL") t.outputChannel = toU32(v);
    else if (key == "EXTVOLTAGEGAIN") t.extVoltageGain = toFloat(v);
    else if (key == "EXTCURRENTGAIN") t.extCurrentGain = toFloat(v);
    else if (key == "VOLTAGEOFFSET") t.voltageOffset = toDouble(v);
    else if (key == "CURRENTOFFSET") t.currentOffset = toDouble(v);
    else if (key == "SHORTRL") t.shortRL = toPair(v, pairMessage);
    else if (key == "OPENRC") t.openRC = toPair(v, pairMessage);
    else if (key == "LOADRC") t.loadRC = toPair(v, pairMessage);
    else if (key == "SHORT2TRL") { t.short2TRL = toPair(v, pairMessage); short2T = true; }
    else if (key == "OPEN2TRC") { t.open2TRC = toPair(v, pairMessage); open2T = true; }
    else if (key == "LOAD2TRC") { t.load2TRC = toPair(v, pairMessage); load2T = true; }
  }
  if (!(short2T && open2T && load2T)) {
    t.short2TRL = t.shortRL;
    t.open2TRC = t.openRC;
    t.load2TRC = t.loadRC;
  }
}

ComplexList* zList(ImpedanceCalibrationTrace& t, const std::string& key) {
  if (key == "SHORT" || key == "LOAD0") return &t.zShort;
  if (key == "OPEN" || key == "LOAD1") return &t.zOpen;
  if (key == "LOAD" || key == "LOAD2") return &t.zLoad;
  if (key == "COMMONMODE") return &t.zCommonMode;
  if (key == "SHORT2PT") return &t.zShort2Pt;
  if (key == "LOAD2PT") return &t.zLoad2Pt;
  return nullptr;
}

void readTraceLists(ImpedanceCalibrationTrace& t, const json::object& trace) {
  for (const auto& member : trace) {
    const std::string key = upper(member.key());
    if (key == "FREQUENCY") {
      appendNumbers(t.frequency, member.value(), false, toDouble);
    } else if (ComplexList* list = zList(t, key)) {
      appendPairs(*list, member.value(), "Illegal impedance value in JSON.");
    }
  }
}

void completeCalibTrace(ImpedanceCalibrationData& data, ImpedanceCalibrationTrace&& t) {
  const std::size_t n = t.frequency.size();
  if (n == 0) return;
  for (ComplexList* list : {&t.zShort, &t.zOpen, &t.zLoad, &t.zShort2Pt, &t.zLoad2Pt, &t.zCommonMode})
    if (list->size() != n) list->assign(n, {nan, nan});
  if (t.voltageRanges.empty() || t.currentRanges.empty()) {
    QX_LOG(status) << "Calib trace is invalid as some data is missing.";
    return;
  }
  data.traces.push_back(std::move(t));
  data.traces.back().buildInterpolators();
}

void readTraces(ImpedanceCalibrationData& data, const json::value& traces) {
  if (!traces.is_array()) return;
  for (const auto& element : traces.get_array()) {
    ImpedanceCalibrationTrace t;
    bool conditionSeen = false;
    if (element.is_object()) {
      for (const auto& member : element.get_object()) {
        const std::string key = upper(member.key());
        if (key == "CONDITION" && member.value().is_object()) {
          readCondition(t, member.value().get_object());
          conditionSeen = true;
        } else if (key == "TRACE" && member.value().is_object()) {
          readTraceLists(t, member.value().get_object());
        }
      }
    }
    if (!conditionSeen) readCondition(t, json::object());
    completeCalibTrace(data, std::move(t));
  }
}

std::optional<json::value> parseBounded(const std::vector<std::uint8_t>& input) {
  if (input.size() > calibJsonMaxBytes) {
    QX_LOG(error) << "Calibration JSON of " << input.size() << " bytes exceeds the limit of " << calibJsonMaxBytes
                  << " bytes.";
    return std::nullopt;
  }
  json::parse_options options;
  options.max_depth = calibJsonMaxDepth;
  boost::system::error_code ec;
  const json::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  json::value root = json::parse(text, ec, {}, options);
  if (ec) {
    QX_LOG(error) << ec.message();
    return std::nullopt;
  }
  return root;
}

}  // namespace

void parseCalibTraceJSON(ImpedanceCalibrationData& data, const std::vector<std::uint8_t>& input,
                         const std::string& expectedDevice) {
  if (input.empty()) return;
  const auto root = parseBounded(input);
  if (!root) return;
  data.traces.clear();
  if (!root->is_object()) return;
  for (const auto& member : root->get_object()) {
    const std::string key = upper(member.key());
    if (key == "HEADER" && member.value().is_object()) readHeader(data, member.value().get_object(), expectedDevice);
    else if (key == "TRACES") readTraces(data, member.value());
  }
}

}  // namespace qorvex
