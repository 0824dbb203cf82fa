#include "io/protocol/device/qxcom/json_object_text.hpp"

namespace qorvex {

namespace {
// Where the last member of an object text ends: the last '}' before the
// object's own closing one; npos when the text holds no member.
std::size_t lastMemberEnd(const std::string& text) {
  const std::size_t outer = text.rfind('}');
  if (outer == std::string::npos || outer == 0) return std::string::npos;
  return text.rfind('}', outer - 1);
}
}  // namespace

std::string emptyJsonObjectText() { return "{\n}\n"; }

void appendJsonObjectMembers(std::string& target, const std::string& source) {
  const std::size_t lastMember = lastMemberEnd(target);
  if (lastMember == std::string::npos) {
    target = source;
    return;
  }
  // Appending an object without members would leave a dangling comma.
  if (lastMemberEnd(source) == std::string::npos) return;
  const std::size_t open = source.find('{');
  target.resize(lastMember + 1);
  target += ",";
  target += open == std::string::npos ? source : source.substr(open + 1);
}

}  // namespace qorvex
