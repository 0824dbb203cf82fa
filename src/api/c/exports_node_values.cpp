// Reads and writes of single node values in the session's four modes.
#include <qorvex/qxapi.h>

#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "api/c/api_barrier.hpp"
#include "api/c/out_params.hpp"
#include "api/c/wide_text.hpp"
#include "api/common/api_session.hpp"

using namespace qorvex;
using namespace qorvex::capi;

namespace {


std::vector<std::uint8_t> bytesOf(const unsigned char* bytes, unsigned int length) {
  return std::vector<std::uint8_t>(bytes, bytes + length);
}

}  // namespace

extern "C" {

QXResult_enum qxAPIGetValueD(QXConnectionProxy* conn, const char* path, double* value) {
  if (path == nullptr || value == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { *value = s.getDouble(path); });
}

QXResult_enum qxAPIGetValueI(QXConnectionProxy* conn, const char* path, long long* value) {
  if (path == nullptr || value == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { *value = s.getInt(path); });
}

QXResult_enum qxAPIGetValueB(QXConnectionProxy* conn, const char* path, unsigned char* buffer, unsigned int* length,
                             unsigned int bufferSize) {
  if (path == nullptr || buffer == nullptr || length == nullptr) return kInvalidArgument;
  std::vector<std::uint8_t> bytes;
  const QXResult_enum code = onSession(conn, [&](ApiSession& s) { bytes = s.getByte(path); });
  return toResult(copyBytesResult(code, bytes, buffer, bufferSize, length));
}

QXResult_enum qxAPIGetValueString(QXConnectionProxy* conn, const char* path, char* buffer, unsigned int* length,
                                  unsigned int bufferSize) {
  if (path == nullptr || buffer == nullptr || length == nullptr) return kInvalidArgument;
  std::string text;
  const QXResult_enum code = onSession(conn, [&](ApiSession& s) { text = s.getString(path); });
  return toResult(copyStringResult(code, text, buffer, bufferSize, length));
}

QXResult_enum qxAPIGetValueStringUnicode(QXConnectionProxy* conn, const char* path, wchar_t* buffer,
                                         unsigned int* length, unsigned int bufferSize) {
  if (path == nullptr || buffer == nullptr || length == nullptr) return kInvalidArgument;
  std::wstring text;
  const QXResult_enum code = onSession(conn, [&](ApiSession& s) { text = utf8ToWide(s.getString(path)); });
  return toResult(copyWideStringResult(code, text, buffer, bufferSize, length));
}

QXResult_enum qxAPIGetComplexData(QXConnectionProxy* conn, const char* path, double* real, double* imag) {
  if (path == nullptr || real == nullptr || imag == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) {
    const std::complex<double> value = s.getComplex(path);
    *real = value.real();
    *imag = value.imag();
  });
}

QXResult_enum qxAPIGetDemodSample(QXConnectionProxy* conn, const char* path, QXDemodSample* sample) {
  if (path == nullptr || sample == nullptr) return kInvalidArgument;
  CoreDemodSample got{};
  const QXResult_enum code = onSession(conn, [&](ApiSession& s) { got = s.getSample(path); });
  if (code != 0) return code;
  *sample = QXDemodSample{got.timestamp, got.x,    got.y,      got.frequency, got.phase,
                          got.dio,       got.trigger, got.auxin0, got.auxin1};
  return code;
}

QXResult_enum qxAPIGetAuxInSample(QXConnectionProxy* conn, const char* path, QXAuxInSample* sample) {
  if (path == nullptr || sample == nullptr) return kInvalidArgument;
  CoreAuxInSample got{};
  const QXResult_enum code = onSession(conn, [&](ApiSession& s) { got = s.getAuxInSample(path); });
  if (code != 0) return code;
  *sample = QXAuxInSample{got.timestamp, got.ch0, got.ch1};
  return code;
}

QXResult_enum qxAPIGetDIOSample(QXConnectionProxy* conn, const char* path, QXDIOSample* sample) {
  if (path == nullptr || sample == nullptr) return kInvalidArgument;
  CoreDioSample got{};
  const QXResult_enum code = onSession(conn, [&](ApiSession& s) { got = s.getDio(path); });
  if (code != 0) return code;
  *sample = QXDIOSample{got.timestamp, got.dio, 0};
  return code;
}

QXResult_enum qxAPISetValueD(QXConnectionProxy* conn, const char* path, double value) {
  if (path == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.setDouble(path, value); });
}

QXResult_enum qxAPISetValueI(QXConnectionProxy* conn, const char* path, long long value) {
  if (path == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.setInt(path, value); });
}

QXResult_enum qxAPISetValueB(QXConnectionProxy* conn, const char* path, unsigned char* bytes, unsigned int length) {
  if (path == nullptr || bytes == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.setByte(path, bytesOf(bytes, length)); });
}

QXResult_enum qxAPISetValueString(QXConnectionProxy* conn, const char* path, const char* text) {
  if (path == nullptr || text == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.setString(path, limitedText(text)); });
}

