#pragma once
// Texts and classes of the result codes (QXResult_enum).
#include <qorvex/result_codes.h>

#include <string>

namespace qorvex {

// The code's text, or "Unknown error code". The reference stays valid for the
// life of the process (the C interface hands out its characters).
const std::string& resultCodeMessage(int code) noexcept;

// 0 for success, 0x4000 for the warnings 0x4000..0x4005, 0x8000 otherwise.
int resultCodeClass(int code) noexcept;

}  // namespace qorvex
