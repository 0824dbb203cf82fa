#pragma once
// The value type each streamed node delivered first. A node keeps its type,
// and readers lay a message's bytes out as the records of its type: a data
// message with a code no reader knows, or with another type than its node
// delivered before, is corrupted data and must never reach the caller.
// Acknowledgements of asynchronous requests name their node but are records
// of their own kind: they are not compared.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "utils/text/text_hash.hpp"

namespace qorvex {

class StreamValueTypes {
public:
  // Remembers the path's type on its first message. For an unknown code or a
  // type other than the remembered one: error log and the corrupted-data
  // QXException, on every such message.
  void check(std::uint16_t valueType, std::string_view path);
  void clear() noexcept { types_.clear(); }

private:
  // Keyed by the lower-case path: servers may write a path in either case.
  // A path that arrives lower-cased, as nearly all do, is found as it stands.
  std::unordered_map<std::string, std::uint16_t, TextHash, std::equal_to<>> types_;
  std::string key_;
};

}  // namespace qorvex
