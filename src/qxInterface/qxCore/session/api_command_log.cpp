#include "qxInterface/qxCore/session/api_command_log.hpp"

#include <bit>
#include <cstdio>
#include <filesystem>

#include "qxInterface/qxCore/waves/path_signal_pair.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {

ApiCommandLogWriter::ApiCommandLogWriter(std::ostream& out) : out_(&out), formatter_(makeLogFormatter(0)) {}

std::string ApiCommandLogWriter::valueText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.9g", value);
  return buffer;
}

bool ApiCommandLogWriter::passesMask(std::uint32_t code) const {
  if (out_->bad()) return false;
  return code == 0 || (std::bit_floor(code) & mask_) != 0;
}

bool ApiCommandLogWriter::admit(std::uint32_t code) {
  if (!passesMask(code)) return false;
  writeHeaderIfPending();
  return true;
}

void ApiCommandLogWriter::writeHeaderIfPending() {
  if (mask_ == 0 || !headerPending_) return;
  *out_ << formatter_->headerLine() << '\n';
  out_->flush();
  if (serverInfo_) {
    *out_ << formatter_->connectLine(serverInfo_->host, serverInfo_->port, serverInfo_->apiLevel) << '\n';
    out_->flush();
  }
  headerPending_ = false;
}

void ApiCommandLogWriter::writeLine(const std::string& text, bool newline) {
  *out_ << text;
  if (newline) {
    *out_ << '\n';
    out_->flush();
  }
}

void ApiCommandLogWriter::setFormatter(int style) { formatter_ = makeLogFormatter(style); }

template <typename T>
void ApiCommandLogWriter::composeSet(std::uint32_t code, const std::string& path, const T& value) {
  if (!admit(code)) return;
  writeLine(formatter_->commandPrefix(code) + formatter_->pathSeparator() + formatter_->quote(path) +
                formatter_->valueSeparator() + valueText(value) + formatter_->lineEnd(),
            true);
}

template <typename T>
void ApiCommandLogWriter::composeListItem(std::uint32_t code, const std::string& path, const T& value) {
  if (!admit(code)) return;
  std::string text;
  if (!firstListItem_) text = formatter_->valueSeparator() + "\n" + formatter_->listIndent();
  text += formatter_->listItemOpen() + formatter_->quote(path) + formatter_->valueSeparator() + valueText(value) +
          formatter_->listItemClose();
  writeLine(text, false);
  firstListItem_ = false;
}

void ApiCommandLogWriter::writeSet(std::uint32_t code, const std::string& path, unsigned int value) {
  composeSet(code, path, value);
}
void ApiCommandLogWriter::writeSet(std::uint32_t code, const std::string& path, double value) {
  composeSet(code, path, value);
}
void ApiCommandLogWriter::writeSet(std::uint32_t code, const std::string& path, long long value) {
  composeSet(code, path, value);
}
void ApiCommandLogWriter::writeSet(std::uint32_t code, const std::string& path, const std::string& value) {
  composeSet(code, path, value);
}
void ApiCommandLogWriter::writeSet(std::uint32_t code, const std::string& path, std::complex<double> value) {
  composeSet(code, path, value);
}
void ApiCommandLogWriter::writeSet(std::uint32_t code, const std::string& path, const VectorParams& value) {
  composeSet(code, path, value);
}
void ApiCommandLogWriter::writeListItem(std::uint32_t code, const std::string& path, double value) {
  composeListItem(code, path, value);
}
void ApiCommandLogWriter::writeListItem(std::uint32_t code, const std::string& path, long long value) {
  composeListItem(code, path, value);
}
void ApiCommandLogWriter::writeListItem(std::uint32_t code, const std::string& path, std::complex<double> value) {
  composeListItem(code, path, value);
}
void ApiCommandLogWriter::writeListItem(std::uint32_t code, const std::string& path, const VectorParams& value) {
  composeListItem(code, path, value);
}

void ApiCommandLogWriter::writeCommand(std::uint32_t code) {
  if (!admit(code)) return;
  writeLine(formatter_->commandPrefix(code) + formatter_->lineEnd(), true);
}

void ApiCommandLogWriter::writeCommandPath(std::uint32_t code, const std::string& path) {
  if (!admit(code)) return;
  writeLine(formatter_->commandPrefix(code) + formatter_->pathSeparator() + formatter_->quote(path) +
                formatter_->lineEnd(),
            true);
}

void ApiCommandLogWriter::writeCommandNumber(std::uint32_t code, std::uint64_t number) {
  if (!admit(code)) return;
  writeLine(formatter_->commandPrefix(code) + formatter_->pathSeparator() +
                std::to_string(static_cast<std::int64_t>(number)) + formatter_->lineEnd(),
            true);
}

void ApiCommandLogWriter::writePoll(std::uint32_t code, double seconds, std::uint64_t timeoutMs) {
  if (!admit(code)) return;
  writeLine(formatter_->commandPrefix(code) + formatter_->pathSeparator() +
                formatFixedWidthValue(seconds, false, "", 9).text + formatter_->valueSeparator() +
                std::to_string(static_cast<std::int64_t>(timeoutMs)) + formatter_->lineEnd(),
            true);
}

void ApiCommandLogWriter::beginList(std::uint32_t code) {
  if (!passesMask(code)) return;
  firstListItem_ = true;
  writeHeaderIfPending();
  writeLine(formatter_->commandPrefix(code), false);
}

void ApiCommandLogWriter::setServerInfo(const std::string& host, std::uint16_t port, std::uint32_t apiLevel) {
  serverInfo_ = ServerInfo{apiLevel, port, host};
}

void ApiCommandLogFileStream::enableLogging(std::uint32_t mask, const std::string& fileName) {
  if (!open_) {
    file_.clear();
    file_.open(std::filesystem::path(fileName), std::ios::out | std::ios::trunc);
    if (file_.fail() || file_.bad()) {
      file_.close();
      QX_THROW(QXException("Cannot open log file."));
    }
    file_.clear();
    open_ = true;
  }
  writer_.setMask(mask);
}

void ApiCommandLogFileStream::disableLogging() noexcept {
  try {
    file_.close();
  } catch (...) {
    file_.setstate(std::ios::failbit);
  }
  writer_.setMask(0xffffffff);
  open_ = false;
}

}  // namespace qorvex
