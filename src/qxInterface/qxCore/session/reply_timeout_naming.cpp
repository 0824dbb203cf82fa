#include "qxInterface/qxCore/session/reply_timeout_naming.hpp"

#include <cstdint>
#include <string>

#include "utils/exception/reply_wait.hpp"

namespace qorvex {

bool isReplyTimeout(const ApiTimeoutException& e) { return boost::get_error_info<ReplyWaitMs>(e) != nullptr; }

void raiseNamedReplyTimeout(const ApiTimeoutException& e, std::string_view call, std::string_view path,
                            std::size_t morePaths) {
  const std::int64_t* waited = boost::get_error_info<ReplyWaitMs>(e);
  std::string text = e.message() + " No reply to " + std::string(call);
  if (!path.empty()) text += " of '" + std::string(path) + "'";
  if (morePaths == 1) text += " and 1 more path";
  if (morePaths > 1) text += " and " + std::to_string(morePaths) + " more paths";
  text += " within " + std::to_string(waited != nullptr ? *waited : 0) + " ms.";
  QX_THROW(ApiTimeoutException(PlainMessage{std::move(text)}));
}

}  // namespace qorvex
