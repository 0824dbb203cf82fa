#include "io/protocol/session/binmsg/client/stream_value_types.hpp"

#include "io/protocol/device/qxcom/value_types.hpp"
#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "logging/logger.hpp"

#include <atomic>
#include <cctype>
#include <tuple>

namespace qorvex {

std::uint64_t StreamValueTypes::nextGeneration() noexcept {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

std::uint32_t StreamValueTypes::check(std::uint16_t valueType, std::string_view path) {
  if (findValueType(valueType) == nullptr) {
    QX_LOG(error) << "Data message of unknown value type " << valueType << " for '" << path << "'.";
    reportCorruptedData();
  }
  // The acknowledgement of an asynchronous request names the node it was
  // for but is a record of its own kind, not a value of the node.
  if (valueType == QX_VALUE_TYPE_ASYNC_REPLY) return kNoNumber;
  auto it = types_.find(path);
  if (it == types_.end()) {
    key_.assign(path);
    for (char& c : key_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool first = false;
    std::tie(it, first) = types_.try_emplace(key_, Entry{valueType, static_cast<std::uint32_t>(types_.size())});
    if (first) return it->second.number;
  }
  if (it->second.valueType == valueType) return it->second.number;
  QX_LOG(error) << "Data message of value type " << valueType << " for '" << path << "', whose messages have type "
                << it->second.valueType << ".";
  reportCorruptedData();
}

}  // namespace qorvex
