#pragma once
// The size of a vector a caller hands over as (element type, count, data).
#include <cstddef>
#include <cstdint>

namespace qorvex {

// The byte size of `count` elements of the type `code`. Throws QXException
// 0x801F for a code outside the table ("Unknown vector element type 200: the
// element types are 0 (uint8) to 8 (complex_double).") and for a count whose
// bytes no memory can hold (past the largest object size, or wrapping around),
// so that nothing reads on past the caller's data.
std::size_t vectorArgumentBytes(std::int64_t code, std::uint64_t count);

}  // namespace qorvex
