#pragma once
// The compiler's message catalogue: codes 0 to 247, each a Boost.Format template.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace qorvex::awg {

// The whole table, built from the embedded catalogue on first use (thread-safe).
const std::map<std::int32_t, std::string>& messageCatalogue();

// Template of a code; a missing code throws std::out_of_range "invalid map<K, T> key".
const std::string& messageTemplate(std::int32_t code);

// Template of a message outside the numbered catalogue, kept in the same
// data file under a name (the compile's work limits); an unknown name throws
// std::out_of_range.
const std::string& namedMessageTemplate(std::string_view name);

}  // namespace qorvex::awg
