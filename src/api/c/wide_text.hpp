#pragma once
// Texts across the C boundary. wchar_t is 32 bits on this platform, so wide
// texts are UTF-32; inside, the library speaks UTF-8.
#include <cstddef>
#include <string>

namespace qorvex::capi {

// Longest text a string setter sends, in bytes.
inline constexpr std::size_t kMaxSetTextBytes = 65536;

// Up to the first NUL, never more than kMaxSetTextBytes bytes.
std::string limitedText(const char* text);
// Up to the first NUL, as UTF-8 cut at a character boundary to at most
// kMaxSetTextBytes bytes. A surrogate pair (as UTF-16 callers write it)
// becomes one character; lone surrogates and values beyond U+10FFFF are
// dropped.
std::string limitedWideText(const wchar_t* text);
// UTF-8 to UTF-32; invalid, overlong and surrogate sequences are dropped.
std::wstring utf8ToWide(const std::string& text);

}  // namespace qorvex::capi
