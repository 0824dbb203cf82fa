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
#include <vector>

#include "utils/text/text_hash.hpp"

namespace qorvex {

class StreamValueTypes {
public:
  static constexpr std::uint32_t kNoNumber = UINT32_MAX;

  StreamValueTypes() : generation_(nextGeneration()) {}

  // Remembers the path's type on its first message. For an unknown code or a
  // type other than the remembered one: error log and the corrupted-data
  // QXException, on every such message. Returns the path's number (kNoNumber
  // for an acknowledgement), so that a reader above need not look the path
  // up once more: paths are numbered from 0 in the order they first arrive,
  // one number per path whatever its case, kept until clear().
  std::uint32_t check(std::uint16_t valueType, std::string_view path);
  // Forgets every path; the numbers given so far no longer hold.
  void clear() noexcept {
    types_.clear();
    byNumber_.clear();
    last_ = kNoNumber;
    generation_ = nextGeneration();
  }
  // Told apart from every other numbering in the process, of any connection.
  std::uint64_t generation() const noexcept { return generation_; }

private:
  struct Entry {
    std::uint16_t valueType;
    std::uint32_t number;
  };
  // A numbered path: its key in types_ and the numbers of the last two
  // paths that arrived after it, the latest first. Streams of many paths
  // repeat their order but for where one device's turn ends and which of its
  // demodulators leads, so each path has mostly one or two followers: those
  // are tried before hashing.
  struct Numbered {
    const std::string* path;
    Entry* entry;
    std::uint32_t followers[2] = {kNoNumber, kNoNumber};
  };
  static std::uint64_t nextGeneration() noexcept;
  Entry& find(std::string_view path, std::uint16_t valueType);

  // Keyed by the lower-case path: servers may write a path in either case.
  // A path that arrives lower-cased, as nearly all do, is found as it stands.
  std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> types_;
  std::vector<Numbered> byNumber_;
  std::uint32_t last_ = kNoNumber;
  std::string key_;
  std::uint64_t generation_;
};

}  // namespace qorvex
