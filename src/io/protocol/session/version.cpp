#include "io/protocol/session/version.hpp"

#include <ostream>
#include <tuple>

namespace qorvex {

Version Version::fromPackedNumber(std::uint32_t n) {
  return Version((n / 10000000) % 100, (n / 100000) % 100, n % 100000);
}

Version Version::fromPackedWord(std::uint32_t word) {
  return Version((word >> 24) & 0xFF, (word >> 16) & 0xFF, word & 0xFFFF);
}

std::uint32_t Version::toPackedNumber() const noexcept {
  return static_cast<std::uint32_t>((major_ % 100) * 10000000 + (minor_ % 100) * 100000 + revision_ % 100000);
}

std::uint32_t Version::packWord() const noexcept {
  return static_cast<std::uint32_t>(((major_ & 0xFF) << 24) | ((minor_ & 0xFF) << 16) | (revision_ & 0xFFFF));
}

std::string Version::toString() const {
  return std::to_string(major_) + "." + std::to_string(minor_) + "." + std::to_string(revision_);
}

bool Version::isLessThan(const Version& other) const noexcept {
  return std::tie(major_, minor_, revision_) < std::tie(other.major_, other.minor_, other.revision_);
}

Version makeBuildVersion() { return Version(23, 2, 41338); }

std::ostream& operator<<(std::ostream& out, const Version& version) { return out << version.toString(); }

}  // namespace qorvex