QXResult_enum qxAPISetValueStringUnicode(QXConnectionProxy* conn, const char* path, const wchar_t* text) {
  if (path == nullptr || text == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.setString(path, limitedWideText(text)); });
}

QXResult_enum qxAPISetComplexData(QXConnectionProxy* conn, const char* path, double real, double imag) {
  if (path == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.setComplex(path, {real, imag}); });
}

QXResult_enum qxAPISetVector(QXConnectionProxy* conn, const char* path, const void* data, unsigned char elementType,
                             unsigned long long count) {
  if (path == nullptr || data == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.setVector(path, data, elementType, count); });
}

QXResult_enum qxAPIAsyncSetDoubleData(QXConnectionProxy* conn, const char* path, double value) {
  if (path == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.asyncSetDouble(path, value); });
}

QXResult_enum qxAPIAsyncSetIntegerData(QXConnectionProxy* conn, const char* path, long long value) {
  if (path == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.asyncSetInt(path, value); });
}

QXResult_enum qxAPIAsyncSetByteArray(QXConnectionProxy* conn, const char* path, unsigned char* bytes,
                                     unsigned int length) {
  if (path == nullptr || bytes == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.asyncSetByte(path, bytesOf(bytes, length)); });
}

QXResult_enum qxAPIAsyncSetString(QXConnectionProxy* conn, const char* path, const char* text) {
  if (path == nullptr || text == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.asyncSetString(path, limitedText(text)); });
}

QXResult_enum qxAPIAsyncSetStringUnicode(QXConnectionProxy* conn, const char* path, const wchar_t* text) {
  if (path == nullptr || text == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.asyncSetString(path, limitedWideText(text)); });
}

QXResult_enum qxAPISyncSetValueD(QXConnectionProxy* conn, const char* path, double* value) {
  if (path == nullptr || value == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { *value = s.syncSetDouble(path, *value); });
}

QXResult_enum qxAPISyncSetValueI(QXConnectionProxy* conn, const char* path, long long* value) {
  if (path == nullptr || value == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { *value = s.syncSetInt(path, *value); });
}

QXResult_enum qxAPISyncSetValueB(QXConnectionProxy* conn, const char* path, unsigned char* buffer,
                                 unsigned int* length, unsigned int bufferSize) {
  if (path == nullptr || buffer == nullptr || length == nullptr) return kInvalidArgument;
  // The bytes sent come from the caller's buffer: never more than it holds.
  if (*length > bufferSize) return kInvalidArgument;
  // Copied inside the barrier: out of memory is a code, not an abort.
  std::vector<std::uint8_t> bytes;
  const QXResult_enum code = onSession(conn, [&](ApiSession& s) {
    bytes = bytesOf(buffer, *length);
    s.syncSetByte(path, bytes);
  });
  return toResult(copyBytesResult(code, bytes, buffer, bufferSize, length));
}

QXResult_enum qxAPISyncSetValueString(QXConnectionProxy* conn, const char* path, const char* text) {
  if (path == nullptr || text == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.syncSetString(path, limitedText(text)); });
}

QXResult_enum qxAPISyncSetValueStringUnicode(QXConnectionProxy* conn, const char* path, const wchar_t* text) {
  if (path == nullptr || text == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.syncSetString(path, limitedWideText(text)); });
}

QXResult_enum qxAPIBeginTransaction(QXConnectionProxy* conn) {
  const QXResult_enum code = onSession(conn, [&](ApiSession& s) { s.beginTransaction(); });
  if (code == QX_SUCCESS) noteTransaction(conn, true);
  return code;
}

QXResult_enum qxAPIEndTransaction(QXConnectionProxy* conn) {
  const QXResult_enum code = onSession(conn, [&](ApiSession& s) { s.endTransaction(); });
  // Over whatever the end gave: the session does not keep it open either.
  noteTransaction(conn, false);
  return code;
}

QXResult_enum qxAPITransactionalSetDouble(QXConnectionProxy* conn, const char* path, double value) {
  if (path == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.transactionalSetDouble(path, value); });
}

QXResult_enum qxAPITransactionalSetInt(QXConnectionProxy* conn, const char* path, long long value) {
  if (path == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.transactionalSetInt(path, value); });
}

QXResult_enum qxAPITransactionalSetBytes(QXConnectionProxy* conn, const char* path, unsigned char* bytes,
                                         unsigned int length) {
  if (path == nullptr || bytes == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.transactionalSetBytes(path, bytesOf(bytes, length)); });
}

QXResult_enum qxAPITransactionalSetComplex(QXConnectionProxy* conn, const char* path, double real, double imag) {
  if (path == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.transactionalSetComplex(path, {real, imag}); });
}

QXResult_enum qxAPITransactionalSetVector(QXConnectionProxy* conn, const char* path, const void* data,
                                          unsigned char elementType, unsigned long long count) {
  if (path == nullptr || data == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.transactionalSetVector(path, data, elementType, count); });
}

}  // extern "C"
