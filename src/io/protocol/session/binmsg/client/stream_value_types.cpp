#include "io/protocol/session/binmsg/client/stream_value_types.hpp"

#include "io/protocol/device/qxcom/value_types.hpp"
#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/ascii_case.hpp"
#include "utils/text/utf8_text.hpp"

#include <boost/regex.hpp>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern const char qorvex_stream_delivered_types_txt[];
extern const std::size_t qorvex_stream_delivered_types_txt_size;

namespace qorvex {

namespace {

// The sample nodes of the instruments, by name, and the value types they
// deliver, read from the embedded table.
struct DeliveredTypes {
  boost::regex name;
  std::vector<std::uint16_t> types;
};

std::vector<DeliveredTypes> readDeliveredTypes() {
  std::vector<DeliveredTypes> table;
  std::istringstream lines(std::string(qorvex_stream_delivered_types_txt, qorvex_stream_delivered_types_txt_size));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line.front() == '#') continue;
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    DeliveredTypes entry{boost::regex(name, boost::regex::perl), {}};
    bool valid = true;
    for (unsigned code = 0; fields >> code;) {
      valid = valid && code <= 0xffff;
      entry.types.push_back(static_cast<std::uint16_t>(code));
    }
    if (!valid || !fields.eof() || entry.types.empty())
      throw std::logic_error("The table of streamed value types has a bad line: " + line);
    table.push_back(std::move(entry));
  }
  return table;
}

std::string typeText(std::uint16_t code) {
  const ValueTypeInfo* info = findValueType(code);
  return std::to_string(code) + " (" + (info != nullptr ? info->name : "unknown") + ")";
}

}  // namespace

std::uint64_t StreamValueTypes::nextGeneration() noexcept {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

std::span<const std::uint16_t> StreamValueTypes::typesDeliveredBy(std::string_view lowerCasePath) {
  // Built once and never destroyed: a thread left running at exit may still read them.
  static const auto& table = *new std::vector<DeliveredTypes>(readDeliveredTypes());
  for (const DeliveredTypes& d : table) {
    if (boost::regex_match(lowerCasePath.begin(), lowerCasePath.end(), d.name)) return d.types;
  }
  return {};
}

std::uint32_t StreamValueTypes::check(std::uint16_t valueType, std::string_view path) {
  if (findValueType(valueType) == nullptr) {
    if (!firstRefusal(path)) return kRefused;
    reportCorruptedData("The data message of path '" + escapeForMessage(path) + "' has the unknown value type " +
                        std::to_string(valueType) + ".");
  }
  // The acknowledgement of an asynchronous request names the node it was
  // for but is a record of its own kind, not a value of the node.
  if (valueType == QX_VALUE_TYPE_ASYNC_REPLY) return kNoNumber;
  std::uint32_t number = kNoNumber;
  if (last_ != kNoNumber) {
    std::uint32_t* followers = byNumber_[last_].followers;
    for (int i = 0; i < 2 && number == kNoNumber; ++i) {
      const std::uint32_t guess = followers[i];
      if (guess == kNoNumber || !byNumber_[guess].holds(path)) continue;
      number = guess;
      if (i == 1) std::swap(followers[0], followers[1]);
    }
    if (number == kNoNumber) {
      const Entry* entry = find(path, valueType);
      if (entry == nullptr) return kRefused;
      number = entry->number;
      // A new path may have moved the numbered paths.
      followers = byNumber_[last_].followers;
      followers[1] = followers[0];
      followers[0] = number;
    }
  } else {
    const Entry* entry = find(path, valueType);
    if (entry == nullptr) return kRefused;
    number = entry->number;
  }
  last_ = number;
  const Numbered& numbered = byNumber_[number];
  if (numbered.valueType == valueType) return number;
  Entry* entry = numbered.entry;
  if (entry->refused) return kRefused;
  entry->refused = true;
  return refuse(path, valueType, entry->valueType);
}

std::uint32_t StreamValueTypes::refuse(std::string_view path, std::uint16_t valueType, std::uint16_t delivered) {
  key_.assign(path);
  asciiLowerInPlace(key_);
  if (!refusalRaised_.insert(key_).second) return kRefused;
  std::string text = "Stream data of " + key_ + " arrived as value type " + typeText(valueType) + ", but the node ";
  if (delivered != 0) {
    text += "delivers value type " + typeText(delivered);
  } else {
    text += "delivers only";
    const char* separator = " ";
    for (const std::uint16_t t : typesDeliveredBy(key_)) {
      text += separator + typeText(t);
      separator = " or ";
    }
  }
  text += ". Its messages of another type are dropped (the gap is flagged as data loss); the other nodes' data "
          "is not affected.";
  QX_LOG(error) << text;
  QX_THROW(QXException(text));
}

bool StreamValueTypes::firstRefusal(std::string_view path) {
  key_.assign(path);
  asciiLowerInPlace(key_);
  return refusalRaised_.insert(key_).second;
}

// The path's entry, made on its first message that its name allows.
StreamValueTypes::Entry* StreamValueTypes::find(std::string_view path, std::uint16_t valueType) {
  if (const auto it = types_.find(path); it != types_.end()) return &it->second;
  if (illFormedPaths_.find(path) != illFormedPaths_.end()) return nullptr;
  // A NUL ends the path for every reader of C text: it would pass for the
  // name before it, another node's.
  const bool hasNul = path.find('\0') != std::string_view::npos;
  if (hasNul || !isUtf8(path)) {
    illFormedPaths_.emplace(path);
    if (!firstRefusal(path)) return nullptr;
    const std::string text = std::string("Stream data arrived for a path that ") +
                             (hasNul ? "holds a NUL byte" : "is not UTF-8") + ": '" + escapeForMessage(path) +
                             "' (value type " + typeText(valueType) +
                             "). Its messages are dropped (the gap is flagged as data loss); the other nodes' data "
                             "is not affected.";
    QX_LOG(error) << text;
    QX_THROW(QXException(text));
  }
  const auto allows = [valueType](std::span<const std::uint16_t> delivered) {
    return delivered.empty() || std::find(delivered.begin(), delivered.end(), valueType) != delivered.end();
  };
  // A path refused before was raised then: its verdict stands without matching its name again.
  const auto refused = refusedPaths_.find(path);
  if (refused != refusedPaths_.end() && !allows(refused->second)) return nullptr;
  key_.assign(path);
  asciiLowerInPlace(key_);
  if (const auto known = types_.find(key_); known != types_.end()) return &known->second;
  std::span<const std::uint16_t> delivered;
  if (refused != refusedPaths_.end()) {
    delivered = refused->second;
  } else {
    ++nameMatches_;
    delivered = typesDeliveredBy(key_);
  }
  if (!allows(delivered)) {
    refusedPaths_.emplace(std::string(path), delivered);
    refuse(path, valueType, 0);
    return nullptr;
  }
  const auto [it, first] = types_.try_emplace(key_, Entry{valueType, static_cast<std::uint32_t>(types_.size()), false});
  if (first) byNumber_.emplace_back(&it->first, &it->second);
  return &it->second;
}

}  // namespace qorvex
