#pragma once
// Reads MAT level-5 files (ours, and Octave's -v6 and -v7) into the element
// model. Files are untrusted input: every length is checked against its
// container, nesting and inflated sizes are capped, and any defect raises
// QXException "Invalid MAT data at byte <offset>: <what>" with nothing
// partly read returned.
// Memory: one budget covers the whole read, the inflated bytes held and the
// elements made (values, names and a fixed cost per element): at most
// 16 times the input size plus 64 MiB, beside the input itself. A file that
// needs more is refused with "needs more memory than ...".
#include "qxInterface/qxCore/save/mat/mat_elements.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qorvex {

struct MatReadLimits {
  // Per compressed element; nested compressed elements share it.
  std::uint64_t maxInflatedBytes = std::uint64_t{1} << 30;
  int maxDepth = 64;  // cells, structs and compressed data
  // The whole read: budgetPerInputByte x input size + budgetConstant bytes.
  std::uint64_t budgetPerInputByte = 16;
  std::uint64_t budgetConstant = std::uint64_t{64} << 20;
};

using MatVariables = std::vector<std::pair<std::string, std::shared_ptr<MATBase>>>;

// The variables of a whole file: the 128-byte header (version 0x0100,
// little-endian "IM"), then elements to the end.
MatVariables readMatFile(const std::string& path, const MatReadLimits& limits = {});
MatVariables readMatBytes(std::span<const std::uint8_t> bytes, const MatReadLimits& limits = {});

// One element starting at `offset` of `bytes`; `offset` is left after it.
std::shared_ptr<MATBase> readElement(std::span<const std::uint8_t> bytes, std::size_t& offset,
                                     const MatReadLimits& limits = {});

// zlib-inflates `compressed`, raising QXException as soon as the output
// passes `maxBytes`; memory is the inflated size, time about twice zlib's.
std::vector<std::uint8_t> decompressVector(std::span<const std::uint8_t> compressed, std::uint64_t maxBytes);

}  // namespace qorvex
