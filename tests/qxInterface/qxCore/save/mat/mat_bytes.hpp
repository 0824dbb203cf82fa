#pragma once
// Building MAT bytes by hand for reader tests: tags, subelements, array
// elements, compressed elements and whole files.
#include "qxInterface/qxCore/save/mat/mat_interface.hpp"
#include "qxInterface/qxCore/save/mat/mat_types.hpp"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qorvex::test {

using Bytes = std::vector<std::uint8_t>;

inline void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void pad8(Bytes& b) {
  while (b.size() % 8 != 0) b.push_back(0);
}

// A normal-form subelement: tag, data, padding.
inline Bytes subelement(std::uint32_t type, const Bytes& data) {
  Bytes b;
  put32(b, type);
  put32(b, static_cast<std::uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  pad8(b);
  return b;
}

// A small-form subelement: up to 4 bytes inside the tag.
inline Bytes smallSubelement(std::uint32_t type, const Bytes& data) {
  Bytes b;
  put32(b, type | static_cast<std::uint32_t>(data.size() << 16));
  Bytes word(4, 0);
  std::memcpy(word.data(), data.data(), data.size());
  b.insert(b.end(), word.begin(), word.end());
  return b;
}

template <typename T>
Bytes valueBytes(const std::vector<T>& values) {
  Bytes b(values.size() * sizeof(T));
  if (!b.empty()) std::memcpy(b.data(), values.data(), b.size());
  return b;
}

inline Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const auto& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// flags, dimensions and name subelements.
inline Bytes arrayHeader(std::uint32_t flagsWord, std::vector<std::int32_t> dims, const std::string& name) {
  return concat({subelement(miUINT32, valueBytes(std::vector<std::uint32_t>{flagsWord, 0})),
                 subelement(miINT32, valueBytes(dims)), subelement(miINT8, textBytes(name))});
}

inline Bytes matrixElement(const Bytes& content) { return subelement(miMATRIX, content); }

inline Bytes doubleArray(const std::string& name, const std::vector<double>& values) {
  return matrixElement(concat({arrayHeader(mxDOUBLE_CLASS, {1, static_cast<std::int32_t>(values.size())}, name),
                               subelement(miDOUBLE, valueBytes(values))}));
}

inline Bytes compressedElement(const Bytes& element) {
  uLongf size = compressBound(static_cast<uLong>(element.size()));
  Bytes out(size);
  if (compress(out.data(), &size, element.data(), static_cast<uLong>(element.size())) != Z_OK) {
    throw std::runtime_error("compress failed");
  }
  out.resize(size);
  Bytes b;
  put32(b, miCOMPRESSED);
  put32(b, static_cast<std::uint32_t>(out.size()));
  b.insert(b.end(), out.begin(), out.end());
  return b;  // not padded, as Octave writes it
}

inline Bytes fileOf(const Bytes& elements) {
  std::ostringstream header;
  writeMatFileHeader(header);
  const auto h = header.str();
  Bytes b(h.begin(), h.end());
  b.insert(b.end(), elements.begin(), elements.end());
  return b;
}

}  // namespace qorvex::test
