#include "io/protocol/session/binmsg/client/stream_value_types.hpp"

#include "io/protocol/device/qxcom/value_types.hpp"
#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "logging/logger.hpp"

#include <cctype>
#include <tuple>

namespace qorvex {

void StreamValueTypes::check(std::uint16_t valueType, std::string_view path) {
  if (findValueType(valueType) == nullptr) {
    QX_LOG(error) << "Data message of unknown value type " << valueType << " for '" << path << "'.";
    reportCorruptedData();
  }
  // The acknowledgement of an asynchronous request names the node it was
  // for but is a record of its own kind, not a value of the node.
  if (valueType == QX_VALUE_TYPE_ASYNC_REPLY) return;
  auto it = types_.find(path);
  if (it == types_.end()) {
    key_.assign(path);
    for (char& c : key_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool first = false;
    std::tie(it, first) = types_.try_emplace(key_, valueType);
    if (first) return;
  }
  if (it->second == valueType) return;
  QX_LOG(error) << "Data message of value type " << valueType << " for '" << path << "', whose messages have type "
                << it->second << ".";
  reportCorruptedData();
}

}  // namespace qorvex
