#include "io/protocol/device/qxcom/json_object_text.hpp"

namespace qorvex {

std::string emptyJsonObjectText() { return "{\n}\n"; }

void appendJsonObjectMembers(std::string& target, const std::string& source) {
  const std::size_t outer = target.rfind('}');
  const std::size_t lastMember = (outer == std::string::npos || outer == 0) ? std::string::npos : target.rfind('}', outer - 1);
  if (lastMember == std::string::npos) {
    target = source;
    return;
  }
  const std::size_t open = source.find('{');
  target.resize(lastMember + 1);
  target += ",";
  target += open == std::string::npos ? source : source.substr(open + 1);
}

}  // namespace qorvex
