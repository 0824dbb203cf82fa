#pragma once
// The command log of one API session: filters records by the user's mask and
// writes one line of replayable text per record in the chosen style.
#include <complex>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "qxInterface/qxCore/session/api_command_info.hpp"
#include "qxInterface/qxCore/session/log_formatter.hpp"

namespace qorvex {

class ApiCommandLogWriter {
public:
  explicit ApiCommandLogWriter(std::ostream& out);

  void writeSet(std::uint32_t code, const std::string& path, unsigned int value);
  void writeSet(std::uint32_t code, const std::string& path, double value);
  void writeSet(std::uint32_t code, const std::string& path, long long value);
  void writeSet(std::uint32_t code, const std::string& path, const std::string& value);
  void writeSet(std::uint32_t code, const std::string& path, std::complex<double> value);
  void writeSet(std::uint32_t code, const std::string& path, const VectorParams& value);
  void writeListItem(std::uint32_t code, const std::string& path, double value);
  void writeListItem(std::uint32_t code, const std::string& path, long long value);
  void writeListItem(std::uint32_t code, const std::string& path, std::complex<double> value);
  void writeListItem(std::uint32_t code, const std::string& path, const VectorParams& value);
  void writeCommand(std::uint32_t code);
  void writeCommandPath(std::uint32_t code, const std::string& path);
  void writeCommandNumber(std::uint32_t code, std::uint64_t number);
  void writePoll(std::uint32_t code, double seconds, std::uint64_t timeoutMs);
  void beginList(std::uint32_t code);
  void setServerInfo(const std::string& host, std::uint16_t port, std::uint32_t apiLevel);

  void writeHeaderIfPending();
  void writeLine(const std::string& text, bool newline);
  void setFormatter(int style);
  void setMask(std::uint32_t mask) noexcept { mask_ = mask; }
  std::uint32_t mask() const noexcept { return mask_; }

  // Value texts of a log line.
  static std::string valueText(double value);
  static std::string valueText(unsigned int value) { return valueText(static_cast<double>(value)); }
  static std::string valueText(long long value) { return std::to_string(value); }
  std::string valueText(const std::string& value) const { return formatter_->quote(value); }
  std::string valueText(std::complex<double> value) const {
    return formatter_->complexValue(value.real(), value.imag());
  }
  static std::string valueText(const VectorParams& value) { return makeVectorDummyVar(value); }

private:
  // Mask and stream state; true when the record is to be written.
  bool passesMask(std::uint32_t code) const;
  bool admit(std::uint32_t code);
  template <typename T>
  void composeSet(std::uint32_t code, const std::string& path, const T& value);
  template <typename T>
  void composeListItem(std::uint32_t code, const std::string& path, const T& value);

  std::ostream* out_;
  std::uint32_t mask_ = 0;
  std::unique_ptr<LogFormatter> formatter_;
  bool headerPending_ = true;
  bool firstListItem_ = true;
  struct ServerInfo {
    std::uint32_t apiLevel;
    std::uint16_t port;
    std::string host;
  };
  std::optional<ServerInfo> serverInfo_;
};

class ApiCommandLogFileStream final : public ApiCommandInfoSink {
public:
  ApiCommandLogFileStream() : writer_(file_) {}

  // Opens (truncating) the file unless it is open, then sets the mask.
  // Throws QXException "Cannot open log file.".
  void enableLogging(std::uint32_t mask, const std::string& fileName);
  void disableLogging() noexcept;
  void setFormat(int style) { writer_.setFormatter(style); }
  void log(const ApiCommandInfo& record) override { record.writeTo(writer_); }
  bool isOpen() const noexcept { return open_; }

private:
  std::ofstream file_;
  ApiCommandLogWriter writer_;
  bool open_ = false;
};

}  // namespace qorvex
