#include "qxInterface/qxCore/session/log_formatter.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <array>
#include <cstdio>
#include <sstream>

#include "logging/logger.hpp"
#include "utils/text/time_text.hpp"

namespace qorvex {
namespace {

// Command names of the codes 0x1 .. 0x20000000, one per bit.
constexpr std::array<const char*, 30> kCommandNames{
    "setDouble",   "setInt",         "setByte",    "setString",   "syncSetDouble", "syncSetInt",
    "syncSetByte", "syncSetString",  "getDouble",  "getInt",      "getByte",       "getString",
    "getSample",   "getDIO",         "getAuxInSample", "getComplex", "listNodes",  "subscribe",
    "unsubscribe", "getAsEvent",     "update",     "pollEvent",   "poll",          "connectDevice",
    "disconnectDevice", "sync",      "echoDevice", "get",         "setComplex",    "setVector"};

// The command name of a single-bit code below 0x40000000, or null.
const char* commandName(std::uint32_t code) {
  if (code == 0 || (code & (code - 1)) != 0) return nullptr;
  for (std::size_t bit = 0; bit < kCommandNames.size(); ++bit) {
    if (code == (1u << bit)) return kCommandNames[bit];
  }
  return nullptr;
}

std::string localTimeText() {
  return timestampText(boost::posix_time::second_clock::local_time(), false);
}

std::string streamed(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

std::string hexEscape(unsigned char c, const char* format) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(c));
  return buffer;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Backslash escapes shared by the Python and C# literals.
std::string backslashEscaped(const std::string& text, char quoteChar, const char* controlFormat) {
  std::string out;
  out.reserve(text.size() + 2);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (ch == quoteChar) {
          out += '\\';
          out += ch;
        } else if (isControl(c)) {
          out += hexEscape(c, controlFormat);
        } else {
          out += ch;
        }
    }
  }
  return out;
}

std::string pythonLiteralBody(const std::string& text) { return backslashEscaped(text, '\'', "\\x%02x"); }
std::string netLiteralBody(const std::string& text) { return backslashEscaped(text, '"', "\\u%04x"); }

// MATLAB has no escapes inside char arrays: quotes are doubled, control
// characters are concatenated as char(n).
std::string matlabLiteral(const std::string& text) {
  std::vector<std::string> parts;
  std::string run;
  bool open = false;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (isControl(c)) {
      if (open) parts.push_back("'" + run + "'");
      run.clear();
      open = false;
      parts.push_back("char(" + std::to_string(c) + ")");
      continue;
    }
    open = true;
    run += ch;
    if (ch == '\'') run += '\'';
  }
  if (open) parts.push_back("'" + run + "'");
  if (parts.empty()) return "''";
  if (parts.size() == 1) return parts.front();
  std::string out = "[";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += ' ';
    out += parts[i];
  }
  return out + "]";
}

}  // namespace

// ---- telnet ----

std::string LogFormatterTelnet::headerLine() const { return "# Log sequence recorded on " + localTimeText(); }
std::string LogFormatterTelnet::moduleStart(std::uint64_t, const std::string&) const { return {}; }
std::string LogFormatterTelnet::connectLine(const std::string&, std::uint16_t, std::uint32_t) const { return {}; }

std::string LogFormatterTelnet::quote(const std::string& text) const {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += ch;
    }
  }
  return out;
}

std::string LogFormatterTelnet::commandPrefix(std::uint32_t code) const {
  switch (code) {
    case 0x1: case 0x2: case 0x4: case 0x8: case 0x10000000: case 0x20000000: return "set";
    case 0x10: case 0x20: case 0x40: case 0x80: return "syncSet";
    case 0x100: case 0x200: case 0x400: case 0x800: case 0x1000: case 0x2000: case 0x4000: case 0x8000:
    case 0x8000000: return "?";
    case 0x10000: return "ls";
    case 0x20000: return "subs";
    case 0x40000: return "unsubs";
    case 0x80000: return "# getAsEvent";
    case 0x100000: return "update";
    case 0x200000: return "# pollEvent";
    case 0x400000: return "# poll";
    case 0x800000: return "# connectDevice";
    case 0x1000000: return "# disconnectDevice";
    case 0x2000000: return "# sync";
    case 0x4000000: return "# echoDevice";
    default: return "# unknown";
  }
}

std::string LogFormatterTelnet::moduleCommandPrefix(std::uint32_t code, std::uint64_t) const {
  return commandPrefix(code);
}
std::string LogFormatterTelnet::readLoopHint(std::uint32_t, std::uint64_t) const { return {}; }
std::string LogFormatterTelnet::complexValue(double real, double imaginary) const {
  return streamed(real) + " + " + streamed(imaginary) + "i";
}

// ---- MATLAB ----

