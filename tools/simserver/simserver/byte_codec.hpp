#pragma once
// Little-endian field writer and bounded reader for binmsg bodies, written
// from the server's side of the protocol.
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qorvex::simserver {

// A request body that does not hold the fields its type needs.
class MalformedMessage : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class ByteWriter {
public:
  explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) { little(v); }
  void u32(std::uint32_t v) { little(v); }
  void u64(std::uint64_t v) { little(v); }
  void i32(std::int32_t v) { little(static_cast<std::uint32_t>(v)); }
  void i64(std::int64_t v) { little(static_cast<std::uint64_t>(v)); }
  void f32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    little(bits);
  }
  void f64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    little(bits);
  }
  // u16 byte count, then the bytes (no terminator). Longer texts cannot be
  // expressed; the caller keeps paths short.
  void string(std::string_view text) {
    if (text.size() > 0xFFFF) throw std::length_error("binmsg string longer than 65535 bytes");
    u16(static_cast<std::uint16_t>(text.size()));
    raw(text.data(), text.size());
  }
  // u32 byte count, then the bytes.
  void byteArray(std::span<const std::uint8_t> bytes) {
    u32(static_cast<std::uint32_t>(bytes.size()));
    raw(bytes.data(), bytes.size());
  }
  void raw(const void* data, std::size_t size) {
    auto p = static_cast<const std::uint8_t*>(data);
    out_.insert(out_.end(), p, p + size);
  }
  void zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
  std::size_t size() const { return out_.size(); }
  std::vector<std::uint8_t>& buffer() { return out_; }

private:
  template <class T>
  void little(T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::vector<std::uint8_t>& out_;
};

// Stores a number little-endian at `at` (bulk encoders that patch records in place).
template <class T>
void storeLittle(std::uint8_t* at, T v) {
  static_assert(std::is_arithmetic_v<T>);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &v, sizeof v);
  } else {
    std::uint8_t bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    for (std::size_t i = 0; i < sizeof v; ++i) at[i] = bytes[sizeof v - 1 - i];
  }
}

class ByteReader {
public:
  explicit ByteReader(std::span<const std::uint8_t> body) : p_(body.data()), end_(body.data() + body.size()) {}

  std::uint8_t u8() { return static_cast<std::uint8_t>(little(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(little(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(little(4)); }
  std::uint64_t u64() { return little(8); }
  std::int64_t i64() { return static_cast<std::int64_t>(little(8)); }
  double f64() {
    std::uint64_t bits = little(8);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  std::string string() {
    std::size_t n = u16();
    return std::string(reinterpret_cast<const char*>(take(n)), n);
  }
  std::vector<std::uint8_t> byteArray() {
    std::size_t n = u32();
    auto p = take(n);
    return std::vector<std::uint8_t>(p, p + n);
  }
  const std::uint8_t* take(std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) throw MalformedMessage("request body too short");
    auto p = p_;
    p_ += n;
    return p;
  }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }

private:
  std::uint64_t little(std::size_t n) {
    auto p = take(n);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
  }
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

}  // namespace qorvex::simserver
