#include "modules/impedance/calib_trace_json.hpp"

#include "utils/exception/qx_exception.hpp"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace qorvex {

namespace {

std::string number(double value) {
  if (!std::isfinite(value)) QX_THROW(QXException("Calibration data hold a number that JSON cannot carry."));
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.8g", value);
  return buffer;
}

// A z value may be non-finite; callers leave such lists out beforehand.
std::string pair(std::complex<double> z) { return "[" + number(z.real()) + ", " + number(z.imag()) + "]"; }

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

template <class T>
std::string realList(const std::vector<T>& values) {
  if (values.empty()) return "[]";
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? " ," : "") + number(static_cast<double>(values[i]));
  return out + "]";
}

std::string pairList(const ComplexList& values, const char* separator) {
  if (values.empty()) return "[]";
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? separator : "") + pair(values[i]);
  return out + "]";
}

bool writable(const ComplexList& list) {
  for (const auto& z : list)
    if (!std::isfinite(z.real()) || !std::isfinite(z.imag())) return false;
  return true;
}

// Indenting text stream of the fixed layout.
class CalibJsonWriter {
public:
  void open(const std::string& key, char bracket) {
    if (!key.empty()) line(quoted(key) + ":");
    line(std::string(1, bracket));
    indent_ += 2;
  }
  void close(char bracket, bool last) {
    indent_ -= 2;
    line(std::string(1, bracket) + (last ? "" : ","));
  }
  void scalar(const std::string& key, const std::string& value, bool last = false) {
    line(quoted(key) + ": " + value + (last ? "" : ","));
  }
  std::string text() const { return out_.str(); }

private:
  void line(const std::string& s) { out_ << std::string(indent_, ' ') << s << '\n'; }
  std::ostringstream out_;
  int indent_ = 0;
};

void writeHeader(CalibJsonWriter& w, const ImpedanceCalibrationData& d) {
  w.scalar("MODE", quoted(impedanceCalibrationModeToString(d.mode)));
  w.scalar("VERSION", std::to_string(d.version));
  w.scalar("TIME", quoted(d.time));
  w.scalar("DEVICE", quoted(d.device));
  w.scalar("COMMENT", quoted(d.comment));
  w.scalar("PREAMP", quoted(d.preamp));
  w.scalar("LASTINTERNALCALIB", quoted(d.lastInternalCalib));
  w.scalar("START", number(d.start));
  w.scalar("STOP", number(d.stop));
  w.scalar("POINTS", std::to_string(d.points));
  w.scalar("COMPDELAY", realList(d.compDelay));
  w.scalar("FREQLIMIT4T", pairList(d.freqLimit4T, ", "));
  w.scalar("FREQLIMIT2T", pairList(d.freqLimit2T, ", "));
  w.scalar("CURRENTINPUT", quoted(impedanceCurrentInputNumberToString(d.currentInput)));
  w.scalar("VOLTAGEINPUT", quoted(impedanceVoltageInputNumberToString(d.voltageInput)), true);
}

void writeCondition(CalibJsonWriter& w, const ImpedanceCalibrationTrace& t) {
  w.scalar("FLAGS", std::to_string(t.flags));
  w.scalar("VOLTAGECHANNEL", std::to_string(t.voltageChannel));
  w.scalar("VOLTAGERANGES", realList(t.voltageRanges));
  w.scalar("CURRENTCHANNEL", std::to_string(t.currentChannel));
  w.scalar("CURRENTRANGES", realList(t.currentRanges));
  w.scalar("OUTPUTCHANNEL", std::to_string(t.outputChannel));
  w.scalar("EXTVOLTAGEGAIN", number(t.extVoltageGain));
  w.scalar("EXTCURRENTGAIN", number(t.extCurrentGain));
  w.scalar("VOLTAGEOFFSET", number(t.voltageOffset));
  w.scalar("CURRENTOFFSET", number(t.currentOffset));
  w.scalar("SHORTRL", pair(t.shortRL));
  w.scalar("OPENRC", pair(t.openRC));
  w.scalar("LOADRC", pair(t.loadRC));
  w.scalar("SHORT2TRL", pair(t.short2TRL));
  w.scalar("OPEN2TRC", pair(t.open2TRC));
  w.scalar("LOAD2TRC", pair(t.load2TRC), true);
}

void writeTrace(CalibJsonWriter& w, const ImpedanceCalibrationTrace& t, std::uint32_t mode) {
  const std::pair<const ComplexList*, int> lists[] = {{&t.zLoad, zIndexLoad},           {&t.zOpen, zIndexOpen},
                                                      {&t.zShort, zIndexShort},         {&t.zCommonMode, zIndexCommonMode},
                                                      {&t.zShort2Pt, zIndexShort2Pt}, {&t.zLoad2Pt, zIndexLoad2Pt}};
  std::vector<std::pair<std::string, const ComplexList*>> written;
  for (const auto& [list, index] : lists)
    if (writable(*list)) written.emplace_back(impedanceStep2String(mode, index), list);
  w.scalar("FREQUENCY", realList(t.frequency), written.empty());
  for (std::size_t i = 0; i < written.size(); ++i)
    w.scalar(written[i].first, pairList(*written[i].second, " ,"), i + 1 == written.size());
}

}  // namespace

void writeCalibTraceJSON(const ImpedanceCalibrationData& data, std::vector<std::uint8_t>& output) {
  CalibJsonWriter w;
  w.open("", '{');
  w.open("HEADER", '{');
  if (!data.traces.empty()) writeHeader(w, data);
  w.close('}', false);
  w.open("TRACES", '[');
  for (std::size_t i = 0; i < data.traces.size(); ++i) {
    const auto& t = data.traces[i];
    w.open("", '{');
    w.open("CONDITION", '{');
    writeCondition(w, t);
    w.close('}', false);
    w.open("TRACE", '{');
    writeTrace(w, t, data.mode);
    w.close('}', true);
    w.close('}', i + 1 == data.traces.size());
  }
  w.close(']', true);
  w.close('}', true);
  const std::string text = w.text();
  output.assign(text.begin(), text.end());
}

}  // namespace qorvex
