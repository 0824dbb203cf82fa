#include "api/c/api_barrier.hpp"

#include <boost/exception/diagnostic_information.hpp>

#include <mutex>
#include <new>
#include <shared_mutex>

#include "api/common/api_session.hpp"
#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex::capi {
namespace {

void store(std::string* target, const std::string& text) {
  if (target != nullptr) *target = text;
}

std::string diagnostic() {
  try {
    return boost::current_exception_diagnostic_information(true);
  } catch (...) {
    return {};
  }
}

}  // namespace

int runApiCallGuarded(const std::function<void()>& call, std::string* errorText) {
  try {
    call();
    return 0;
  } catch (const ClientException& e) {
    // Refusals and time-outs of the server are the caller's business: no log.
    store(errorText, e.message());
    return e.code();
  } catch (const QXException& e) {
    QX_LOG(error) << "Caught QXException:\n" << diagnostic();
    store(errorText, e.message());
    return e.code();
  } catch (const std::bad_alloc& e) {
    QX_LOG(error) << "Caught std::bad_alloc exception:\n" << diagnostic();
    store(errorText, e.what());
    return QX_ERROR_MALLOC;
  } catch (const std::exception& e) {
    QX_LOG(error) << "Caught std exception:\n" << diagnostic();
    store(errorText, e.what());
    return QX_ERROR_GENERAL;
  } catch (...) {
    QX_LOG(error) << "Caught unknown exception:\n" << diagnostic();
    store(errorText, "Unknown error");
    return QX_ERROR_GENERAL;
  }
}

int apiExceptionBarrier(QXConnectionProxy* handle, const std::function<void(ApiSession&)>& call, bool keepText,
                        bool forConnect) {
  ConnectionHolder* holder = validConnectionHolder(handle);
  if (holder == nullptr) return QX_ERROR_CONNECTION;
  std::string errorText;
  // The guarded step captures one pointer, so that std::function keeps it
  // in place: a poll call a sample must not allocate.
  struct Step {
    ConnectionHolder* holder;
    const std::function<void(ApiSession&)>* call;
    bool forConnect;
  } step{holder, &call, forConnect};
  std::shared_lock shared(holder->calls, std::defer_lock);
  std::unique_lock alone(holder->calls, std::defer_lock);
  if (forConnect) {
    alone.lock();
  } else {
    shared.lock();
  }
  const int code = runApiCallGuarded(
      [s = &step] {
        // Held for the call: a failed connect on another thread may replace it.
        const std::shared_ptr<ApiSession> session = s->holder->session();
        // An empty session has no connection to work on.
        if (!s->forConnect && !s->holder->sessionInitialized()) {
          QX_THROW(ApiConnectionException("The session is not connected."));
        }
        (*s->call)(*session);
      },
      &errorText);
  if (keepText) holder->setLastError(std::move(errorText));
  return code;
}

int discoveryBarrier(QXConnectionProxy* handle, const std::function<void()>& call, bool keepText) {
  ConnectionHolder* holder = validConnectionHolder(handle);
  if (holder == nullptr) return QX_ERROR_CONNECTION;
  std::string errorText;
  int code = 0;
  {
    const std::lock_guard turn(holder->discoveryCalls);
    code = runApiCallGuarded(call, &errorText);
  }
  if (keepText) holder->setLastError(std::move(errorText));
  return code;
}

}  // namespace qorvex::capi
