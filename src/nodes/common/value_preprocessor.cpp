#include "nodes/common/value_preprocessor.hpp"

#include "utils/exception/qx_exception.hpp"

#include <limits>
#include <stdexcept>

namespace qorvex {

namespace {
// Bytes per vector element. The foundation layer cannot reach the element-type
// table of the data layer, so the sizes are repeated here.
std::uint64_t elementSize(std::uint32_t elementType) {
  switch (elementType) {
    case 0: case 6: return 1;           // uint8, asciiz
    case 1: return 2;                   // uint16
    case 2: case 4: return 4;           // uint32, float
    case 3: case 5: case 7: return 8;   // uint64, double, complex float
    case 8: return 16;                  // complex double
    default:
      QX_THROW(QXTypeMismatchException("Unknown vector element type " + std::to_string(elementType)));
  }
}
}  // namespace

void PreprocessedVector::reserveElements(std::uint64_t elements) {
  const auto size = elementSize(elementType_);
  if (elements > std::numeric_limits<std::size_t>::max() / size) {
    QX_THROW(std::length_error("PreprocessedVector::reserveElements: size does not fit"));
  }
  buffer_.reserve(static_cast<std::size_t>(elements * size));
}

PreprocessedVector DefaultValuePreprocessor::preprocess(const void* data, std::uint32_t elementType,
                                                        std::uint64_t count) const {
  return PreprocessedVector(data, elementType, count);
}

const ValuePreprocessor* defaultPreprocessor() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& preprocessor = *new DefaultValuePreprocessor();
  return &preprocessor;
}

}  // namespace qorvex
