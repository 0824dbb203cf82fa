// Subscriptions, polls, listings and commands to the server and its devices.
#include <qorvex/qxapi.h>

#include <string>

#include "api/c/api_barrier.hpp"
#include "api/c/out_params.hpp"
#include "api/common/api_session.hpp"

using namespace qorvex;
using namespace qorvex::capi;

extern "C" {

QXResult_enum qxAPISubscribe(QXConnectionProxy* conn, const char* path) {
  if (path == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.subscribe(path); });
}

QXResult_enum qxAPIUnSubscribe(QXConnectionProxy* conn, const char* path) {
  if (path == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.unsubscribe(path); });
}

QXResult_enum qxAPIAsyncSubscribe(QXConnectionProxy* conn, const char* path, unsigned int tag) {
  if (path == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.asyncSubscribe(path, static_cast<std::int32_t>(tag)); });
}

QXResult_enum qxAPIAsyncUnSubscribe(QXConnectionProxy* conn, const char* path, unsigned int tag) {
  if (path == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.asyncUnsubscribe(path, static_cast<std::int32_t>(tag)); });
}

QXResult_enum qxAPIGetValueAsPollData(QXConnectionProxy* conn, const char* path) {
  if (path == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.getAsEvent(path); });
}

QXResult_enum qxAPIAsyncGetValueAsPollData(QXConnectionProxy* conn, const char* path, unsigned int tag) {
  if (path == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.asyncGetAsEvent(path, static_cast<std::int32_t>(tag)); });
}

QXResult_enum qxAPIPollDataEx(QXConnectionProxy* conn, QXEvent* event, unsigned int timeOutMilliseconds) {
  if (event == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.pollEventRaw(*event, timeOutMilliseconds); });
}

QXResult_enum qxAPISync(QXConnectionProxy* conn) {
  return onSession(conn, [](ApiSession& s) { s.sync(); });
}

QXResult_enum qxAPIListNodes(QXConnectionProxy* conn, const char* path, char* buffer, unsigned int bufferSize,
                             unsigned int flags) {
  if (path == nullptr || buffer == nullptr) return kInvalidArgument;
  std::string text;
  const QXResult_enum code = onSession(conn, [&](ApiSession& s) { text = joinLines(s.listNodes(path, flags)); });
  return toResult(copyStringToBuffer(code, text, buffer, bufferSize));
}

QXResult_enum qxAPIListNodesJSON(QXConnectionProxy* conn, const char* path, char* buffer, unsigned int bufferSize,
                                 unsigned int flags) {
  if (path == nullptr || buffer == nullptr) return kInvalidArgument;
  std::string text;
  const QXResult_enum code = onSession(conn, [&](ApiSession& s) { text = s.listNodesJson(path, flags); });
  return toResult(copyStringToBuffer(code, text, buffer, bufferSize));
}

QXResult_enum qxAPIConnectDevice(QXConnectionProxy* conn, const char* deviceSerial, const char* deviceInterface,
                                 const char* interfaceParams) {
  if (deviceSerial == nullptr || deviceInterface == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) {
    s.connectDevice(deviceSerial, deviceInterface, interfaceParams != nullptr ? interfaceParams : "");
  });
}

QXResult_enum qxAPIDisconnectDevice(QXConnectionProxy* conn, const char* deviceSerial) {
  // The server decides about an empty serial.
  return onSession(conn, [&](ApiSession& s) { s.disconnectDevice(deviceSerial != nullptr ? deviceSerial : ""); });
}

QXResult_enum qxAPIEchoDevice(QXConnectionProxy* conn, const char* deviceSerial) {
  if (deviceSerial == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.echoDevice(deviceSerial); });
}

QXResult_enum qxAPIUpdateDevices(QXConnectionProxy* conn) {
  return onSession(conn, [](ApiSession& s) { s.updateDevices(); });
}

QXResult_enum qxAPIGetConnectionAPILevel(QXConnectionProxy* conn, QXAPIVersion_enum* level) {
  if (level == nullptr) return kInvalidArgument;
  std::int32_t got = 0;
  const QXResult_enum code = onSession(conn, [&](ApiSession& s) { got = s.getConnectionApiLevel(); });
  if (code == 0) *level = static_cast<QXAPIVersion_enum>(got);
  return code;
}

}  // extern "C"
