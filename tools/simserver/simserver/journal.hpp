#pragma once
// Decoded requests of all connections, in arrival order, for tests to read.
// Without a capacity every entry is kept; a long-running server keeps a ring
// of the newest entries, with value texts cut short.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qorvex::simserver {

struct JournalEntry {
  std::uint64_t connection = 0;  // 1, 2, ... in order of acceptance
  std::uint16_t type = 0;        // message type; 0 for the hello line
  std::uint16_t reference = 0;
  std::string path;              // path or path expressions; device serial for device commands
  std::uint32_t flags = 0;       // listing flags, or the tag of asynchronous requests
  std::string value;             // the value sent, as text (vectors: "<element type>:<count>@<offset>/<total>")
  bool inTransaction = false;    // arrived between begin and end of a transaction
  std::string note;              // "transaction begin", "transaction end", hello line, error text, ...
};

class Journal {
public:
  // 0: keep every entry. Otherwise at most `entries` entries are kept.
  void setCapacity(std::size_t entries);
  void append(JournalEntry entry);
  std::size_t size() const;
  std::vector<JournalEntry> entries() const;
  void clear();
  // Waits until `predicate` holds for the entries; false on time-out.
  bool waitFor(const std::function<bool(const std::vector<JournalEntry>&)>& predicate, std::chrono::milliseconds timeout) const;
  // Waits for an entry of the message type (after the first `skip` of that type).
  bool waitForType(std::uint16_t type, std::chrono::milliseconds timeout, std::size_t skip = 0) const;

private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<JournalEntry> entries_;
  std::size_t capacity_ = 0;
};

}  // namespace qorvex::simserver
