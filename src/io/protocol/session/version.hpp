#pragma once
// Version triples of the library and of data servers, with their packed forms.
#include <cstdint>
#include <iosfwd>
#include <string>

namespace qorvex {

class Version {
public:
  Version() = default;
  Version(std::uint64_t major, std::uint64_t minor, std::uint64_t revision)
      : revision_(revision), minor_(minor), major_(major) {}
  // major*10000000 + minor*100000 + revision.
  static Version fromPackedNumber(std::uint32_t number);
  static Version fromPackedWord(std::uint32_t word);

  std::uint32_t toPackedNumber() const noexcept;
  std::uint32_t packWord() const noexcept;
  std::string toString() const;
  bool isLessThan(const Version& other) const noexcept;

  std::uint64_t revision() const noexcept { return revision_; }
  std::uint64_t minor() const noexcept { return minor_; }
  std::uint64_t major() const noexcept { return major_; }

  friend bool operator==(const Version&, const Version&) = default;

private:
  std::uint64_t revision_ = 0;
  std::uint64_t minor_ = 0;
  std::uint64_t major_ = 0;
};

// The library's own version: 23.2.41338.
Version makeBuildVersion();

std::ostream& operator<<(std::ostream& out, const Version& version);

}  // namespace qorvex