std::string LogFormatterMatlab::headerLine() const { return "% Log sequence recorded on " + localTimeText(); }
std::string LogFormatterMatlab::moduleStart(std::uint64_t, const std::string&) const { return {}; }
std::string LogFormatterMatlab::connectLine(const std::string& host, std::uint16_t port,
                                            std::uint32_t apiLevel) const {
  return "qxDAQ('connect', " + matlabLiteral(host) + ", " + std::to_string(port) + ", " + std::to_string(apiLevel) +
         ");";
}
std::string LogFormatterMatlab::quote(const std::string& text) const { return matlabLiteral(text); }
std::string LogFormatterMatlab::commandPrefix(std::uint32_t code) const {
  if (const char* name = commandName(code)) return std::string("qxDAQ('") + name + "'";
  return "% Unknown command code for qxDAQ('nnn'";
}
std::string LogFormatterMatlab::moduleCommandPrefix(std::uint32_t code, std::uint64_t) const {
  return commandPrefix(code);
}
std::string LogFormatterMatlab::readLoopHint(std::uint32_t, std::uint64_t) const { return {}; }
std::string LogFormatterMatlab::complexValue(double real, double imaginary) const {
  return streamed(real) + " + " + streamed(imaginary) + "i";
}

// ---- Python ----

std::string LogFormatterPython::headerLine() const {
  return "# Log sequence recorded on " + localTimeText() + "\nimport time\nimport qorvex.core\n";
}
std::string LogFormatterPython::moduleStart(std::uint64_t, const std::string&) const { return {}; }
std::string LogFormatterPython::connectLine(const std::string& host, std::uint16_t port,
                                            std::uint32_t apiLevel) const {
  return "daq = qorvex.core.qxDAQServer('" + pythonLiteralBody(host) + "', " + std::to_string(port) + ", " +
         std::to_string(apiLevel) + ")";
}
std::string LogFormatterPython::quote(const std::string& text) const { return "'" + pythonLiteralBody(text) + "'"; }
std::string LogFormatterPython::commandPrefix(std::uint32_t code) const {
  if (const char* name = commandName(code)) return std::string("daq.") + name + "(";
  switch (code) {
    case 0x40000000: return "daq.set([";
    case 0x40000001: return "]";
    case 0x40000002: return {};
    default: return "# Unknown command code " + std::to_string(code);
  }
}
std::string LogFormatterPython::moduleCommandPrefix(std::uint32_t code, std::uint64_t) const {
  return commandPrefix(code);
}
std::string LogFormatterPython::readLoopHint(std::uint32_t, std::uint64_t) const { return {}; }
std::string LogFormatterPython::complexValue(double real, double imaginary) const {
  return streamed(real) + " + " + streamed(imaginary) + "j";
}

// ---- .NET ----

std::string LogFormatterNet::headerLine() const {
  return "// Log sequence recorded on " + localTimeText() + "\nqxDotNET daq = new qxDotNET();";
}
std::string LogFormatterNet::moduleStart(std::uint64_t, const std::string&) const { return {}; }
std::string LogFormatterNet::connectLine(const std::string& host, std::uint16_t port, std::uint32_t apiLevel) const {
  return "daq.init(\"" + netLiteralBody(host) + "\", Convert.ToUInt16(" + std::to_string(port) +
         "), (QXAPIVersion_enum)" + std::to_string(apiLevel) + ");";
}
std::string LogFormatterNet::quote(const std::string& text) const { return "\"" + netLiteralBody(text) + "\""; }
std::string LogFormatterNet::commandPrefix(std::uint32_t code) const {
  if (code == 0x1000) return "daq.getDemodSample(";
  if (code == 0x2000) return "daq.getDIOSample(";
  if (const char* name = commandName(code)) return std::string("daq.") + name + "(";
  return "# Unknown command code " + std::to_string(code);
}
std::string LogFormatterNet::moduleCommandPrefix(std::uint32_t code, std::uint64_t) const {
  return commandPrefix(code);
}
std::string LogFormatterNet::readLoopHint(std::uint32_t, std::uint64_t) const { return {}; }
std::string LogFormatterNet::complexValue(double real, double imaginary) const {
  return "new Complex(" + streamed(real) + ", " + streamed(imaginary) + ")";
}

std::unique_ptr<LogFormatter> makeLogFormatter(int style) {
  switch (style) {
    case 0: return std::make_unique<LogFormatterTelnet>();
    case 1: return std::make_unique<LogFormatterMatlab>();
    case 2: return std::make_unique<LogFormatterPython>();
    case 3: return std::make_unique<LogFormatterNet>();
    default:
      QX_LOG(error) << "Unknown format type for logger. Will fall back to default.";
      return std::make_unique<LogFormatterTelnet>();
  }
}

}  // namespace qorvex
