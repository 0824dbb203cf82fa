#include "io/protocol/session/binmsg/client/stream_value_types.hpp"

#include "io/protocol/device/qxcom/value_types.hpp"
#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "logging/logger.hpp"
#include "utils/text/ascii_case.hpp"

#include <atomic>
#include <utility>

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
  Entry* entry = nullptr;
  if (last_ != kNoNumber) {
    std::uint32_t* followers = byNumber_[last_].followers;
    for (int i = 0; i < 2 && entry == nullptr; ++i) {
      const std::uint32_t guess = followers[i];
      if (guess == kNoNumber || *byNumber_[guess].path != path) continue;
      entry = byNumber_[guess].entry;
      if (i == 1) std::swap(followers[0], followers[1]);
    }
    if (entry == nullptr) {
      entry = &find(path, valueType);
      // A new path may have moved the numbered paths.
      followers = byNumber_[last_].followers;
      followers[1] = followers[0];
      followers[0] = entry->number;
    }
  } else {
    entry = &find(path, valueType);
  }
  last_ = entry->number;
  if (entry->valueType == valueType) return entry->number;
  QX_LOG(error) << "Data message of value type " << valueType << " for '" << path << "', whose messages have type "
                << entry->valueType << ".";
  reportCorruptedData();
}

// The path's entry, made with the type of the message at hand on its first
// message in any case.
StreamValueTypes::Entry& StreamValueTypes::find(std::string_view path, std::uint16_t valueType) {
  if (const auto it = types_.find(path); it != types_.end()) return it->second;
  key_.assign(path);
  asciiLowerInPlace(key_);
  const auto [it, first] = types_.try_emplace(key_, Entry{valueType, static_cast<std::uint32_t>(types_.size())});
  if (first) byNumber_.push_back(Numbered{&it->first, &it->second});
  return it->second;
}

}  // namespace qorvex
