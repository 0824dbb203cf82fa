#pragma once
// How long a request waited for the reply that did not come. The connection
// that gives up puts it on its ApiTimeoutException; the session, which knows
// the call the user made, names that call with it in the message.
#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>

#include <cstdint>
#include <string>

namespace qorvex {

using ReplyWaitMs = boost::error_info<struct ReplyWaitMsTag, std::int64_t>;
// How long the server read nothing of a request that had gone out in part;
// the connection was closed then.
using WriteStallMs = boost::error_info<struct WriteStallMsTag, std::int64_t>;
// For a list subscribe that timed out: which of its paths the server had
// subscribed before, and so stay subscribed (told after the named time-out).
using StillSubscribed = boost::error_info<struct StillSubscribedTag, std::string>;

}  // namespace qorvex
