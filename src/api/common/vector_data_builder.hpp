#pragma once
// A vector-valued module parameter from the C interface's raw triple.
#include <cstdint>

#include "qxInterface/qxCore/waves/core_vector_data.hpp"

namespace qorvex {

// Copies `count` elements of the type code at `data` into a new vector value.
// Text (6) becomes an unsigned 8-bit vector. A code outside 0 to 8 or a count
// no memory holds throws as vectorArgumentBytes does.
CoreVectorData makeVectorData(const void* data, std::int32_t elementType, std::uint64_t count);

}  // namespace qorvex
