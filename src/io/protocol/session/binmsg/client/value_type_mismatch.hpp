#pragma once
// Texts for a get or set whose value type is not the node's: they name the
// path, what the node holds and the call that fits it.
#include <cstdint>
#include <string>

namespace qorvex {

// What a get was asked to read, or a set to write.
enum class RequestedValue { number, complex, text };

// "The node /a/b holds a double value, not a string; read it with getDouble
// (qxAPIGetValueD in C)."; `heldType` is the value type of the node's reply.
std::string getTypeMismatchText(const std::string& path, std::uint16_t heldType, RequestedValue requested);

// The same for a refused set; `heldType` 0 when the node's type is unknown.
std::string setTypeMismatchText(const std::string& path, std::uint16_t heldType, RequestedValue requested);

}  // namespace qorvex
