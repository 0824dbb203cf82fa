// Handle life cycle, connect and the error texts.
#include <qorvex/qxapi.h>

#include <cstring>
#include <memory>

#include "api/c/api_barrier.hpp"
#include "api/c/connection_holder.hpp"
#include "api/c/live_handles.hpp"
#include "api/common/api_session.hpp"
#include "api/common/module_types.hpp"
#include "modules/factory/core_module_factory.hpp"
#include "utils/exception/result_codes.hpp"
#include "utils/filesystem/qx_folder.hpp"

using namespace qorvex;
using namespace qorvex::capi;

namespace {

constexpr const char* kImplementationName = "qxAPI_Core";

void connectSession(ApiSession& session, const char* hostname, unsigned short port, int apiLevel) {
  initPathLocale();
  registerApiFrontend(kFrontendC);
  // Modules of C programs come from the library's own factory.
  if (!sessionModuleFactory()) installCoreModuleFactory();
  session.initialize(hostname, port, apiLevel, "");
  session.connect();
}

QXResult_enum connectWithLevel(QXConnectionProxy* conn, const char* hostname, unsigned short port, int apiLevel) {
  const std::shared_ptr<ConnectionHolder> holder = liveHolder(conn);
  // A failed connect drops the session inside the barrier.
  return toResult(apiExceptionBarrier(
      conn,
      [&](ApiSession& session) {
        connectSession(session, hostname, port, apiLevel);
        holder->markSessionInitialized();
      },
      true, true));
}

}  // namespace

extern "C" {

QXResult_enum qxAPIInit(QXConnectionProxy** conn) {
  if (conn == nullptr) return QX_ERROR_INVALID_ARGUMENT;
  try {
    *conn = addLiveHolder();
  } catch (...) {
    return QX_ERROR_MALLOC;
  }
  return QX_SUCCESS;
}

QXResult_enum qxAPIDestroy(QXConnectionProxy* conn) {
  // Out of the live handles first: later calls get their code at once.
  const std::shared_ptr<ConnectionHolder> holder = takeLiveHolder(conn);
  if (holder == nullptr) return QX_ERROR_INVALID_ARGUMENT;
  // Waits for the calls under way; the memory goes with the last of them.
  holder->destroy();
  return QX_SUCCESS;
}

QXResult_enum qxAPIConnect(QXConnectionProxy* conn, const char* hostname, unsigned short port) {
  if (hostname == nullptr) return QX_ERROR_INVALID_ARGUMENT;
  return connectWithLevel(conn, hostname, port, 1);
}

QXResult_enum qxAPIConnectEx(QXConnectionProxy* conn, const char* hostname, unsigned short port,
                             QXAPIVersion_enum apiLevel, const char* implementation) {
  if (hostname == nullptr) return QX_ERROR_INVALID_ARGUMENT;
  if (implementation != nullptr && std::strcmp(implementation, kImplementationName) != 0) {
    return QX_ERROR_CONNECTION;
  }
  return connectWithLevel(conn, hostname, port, static_cast<int>(apiLevel));
}

QXResult_enum qxAPIDisconnect(QXConnectionProxy* conn) {
  return toResult(apiExceptionBarrier(conn, [](ApiSession& s) { s.disconnect(); }, true));
}

QXResult_enum qxAPIGetLastError(QXConnectionProxy* conn, char* buffer, unsigned int bufferSize) {
  if (buffer == nullptr) return QX_ERROR_INVALID_ARGUMENT;
  const std::shared_ptr<ConnectionHolder> holder = liveHolder(conn);
  if (holder == nullptr) return QX_ERROR_INVALID_ARGUMENT;
  return toResult(runApiCallGuarded([&] { holder->getLastError(buffer, bufferSize); }, nullptr));
}

QXResult_enum qxAPIGetError(QXResult_enum result, char** buffer, int* base) {
  if (buffer == nullptr) return QX_ERROR_INVALID_ARGUMENT;
  // The table's texts live as long as the library and are never written.
  *buffer = const_cast<char*>(resultCodeMessage(static_cast<int>(result)).c_str());
  if (base != nullptr) *base = resultCodeClass(static_cast<int>(result));
  return QX_SUCCESS;
}

}  // extern "C"
