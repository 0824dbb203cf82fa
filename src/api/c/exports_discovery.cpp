// Discovery of instruments on the network. Device discovery is not part of
// this build yet: every call answers with "not supported" and says so in the
// last-error text, after the same argument and handle checks as later.
#include <qorvex/qxapi.h>

#include "api/c/api_barrier.hpp"
#include "api/c/connection_holder.hpp"
#include "utils/exception/qx_exception.hpp"

using namespace qorvex;
using namespace qorvex::capi;

namespace {

constexpr QXResult_enum kInvalid = QX_ERROR_INVALID_ARGUMENT;

void unavailable() {
  QX_THROW(QXException("Device discovery is not available in this build.", QX_ERROR_NOT_SUPPORTED));
}

QXResult_enum refuse(ConnectionHolder* holder) {
  std::string errorText;
  const int code = runApiCallGuarded(unavailable, &errorText);
  holder->setLastError(std::move(errorText));
  return toResult(code);
}

}  // namespace

extern "C" {

QXResult_enum qxAPIDiscoveryFind(QXConnectionProxy* conn, const char* deviceAddress, const char** deviceId) {
  ConnectionHolder* holder = validConnectionHolder(conn);
  if (holder == nullptr || deviceAddress == nullptr || deviceId == nullptr) return kInvalid;
  holder->clearTexts();
  return refuse(holder);
}

QXResult_enum qxAPIDiscoveryFindAll(QXConnectionProxy* conn, char* deviceIds, unsigned int bufferSize) {
  if (deviceIds == nullptr) return kInvalid;
  return toResult(discoveryBarrier(conn, unavailable, true));
}

QXResult_enum qxAPIDiscoveryGet(QXConnectionProxy* conn, const char* deviceId, const char** propsJson) {
  ConnectionHolder* holder = validConnectionHolder(conn);
  if (holder == nullptr || deviceId == nullptr || propsJson == nullptr) return kInvalid;
  return refuse(holder);
}

QXResult_enum qxAPIDiscoveryGetValueI(QXConnectionProxy* conn, const char* deviceId, const char* propName,
                                      long long* value) {
  if (deviceId == nullptr || propName == nullptr || value == nullptr) return kInvalid;
  return toResult(discoveryBarrier(conn, unavailable, true));
}

QXResult_enum qxAPIDiscoveryGetValueS(QXConnectionProxy* conn, const char* deviceId, const char* propName,
                                      const char** value) {
  ConnectionHolder* holder = validConnectionHolder(conn);
  if (holder == nullptr || deviceId == nullptr || propName == nullptr || value == nullptr) return kInvalid;
  return refuse(holder);
}

}  // extern "C"
