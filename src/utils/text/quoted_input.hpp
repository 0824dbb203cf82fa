#pragma once
// How a message quotes what the caller gave (a path, a name, a value, a file
// name): whole when short, else its first bytes and its length. A message that
// echoed a megabyte of input would not fit the buffers C callers read errors
// into, and would bury the point of the message for everyone else.
#include <cstddef>
#include <string>
#include <string_view>

namespace qorvex {

// Inputs up to this many bytes are quoted whole; longer ones by a head of
// this many bytes (cut on a character boundary). Every node path a server
// sends (at most 255 bytes) and nearly every file path fits whole, while a
// megabyte of input costs a message no more than this.
inline constexpr std::size_t kQuotedInputHead = 256;

// The input for a message, escaped as escapeForMessage does: "abc" as it
// stands, a longer one as "<head>... (<n> bytes)".
std::string inputForMessage(std::string_view text);

// The same between single quotes: 'abc', or '<head>...' (<n> bytes).
std::string quotedInput(std::string_view text);

// A text from elsewhere (a server's refusal) with each word longer than the
// head, which can only be an echoed input such as a path, given as
// inputForMessage gives it; the rest as it stands.
std::string shortenQuotedInputs(std::string_view text);

}  // namespace qorvex
