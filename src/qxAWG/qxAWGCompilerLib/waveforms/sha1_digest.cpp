#include "qxAWG/qxAWGCompilerLib/waveforms/sha1_digest.hpp"

#include <openssl/evp.h>

#include <new>
#include <stdexcept>

namespace qorvex::awg {

Sha1::Sha1() : context_(EVP_MD_CTX_new()) {
  if (!context_) throw std::bad_alloc();
  if (EVP_DigestInit_ex(context_, EVP_sha1(), nullptr) != 1) {
    EVP_MD_CTX_free(context_);
    throw std::runtime_error("SHA-1 is not available");
  }
}

Sha1::~Sha1() { EVP_MD_CTX_free(context_); }

void Sha1::update(const void* bytes, std::size_t size) {
  if (size > 0 && EVP_DigestUpdate(context_, bytes, size) != 1) throw std::runtime_error("SHA-1 update failed");
}

Sha1::Words Sha1::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_, digest, &length) != 1 || length != 20)
    throw std::runtime_error("SHA-1 final failed");
  Words words{};
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = std::uint32_t{digest[4 * i]} << 24 | std::uint32_t{digest[4 * i + 1]} << 16 |
               std::uint32_t{digest[4 * i + 2]} << 8 | std::uint32_t{digest[4 * i + 3]};
  }
  return words;
}

Sha1::Words Sha1::of(const void* bytes, std::size_t size) {
  Sha1 hash;
  hash.update(bytes, size);
  return hash.finish();
}

}  // namespace qorvex::awg
