#pragma once
// The exception barrier of the C interface: no exception crosses into C.
// Every failure becomes a result code and, for calls on a handle, the
// handle's last-error text.
#include <qorvex/qxapi.h>

#include <string>

#include "api/c/connection_holder.hpp"
#include "utils/call_ref.hpp"

namespace qorvex {

class ApiSession;

namespace capi {

// Runs `call`; returns 0 or the code of what it threw, and the failure's
// text in `errorText` when one is given. QXExceptions other than client
// refusals, and every foreign exception, are also logged at severity error.
// Throws nothing, out of memory too (the text or the log line may then be
// left out, never the code). The callables are taken by reference, so that
// no barrier allocates before it is in place.
int runApiCallGuarded(CallRef<void()> call, std::string* errorText) noexcept;

// Runs `call` on the handle's session: 0x800C for a null, unknown or
// destroyed handle (the call does not run), otherwise the guarded result; a
// destroy of the handle waits for it. With `keepText`
// the call's error text (empty on success) becomes the last-error text.
// Unless `forConnect`, a session that never connected refuses the call
// with a connection failure. With `forConnect` the call runs alone, and its
// failure drops the session before any other call of the handle runs.
int apiExceptionBarrier(QXConnectionProxy* handle, CallRef<void(ApiSession&)> call, bool keepText,
                        bool forConnect = false) noexcept;

// Tells the handle that the calling thread's transaction began or ended, so
// that its calls go ahead of a connect or destroy waiting for the calls
// under way (which may be waiting for the transaction to end).
void noteTransaction(QXConnectionProxy* handle, bool open) noexcept;

// The same for the discovery functions (which need no connection), with the
// handle's holder: they run one at a time on a handle.
int discoveryBarrier(QXConnectionProxy* handle, CallRef<void(ConnectionHolder&)> call, bool keepText) noexcept;

inline QXResult_enum toResult(int code) noexcept { return static_cast<QXResult_enum>(code); }

constexpr QXResult_enum kInvalidArgument = QX_ERROR_INVALID_ARGUMENT;

// The usual export body: `fn(session)` inside the barrier, keeping its error text.
template <typename Fn>
QXResult_enum onSession(QXConnectionProxy* conn, Fn&& fn) {
  return toResult(apiExceptionBarrier(conn, [&](ApiSession& s) { fn(s); }, true));
}

}  // namespace capi
}  // namespace qorvex
