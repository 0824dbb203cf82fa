#pragma once
// The pieces of text of one command-log style. The writer glues them together
// in a fixed order per record kind, so one composition serves four languages.
// Every literal a formatter writes is escaped for its language, so that a
// path, value or host text can never end its literal early.
#include <cstdint>
#include <memory>
#include <string>

namespace qorvex {

class LogFormatter {
public:
  virtual ~LogFormatter() = default;
  // Throws std::runtime_error when the local time cannot be determined.
  virtual std::string headerLine() const = 0;
  virtual std::string moduleStart(std::uint64_t handle, const std::string& name) const = 0;
  virtual std::string connectLine(const std::string& host, std::uint16_t port, std::uint32_t apiLevel) const = 0;
  virtual std::string blankText() const { return {}; }
  virtual std::string valueSeparator() const { return ", "; }
  virtual std::string quote(const std::string& text) const = 0;
  virtual std::string commandPrefix(std::uint32_t code) const = 0;
  virtual std::string moduleCommandPrefix(std::uint32_t code, std::uint64_t handle) const = 0;
  virtual std::string pathSeparator() const = 0;
  virtual std::string listItemOpen() const { return "["; }
  virtual std::string listItemClose() const { return "]"; }
  virtual std::string listIndent() const { return "         "; }
  virtual std::string compactSeparator() const = 0;
  virtual std::string lineEnd() const = 0;
  virtual std::string readLoopHint(std::uint32_t code, std::uint64_t handle) const = 0;
  virtual std::string complexValue(double real, double imaginary) const = 0;
};

class LogFormatterTelnet final : public LogFormatter {
public:
  std::string headerLine() const override;
  std::string moduleStart(std::uint64_t handle, const std::string& name) const override;
  std::string connectLine(const std::string& host, std::uint16_t port, std::uint32_t apiLevel) const override;
  std::string valueSeparator() const override { return " "; }
  // Plain text; backslashes and line breaks are written as escapes so that
  // a value stays on its line.
  std::string quote(const std::string& text) const override;
  std::string commandPrefix(std::uint32_t code) const override;
  std::string moduleCommandPrefix(std::uint32_t code, std::uint64_t handle) const override;
  std::string pathSeparator() const override { return " "; }
  std::string compactSeparator() const override { return " "; }
  std::string lineEnd() const override { return {}; }
  std::string readLoopHint(std::uint32_t code, std::uint64_t handle) const override;
  std::string complexValue(double real, double imaginary) const override;
};

class LogFormatterMatlab final : public LogFormatter {
public:
  std::string headerLine() const override;
  std::string moduleStart(std::uint64_t handle, const std::string& name) const override;
  std::string connectLine(const std::string& host, std::uint16_t port, std::uint32_t apiLevel) const override;
  // A char array: quotes doubled, control characters spliced in as char(n).
  std::string quote(const std::string& text) const override;
  std::string commandPrefix(std::uint32_t code) const override;
  std::string moduleCommandPrefix(std::uint32_t code, std::uint64_t handle) const override;
  std::string pathSeparator() const override { return ", "; }
  std::string compactSeparator() const override { return ", "; }
  std::string lineEnd() const override { return ");"; }
  std::string readLoopHint(std::uint32_t code, std::uint64_t handle) const override;
  std::string complexValue(double real, double imaginary) const override;
};

class LogFormatterPython final : public LogFormatter {
public:
  std::string headerLine() const override;
  std::string moduleStart(std::uint64_t handle, const std::string& name) const override;
  std::string connectLine(const std::string& host, std::uint16_t port, std::uint32_t apiLevel) const override;
  // A single-quoted string literal with backslash escapes.
  std::string quote(const std::string& text) const override;
  std::string commandPrefix(std::uint32_t code) const override;
  std::string moduleCommandPrefix(std::uint32_t code, std::uint64_t handle) const override;
  std::string pathSeparator() const override { return {}; }
  std::string compactSeparator() const override { return ","; }
  std::string lineEnd() const override { return ")"; }
  std::string readLoopHint(std::uint32_t code, std::uint64_t handle) const override;
  std::string complexValue(double real, double imaginary) const override;
};

class LogFormatterNet final : public LogFormatter {
public:
  std::string headerLine() const override;
  std::string moduleStart(std::uint64_t handle, const std::string& name) const override;
  std::string connectLine(const std::string& host, std::uint16_t port, std::uint32_t apiLevel) const override;
  // A double-quoted C# literal with backslash escapes.
  std::string quote(const std::string& text) const override;
  std::string commandPrefix(std::uint32_t code) const override;
  std::string moduleCommandPrefix(std::uint32_t code, std::uint64_t handle) const override;
  std::string pathSeparator() const override { return {}; }
  std::string compactSeparator() const override { return ","; }
  std::string lineEnd() const override { return ");"; }
  std::string readLoopHint(std::uint32_t code, std::uint64_t handle) const override;
  std::string complexValue(double real, double imaginary) const override;
};

// Style 0 telnet, 1 MATLAB, 2 Python, 3 .NET; any other number logs an error
// and gives the telnet style.
std::unique_ptr<LogFormatter> makeLogFormatter(int style);

}  // namespace qorvex
