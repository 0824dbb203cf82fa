#include "api/c/api_barrier.hpp"

#include <boost/exception/diagnostic_information.hpp>

#include <mutex>
#include <new>

#include "api/c/live_handles.hpp"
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

namespace {

// What a call that found the handle just before its destroy gets.
void throwIfClosed(const ConnectionHolder& holder) {
  if (holder.closed()) QX_THROW(ApiConnectionException("The connection handle was destroyed."));
}

}  // namespace

int apiExceptionBarrier(QXConnectionProxy* handle, CallRef<void(ApiSession&)> call, bool keepText,
                        bool forConnect) noexcept {
  // Our own reference: a destroy meanwhile frees nothing this call uses.
  const std::shared_ptr<ConnectionHolder> holder = liveHolder(handle);
  if (holder == nullptr) return QX_ERROR_CONNECTION;
  std::string errorText;
  int code = 0;
  if (forConnect) {
    // A connect sets the session up anew: alone, and when it fails the next
    // call starts from a fresh session (the failure's text stays). The
    // session is dropped here, while the connect runs alone, so that no
    // other call can be on it.
    code = runApiCallGuarded(
        [&] {
          const HandleTurns::Alone alone(holder->calls);
          throwIfClosed(*holder);
          // A transaction of the replaced session ends with it.
          holder->noteTransaction(false);
          try {
            call(holder->session());
          } catch (...) {
            holder->resetSession();
            throw;
          }
        },
        &errorText);
  } else {
    code = runApiCallGuarded(
        [&] {
          const HandleTurns::Shared shared(holder->calls, holder->inTransaction());
          throwIfClosed(*holder);
          ApiSession& session = holder->session();
          // An empty session has no connection to work on.
          if (!holder->sessionInitialized()) QX_THROW(ApiConnectionException("The session is not connected."));
          call(session);
        },
        &errorText);
  }
  if (keepText) holder->setLastError(errorText);
  return code;
}

void noteTransaction(QXConnectionProxy* handle, bool open) noexcept {
  if (const std::shared_ptr<ConnectionHolder> holder = liveHolder(handle)) holder->noteTransaction(open);
}

int discoveryBarrier(QXConnectionProxy* handle, CallRef<void(ConnectionHolder&)> call, bool keepText) noexcept {
  const std::shared_ptr<ConnectionHolder> holder = liveHolder(handle);
  if (holder == nullptr) return QX_ERROR_CONNECTION;
  std::string errorText;
  const int code = runApiCallGuarded(
      [&] {
        // A destroy waits for discovery calls too.
        const HandleTurns::Shared shared(holder->calls);
        throwIfClosed(*holder);
        const std::lock_guard turn(holder->discoveryCalls);
        call(*holder);
      },
      &errorText);
  if (keepText) holder->setLastError(errorText);
  return code;
}

}  // namespace qorvex::capi
