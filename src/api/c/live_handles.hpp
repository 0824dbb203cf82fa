#pragma once
// The handles of the C interface that are alive. A handle's value is a
// number never handed out again, not the holder's address: a call on a
// destroyed handle finds nothing, reads no freed memory, and never reaches a
// newer handle that took the old one's place. A call keeps the holder alive
// by its own reference until it returns, so that a destroy under way frees
// nothing the call still uses.
#include <qorvex/qxapi.h>

#include <memory>

#include "api/c/connection_holder.hpp"

namespace qorvex::capi {

// Makes a holder alive and gives its handle; throws std::bad_alloc.
QXConnectionProxy* addLiveHolder();
// The holder of a live handle; null for null, destroyed or unknown handles.
std::shared_ptr<ConnectionHolder> liveHolder(QXConnectionProxy* handle) noexcept;
// Takes the handle out of the live ones: the holder for its destroy, null
// when the handle was not alive (destroyed already, or never handed out).
std::shared_ptr<ConnectionHolder> takeLiveHolder(QXConnectionProxy* handle) noexcept;

}  // namespace qorvex::capi
