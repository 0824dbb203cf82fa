#include "api/c/out_params.hpp"

#include <qorvex/result_codes.h>

#include <cstring>

namespace qorvex::capi {
namespace {

unsigned int lengthWithTerminator(std::size_t size) {
  return size >= 0xffffffffu ? 0xffffffffu : static_cast<unsigned int>(size + 1);
}

}  // namespace

int copyStringResult(int code, const std::string& text, char* buffer, unsigned int bufferSize,
                     unsigned int* length) {
  if (code != 0) return code;
  if (buffer == nullptr || length == nullptr) return QX_ERROR_INVALID_ARGUMENT;
  *length = lengthWithTerminator(text.size());
  if (text.size() >= bufferSize) return QX_ERROR_LENGTH;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

int copyWideStringResult(int code, const std::wstring& text, wchar_t* buffer, unsigned int bufferSize,
                         unsigned int* length) {
  if (code != 0) return code;
  if (buffer == nullptr || length == nullptr) return QX_ERROR_INVALID_ARGUMENT;
  *length = lengthWithTerminator(text.size());
  if (text.size() >= bufferSize) return QX_ERROR_LENGTH;
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return 0;
}

int copyStringToBuffer(int code, const std::string& text, char* buffer, unsigned int bufferSize) {
  if (code != 0) return code;
  if (buffer == nullptr) return QX_ERROR_INVALID_ARGUMENT;
  if (text.size() >= bufferSize) return QX_ERROR_LENGTH;
  std::strncpy(buffer, text.c_str(), bufferSize - 1);
  buffer[bufferSize - 1] = '\0';
  return 0;
}

int copyBytesResult(int code, const std::vector<std::uint8_t>& bytes, unsigned char* buffer,
                    unsigned int bufferSize, unsigned int* length) {
  if (code != 0) return code;
  if (buffer == nullptr || length == nullptr) return QX_ERROR_INVALID_ARGUMENT;
  *length = bytes.size() > 0xffffffffu ? 0xffffffffu : static_cast<unsigned int>(bytes.size());
  if (bytes.size() > bufferSize) return QX_ERROR_LENGTH;
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  return 0;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace qorvex::capi
