#pragma once
// Default names of the measurement modules' result entries:
// "NNN HH:MM:SS.ffff", a counter 000..999 and the local time.
#include <cstdint>
#include <string>

namespace qorvex {

class EntryNameGenerator {
public:
  // The name for the result identified by `key`: the same name again while
  // the key stays the same, a new name (and the next counter) otherwise.
  std::string nameFor(std::uint64_t key);

private:
  std::int32_t counter_ = 0;
  std::uint64_t lastKey_ = 0;
  bool hasName_ = false;  // the first call always makes a name, whatever the key
  std::string name_;
};

}  // namespace qorvex
