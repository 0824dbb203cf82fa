#pragma once
// How exports hand texts and bytes back to C callers. A size that cannot
// hold the result gives 0x8010 and writes nothing, except the reported
// length; a size of 0 never leads to a write.
#include <cstdint>
#include <string>
#include <vector>

namespace qorvex::capi {

// Text and terminator into `buffer`; `*length` = size + 1 in every case.
int copyStringResult(int code, const std::string& text, char* buffer, unsigned int bufferSize,
                     unsigned int* length);
// The same in wchar_t units.
int copyWideStringResult(int code, const std::wstring& text, wchar_t* buffer, unsigned int bufferSize,
                         unsigned int* length);
// The text only when its length is smaller than `bufferSize`; the rest of
// the buffer is zero-filled and the last byte is always a terminator.
int copyStringToBuffer(int code, const std::string& text, char* buffer, unsigned int bufferSize);
// `*length` = byte count; bytes copied only when they fit.
int copyBytesResult(int code, const std::vector<std::uint8_t>& bytes, unsigned char* buffer, unsigned int bufferSize,
                    unsigned int* length);

// Joins with "\n" between entries.
std::string joinLines(const std::vector<std::string>& lines);

}  // namespace qorvex::capi
