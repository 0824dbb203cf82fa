#include "modules/impedance/calib_trace_json.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/ascii_case.hpp"
#include "utils/text/xml_text.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string_view>
#include <unordered_map>

namespace qorvex {

namespace {

using Tree = boost::property_tree::ptree;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

[[noreturn]] void conversionFailed(const char* type) {
  QX_THROW(QXException(std::string("conversion of data to type \"") + type + "\" failed"));
}

// The whole text as a number of the field's type (correctly rounded).
template <class T>
T toNumber(const Tree& node, const char* type) {
  const std::string& text = node.data();
  if (!node.empty() || text.empty()) conversionFailed(type);
  T out{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) conversionFailed(type);
  return out;
}

double toDouble(const Tree& v) { return toNumber<double>(v, "double"); }
float toFloat(const Tree& v) { return toNumber<float>(v, "float"); }
std::uint32_t toU32(const Tree& v) { return toNumber<std::uint32_t>(v, "unsigned int"); }
std::int64_t toI64(const Tree& v) { return toNumber<std::int64_t>(v, "long"); }

std::string toText(const Tree& v) {
  std::string text = v.data();
  escapeXml(text);
  return text;
}

std::string upper(const std::string& key) { return asciiUpperCopy(key); }

std::complex<double> toPair(const Tree& v, const char* message) {
  if (v.size() == 2) return {toDouble(v.begin()->second), toDouble(std::next(v.begin())->second)};
  QX_LOG(error) << message;
  return {nan, nan};
}

// Elements of an array; a plain value counts as one element when `plain`.
template <class T, class Convert>
void appendNumbers(std::vector<T>& list, const Tree& v, bool plain, Convert convert) {
  if (!v.empty()) {
    for (const auto& e : v) list.push_back(convert(e.second));
  } else if (plain && !v.data().empty()) {
    list.push_back(convert(v));
  }
}

void appendPairs(ComplexList& list, const Tree& v, const char* message) {
  for (const auto& e : v) list.push_back(toPair(e.second, message));
}

std::uint32_t modeFromName(const std::string& name) {
  static const std::pair<const char*, std::uint32_t> names[] = {
      {"INTERNAL", calibModeInternal}, {"SOL", calibModeSOL}, {"OL", calibModeOL}, {"SL", calibModeSL},
      {"L", calibModeL},               {"SO", calibModeSO},   {"S", calibModeS},   {"O", calibModeO},
      {"LLL", calibModeLLL}};
  for (const auto& [text, code] : names)
    if (asciiEqualIgnoringCase(name, text)) return code;
  return calibModeNone;
}

std::uint64_t inputFromName(const std::string& name, const char* regular, const char* error) {
  if (asciiEqualIgnoringCase(name, regular)) return 0;
  if (asciiEqualIgnoringCase(name, "AUXIN1")) return 8;
  if (asciiEqualIgnoringCase(name, "AUXIN2")) return 9;
  QX_THROW(QXException(error));
}

void readHeader(ImpedanceCalibrationData& data, const Tree& header, const std::string& expectedDevice) {
  ImpedanceCalibrationData h;  // header defaults
  ComplexList limits4T;
  ComplexList limits2T;
  for (const auto& member : header) {
    const std::string key = upper(member.first);
    const Tree& v = member.second;
    if (key == "MODE") {
      h.mode = modeFromName(toText(v));
    } else if (key == "VERSION") {
      h.version = toU32(v);
    } else if (key == "TIME") {
      h.time = toText(v);
    } else if (key == "DEVICE") {
      h.device = toText(v);
      QX_LOG(status) << "Found device: " << h.device;
      if (h.mode == calibModeInternal && !asciiEqualIgnoringCase(h.device, expectedDevice))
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

void readCondition(ImpedanceCalibrationTrace& t, const Tree& condition) {
  bool short2T = false;
  bool open2T = false;
  bool load2T = false;
  constexpr const char* pairMessage = "Illegal data pair in JSON.";
  for (const auto& member : condition) {
    const std::string key = upper(member.first);
    const Tree& v = member.second;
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

void readTraceLists(ImpedanceCalibrationTrace& t, const Tree& trace) {
  for (const auto& member : trace) {
    const std::string key = upper(member.first);
    if (key == "FREQUENCY") {
      appendNumbers(t.frequency, member.second, false, toDouble);
    } else if (ComplexList* list = zList(t, key)) {
      appendPairs(*list, member.second, "Illegal impedance value in JSON.");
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

void readTraces(ImpedanceCalibrationData& data, const Tree& traces) {
  for (const auto& element : traces) {
    ImpedanceCalibrationTrace t;
    bool conditionSeen = false;
    for (const auto& member : element.second) {
      const std::string key = upper(member.first);
      if (key == "CONDITION") {
        readCondition(t, member.second);
        conditionSeen = true;
      } else if (key == "TRACE") {
        readTraceLists(t, member.second);
      }
    }
    if (!conditionSeen) readCondition(t, Tree());
    completeCalibTrace(data, std::move(t));
  }
}

// Nesting of brackets and the values of a text, counted outside strings
// before anything is built: the parser recurses once per level, and the tree
// holds a node per value. Values are counted from the separators and opening
// brackets, which is never fewer than there are.
struct TextShape {
  std::size_t depth = 0;
  std::size_t values = 1;
};

TextShape scanShape(const std::vector<std::uint8_t>& text) {
  TextShape shape;
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const std::uint8_t c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      shape.depth = std::max(shape.depth, ++depth);
      ++shape.values;
    } else if (c == ',') {
      ++shape.values;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return shape;
}

// The parsed text, or the reason why there is none.
struct Parsed {
  std::optional<Tree> root;
  std::string failure;
};

Parsed parseBounded(const std::vector<std::uint8_t>& input) {
  if (input.size() > calibJsonMaxBytes) {
    return {std::nullopt, "Calibration JSON of " + std::to_string(input.size()) + " bytes exceeds the limit of " +
                              std::to_string(calibJsonMaxBytes) + " bytes."};
  }
  const TextShape shape = scanShape(input);
  if (shape.depth > calibJsonMaxDepth)
    return {std::nullopt, "Calibration JSON nests deeper than " + std::to_string(calibJsonMaxDepth) + " levels."};
  if (shape.values > calibJsonMaxValues) {
    return {std::nullopt, "Calibration JSON holds more than " + std::to_string(calibJsonMaxValues) +
                              " values, more than any compensation has."};
  }
  std::istringstream in(std::string(input.begin(), input.end()));
  Tree root;
  try {
    boost::property_tree::read_json(in, root);
  } catch (const boost::property_tree::json_parser_error& e) {
    return {std::nullopt, "The text is no JSON: " + e.message() + " (line " + std::to_string(e.line()) + ")."};
  }
  return {std::move(root), {}};
}

void readDocument(ImpedanceCalibrationData& data, const Tree& root, const std::string& expectedDevice) {
  data.traces.clear();
  for (const auto& member : root) {
    const std::string key = upper(member.first);
    if (key == "HEADER") readHeader(data, member.second, expectedDevice);
    else if (key == "TRACES") readTraces(data, member.second);
  }
}

// --- checks of a file's text against itself ----------------------------------

[[noreturn]] void refuse(const std::string& text) { QX_THROW(QXException(text)); }

// Where a member stands in the file (HEADER.COMPDELAY[3]), spelled out only
// when a refusal names it: building the name of every member on the way would
// copy a long parent name once per child.
struct MemberPath {
  const MemberPath* parent = nullptr;
  const std::string* key = nullptr;  // null for an array element
  std::size_t index = 0;

  MemberPath child(const std::string& childKey, std::size_t childIndex) const {
    return {this, childKey.empty() ? nullptr : &childKey, childIndex};
  }
  std::string text() const {
    if (parent == nullptr) return {};
    std::string name = parent->text();
    if (key == nullptr) return name + "[" + std::to_string(index) + "]";
    return name.empty() ? upper(*key) : name + "." + upper(*key);
  }
};

// Every object member name once (in any letter case): the reader would
// otherwise add up lists or keep the last of several values silently.
void refuseDuplicates(const Tree& node, const MemberPath& path) {
  std::vector<std::string> keys;
  std::size_t index = 0;
  for (const auto& [key, child] : node) {
    refuseDuplicates(child, path.child(key, key.empty() ? index++ : 0));
    if (!key.empty()) keys.push_back(upper(key));
  }
  std::unordered_map<std::string_view, std::size_t> counts;
  for (const auto& key : keys) ++counts[key];
  const std::string_view* first = nullptr;  // the first repeated name in byte order
  for (const auto& [key, count] : counts)
    if (count > 1 && (first == nullptr || key < *first)) first = &key;
  if (first != nullptr) {
    const std::string name(*first);
    refuse("The member " + path.child(name, 0).text() + " appears " + std::to_string(counts[*first]) + " times.");
  }
}

const Tree* findMember(const Tree& node, const char* key) {
  for (const auto& [k, child] : node)
    if (upper(k) == key) return &child;
  return nullptr;
}

// Each trace's frequency list against the header's point count; names
// follow the file (TRACES[i] counts every element, also those the reader
// drops). z lists of another length stay the reader's (NaN) business.
void refuseInconsistentTraces(const Tree& root, const ImpedanceCalibrationData& data) {
  const Tree* traces = findMember(root, "TRACES");
  if (!traces) return;
  std::size_t i = 0;
  for (const auto& element : *traces) {
    const std::string name = "TRACES[" + std::to_string(i++) + "].TRACE";
    const Tree* trace = findMember(element.second, "TRACE");
    const Tree* frequency = trace ? findMember(*trace, "FREQUENCY") : nullptr;
    if (!frequency || frequency->empty()) continue;  // dropped by the reader
    const std::size_t n = frequency->size();
    if (data.points < 0 || n != static_cast<std::uint64_t>(data.points)) {
      refuse("The member " + name + ".FREQUENCY holds " + std::to_string(n) + " values, but HEADER.POINTS is " +
             std::to_string(data.points) + ".");
    }
    for (const auto& f : *frequency) {
      if (!std::isfinite(toDouble(f.second)))
        refuse("The member " + name + ".FREQUENCY holds a value that is not finite.");
    }
  }
}

// The members read as text; every other value is a number.
bool isTextMember(const std::string& key) {
  static const char* const texts[] = {"MODE",    "TIME",   "DEVICE", "COMMENT", "PREAMP", "LASTINTERNALCALIB",
                                      "CURRENTINPUT", "VOLTAGEINPUT"};
  return std::any_of(std::begin(texts), std::end(texts), [&](const char* t) { return key == t; });
}

// from_chars reads "nan", "inf" and "infinity" (any case, signed) as numbers,
// which JSON has not: such a value would reach the instrument as NaN.
void refuseNonFiniteNumbers(const Tree& node, const MemberPath& path) {
  std::size_t index = 0;
  for (const auto& [key, child] : node) {
    const MemberPath childPath = path.child(key, key.empty() ? index++ : 0);
    if (!child.empty()) {
      refuseNonFiniteNumbers(child, childPath);
      continue;
    }
    if (!key.empty() && isTextMember(upper(key))) continue;
    const std::string& text = child.data();
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && end == text.data() + text.size() && !std::isfinite(value))
      refuse("The member " + childPath.text() + " holds \"" + text + "\", which is not a finite number.");
  }
}

void refuseEmptyRange(const ImpedanceCalibrationData& data) {
  if (std::isfinite(data.start) && std::isfinite(data.stop) && data.start < data.stop) return;
  std::ostringstream text;
  text << "The members HEADER.START (" << data.start << ") and HEADER.STOP (" << data.stop
       << ") give an empty or non-finite frequency range.";
  refuse(text.str());
}

// A file holds each point's frequency in a byte at least: more points than
// the largest file has bytes is no count a compensation can have.
void refuseImpossiblePoints(const ImpedanceCalibrationData& data) {
  if (data.points >= 0 && static_cast<std::uint64_t>(data.points) <= calibJsonMaxBytes) return;
  refuse("The member HEADER.POINTS is " + std::to_string(data.points) + ": a point count lies between 0 and " +
         std::to_string(calibJsonMaxBytes) + ".");
}

}  // namespace

void parseCalibTraceJSON(ImpedanceCalibrationData& data, const std::vector<std::uint8_t>& input,
                         const std::string& expectedDevice) {
  if (input.empty()) return;
  const Parsed parsed = parseBounded(input);
  if (!parsed.root) {
    QX_LOG(error) << parsed.failure;
    return;
  }
  readDocument(data, *parsed.root, expectedDevice);
}

ImpedanceCalibrationData parseCalibFileJSON(const std::vector<std::uint8_t>& input, const std::string& expectedDevice) {
  const Parsed parsed = parseBounded(input);
  if (!parsed.root) refuse(parsed.failure);
  refuseDuplicates(*parsed.root, MemberPath{});
  ImpedanceCalibrationData data;
  readDocument(data, *parsed.root, expectedDevice);
  refuseEmptyRange(data);
  refuseImpossiblePoints(data);
  refuseInconsistentTraces(*parsed.root, data);
  refuseNonFiniteNumbers(*parsed.root, MemberPath{});
  return data;
}

}  // namespace qorvex
