#pragma once
// SHA-1 through libcrypto, which uses the processor's SHA instructions where
// it has them: the parse cache hashes every waveform file it is asked for,
// and a hit must cost far less than parsing the file.
#include <array>
#include <cstddef>
#include <cstdint>

struct evp_md_ctx_st;

namespace qorvex::awg {

class Sha1 {
public:
  // The digest as five 32-bit words, each from four bytes in big-endian
  // order (the usual 40-digit text, word by word).
  using Words = std::array<std::uint32_t, 5>;

  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;

  void update(const void* bytes, std::size_t size);
  Words finish();

  static Words of(const void* bytes, std::size_t size);

private:
  evp_md_ctx_st* context_;
};

}  // namespace qorvex::awg
