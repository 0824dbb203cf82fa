#pragma once
// The value type of each streamed node. A node keeps its type, and readers
// lay a message's bytes out as the records of its type: a data message with
// a code no reader knows, or of another type than its node delivers, is
// corrupted data and must never reach the caller. A node learns its type
// from its first message, unless its name says which types it delivers
// (the sample nodes of the instruments): a first message of another type is
// refused too, not adopted. A refused message costs its own node only: the
// first refusal of a node is raised, naming it and both types; later ones
// are dropped quietly, so that one bad node does not stop every poll. A
// path that is not UTF-8, or that holds a NUL byte, is refused the same way,
// named with its bad bytes escaped: no caller could hold it as text (a NUL
// would cut it to another node's name).
// Acknowledgements of asynchronous requests name their node but are records
// of their own kind: they are not compared.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "utils/text/text_hash.hpp"

namespace qorvex {

class StreamValueTypes {
public:
  static constexpr std::uint32_t kNoNumber = UINT32_MAX;
  // check's answer for a message refused quietly: the caller drops it.
  static constexpr std::uint32_t kRefused = UINT32_MAX - 1;

  StreamValueTypes() : generation_(nextGeneration()) {}

  // Remembers the path's type on its first message it accepts. An unknown
  // code: error log and the corrupted-data QXException naming the path, the
  // first time for the path (a refusal of any kind), kRefused after. A type
  // the path does not deliver: the first time for the path, error log and a
  // QXException that names the path and both types; afterwards kRefused.
  // Otherwise the path's number (kNoNumber for an acknowledgement), so that
  // a reader above need not look the path up once more: paths are numbered
  // from 0 in the order their first accepted message arrives, one number
  // per path whatever its case, kept until clear().
  std::uint32_t check(std::uint16_t valueType, std::string_view path);
  // Whether a refusal of the path (any case) is still to be raised on this
  // connection, for any reason its message was refused; it counts as raised
  // after. The callers refusing messages for their bytes ask this too, so
  // that a path costs one error in all.
  bool firstRefusal(std::string_view path);
  // Forgets every path; the numbers given so far no longer hold.
  void clear() noexcept {
    types_.clear();
    illFormedPaths_.clear();
    byNumber_.clear();
    refusalRaised_.clear();
    refusedPaths_.clear();
    last_ = kNoNumber;
    generation_ = nextGeneration();
  }
  // The value types a node of this name delivers; empty: any (its first
  // message tells).
  static std::span<const std::uint16_t> typesDeliveredBy(std::string_view lowerCasePath);
  // How many paths were matched against the names of the sample nodes: a
  // refused path is matched once, not on each of its messages.
  std::uint64_t nameMatches() const noexcept { return nameMatches_; }
  // Told apart from every other numbering in the process, of any connection.
  std::uint64_t generation() const noexcept { return generation_; }

private:
  struct Entry {
    std::uint16_t valueType;
    std::uint32_t number;
    // A message of another type was refused: later ones are dropped at once.
    bool refused = false;
  };
  // A numbered path: its key in types_, its type, and the numbers of the
  // last two paths that arrived after it, the latest first. Streams of many
  // paths repeat their order but for where one device's turn ends and which
  // of its demodulators leads, so each path has mostly one or two followers:
  // those are tried before hashing. The key's text is kept here too when it
  // is short, as most paths are: one cache line then answers a message.
  struct alignas(64) Numbered {
    static constexpr std::size_t kInline = 37;
    static constexpr std::uint8_t kLong = 0xff;

    Numbered(const std::string* key, Entry* e) : path(key), entry(e), valueType(e->valueType) {
      if (key->size() > kInline) return;
      inlineLength = static_cast<std::uint8_t>(key->size());
      key->copy(text, key->size());
    }
    bool holds(std::string_view p) const noexcept {
      if (inlineLength == kLong) return *path == p;
      return p.size() == inlineLength && std::char_traits<char>::compare(text, p.data(), p.size()) == 0;
    }

    std::uint32_t followers[2] = {kNoNumber, kNoNumber};
    const std::string* path;
    Entry* entry;
    // The entry's: a path keeps its type.
    std::uint16_t valueType;
    std::uint8_t inlineLength = kLong;
    char text[kInline];
  };
  static_assert(sizeof(Numbered) == 64);
  static std::uint64_t nextGeneration() noexcept;
  // The path's entry, made on a message its name allows; null when refused
  // (the path's first refusal raises).
  Entry* find(std::string_view path, std::uint16_t valueType);
  // Raises the refusal on the path's first, kRefused after.
  std::uint32_t refuse(std::string_view path, std::uint16_t valueType, std::uint16_t delivered);

  // Keyed by the lower-case path: servers may write a path in either case.
  // A path that arrives lower-cased, as nearly all do, is found as it stands.
  std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> types_;
  std::vector<Numbered> byNumber_;
  // Lower-case paths whose refusal was raised; a refusal is rare, so looked up only then.
  std::unordered_set<std::string> refusalRaised_;
  // Paths, as they arrived, refused on a message before they had an entry,
  // with the types their name allows.
  std::unordered_map<std::string, std::span<const std::uint16_t>, TextHash, std::equal_to<>> refusedPaths_;
  // Paths, as they arrived, that are not UTF-8: every message of theirs is refused.
  std::unordered_set<std::string, TextHash, std::equal_to<>> illFormedPaths_;
  std::uint32_t last_ = kNoNumber;
  std::string key_;
  std::uint64_t generation_;
  std::uint64_t nameMatches_ = 0;
};

}  // namespace qorvex
