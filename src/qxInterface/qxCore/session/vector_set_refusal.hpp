#pragma once
// The text of a vector set the server refused for the node's type: the code's
// own text speaks of poll events, which a set has nothing to do with.
#include <cstdint>
#include <string>

namespace qorvex {

// The server's code for a value its node's type does not take.
inline constexpr int kVectorTypeMismatch = 0x801A;

// "A vector of double elements (element type 5) does not fit node '<path>',
// a node of type Double." `nodeType`: the server's "Type" of the node, or
// empty when it could not be read (the text then leaves the type out).
std::string vectorTypeMismatchText(std::uint32_t elementType, const std::string& path, const std::string& nodeType);

// The "Type" of `path` in a node listing (JSON), or empty.
std::string nodeTypeInListing(const std::string& listingJson, const std::string& path);

}  // namespace qorvex
