#include "qxInterface/qxCore/session/reply_timeout_naming.hpp"

#include <cstdint>
#include <string>

#include "utils/exception/reply_wait.hpp"
#include "utils/text/quoted_input.hpp"

namespace qorvex {

bool isReplyTimeout(const ApiTimeoutException& e) {
  return boost::get_error_info<ReplyWaitMs>(e) != nullptr || boost::get_error_info<WriteStallMs>(e) != nullptr;
}

void raiseNamedReplyTimeout(const ApiTimeoutException& e, std::string_view call, std::string_view path,
                            std::size_t morePaths) {
  const std::int64_t* stalled = boost::get_error_info<WriteStallMs>(e);
  const std::int64_t* waited = stalled != nullptr ? stalled : boost::get_error_info<ReplyWaitMs>(e);
  std::string named = std::string(call);
  if (!path.empty()) named += " of " + quotedInput(std::string(path)) + "";
  if (morePaths == 1) named += " and 1 more path";
  if (morePaths > 1) named += " and " + std::to_string(morePaths) + " more paths";
  const std::string ms = std::to_string(waited != nullptr ? *waited : 0) + " ms";
  std::string text = e.message();
  if (stalled != nullptr)
    text += " The data server read nothing of the request of " + named + " for " + ms +
            "; it went out only in part, so the connection was closed. Connect again to go on.";
  else
    text += " No reply to " + named + " within " + ms + ".";
  if (const std::string* kept = boost::get_error_info<StillSubscribed>(e)) text += " " + *kept;
  QX_THROW(ApiTimeoutException(PlainMessage{std::move(text)}));
}

}  // namespace qorvex
