#pragma once
// MEM file reader: a text image of a memory (hexadecimal data
// words, "@" address markers, // and /* */ comments) read into a buffer.
#include <qorvex/result_codes.h>

namespace qorvex {

// Reads the file into `buffer` (`size` bytes, zeroed first) and returns
// QX_SUCCESS, QX_ERROR_FILE (cannot open), QX_ERROR_COMMAND (a character the
// format does not allow) or QX_ERROR_LENGTH (a write beyond the buffer, or a
// token of 4096 or more characters). `extent`, when given, is set to the
// offset just past the highest byte written. A token still open at the end
// of the file is completed; a lone '/' at the end is an error.
int writeBuffer(const char* fileName, unsigned char* buffer, unsigned size, int* extent);

}  // namespace qorvex
