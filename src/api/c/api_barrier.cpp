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

// A failure's text and log line cost memory; out of memory, the code is
// still returned and the text says only that (it fits a string's own room).
void store(std::string* target, const std::string& text) noexcept {
  if (target == nullptr) return;
  try {
    *target = text;
  } catch (...) {
    *target = kOutOfMemoryText;
  }
}

std::string diagnostic() {
  try {
    return boost::current_exception_diagnostic_information(true);
  } catch (...) {
    return {};
  }
}

template <typename Line>
void logError(Line&& line) noexcept {
  try {
    line();
  } catch (...) {
  }
}

}  // namespace

int runApiCallGuarded(CallRef<void()> call, std::string* errorText) noexcept {
  try {
    call();
    return 0;
  } catch (const ClientException& e) {
    // Refusals and time-outs of the server are the caller's business: no log.
    store(errorText, e.message());
    return e.code();
  } catch (const QXException& e) {
    logError([] { QX_LOG(error) << "Caught QXException:\n" << diagnostic(); });
    store(errorText, e.message());
    return e.code();
  } catch (const std::bad_alloc& e) {
    logError([] { QX_LOG(error) << "Caught std::bad_alloc exception:\n" << diagnostic(); });
    store(errorText, e.what());
    return QX_ERROR_MALLOC;
  } catch (const std::exception& e) {
    logError([] { QX_LOG(error) << "Caught std exception:\n" << diagnostic(); });
    store(errorText, e.what());
    return QX_ERROR_GENERAL;
  } catch (...) {
    logError([] { QX_LOG(error) << "Caught unknown exception:\n" << diagnostic(); });
    store(errorText, "Unknown error");
    return QX_ERROR_GENERAL;
  }
}

int apiExceptionBarrier(QXConnectionProxy* handle, CallRef<void(ApiSession&)> call, bool keepText,
                        bool forConnect) noexcept {
  ConnectionHolder* holder = validConnectionHolder(handle);
  if (holder == nullptr) return QX_ERROR_CONNECTION;
  std::string errorText;
  int code = 0;
  if (forConnect) {
    // A connect sets the session up anew: alone, and when it fails the next
    // call starts from a fresh session (the failure's text stays). The
    // session is dropped here, under `calls`, so that no other call can be
    // on it.
    const std::unique_lock alone(holder->calls);
    code = runApiCallGuarded([&] { call(holder->session()); }, &errorText);
    if (code != 0) holder->resetSession();
  } else {
    const std::shared_lock shared(holder->calls);
    code = runApiCallGuarded(
        [&] {
          ApiSession& session = holder->session();
          // An empty session has no connection to work on.
          if (!holder->sessionInitialized()) QX_THROW(ApiConnectionException("The session is not connected."));
          call(session);
        },
        &errorText);
  }
  if (keepText) holder->setLastError(std::move(errorText));
  return code;
}

int discoveryBarrier(QXConnectionProxy* handle, CallRef<void()> call, bool keepText) noexcept {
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
