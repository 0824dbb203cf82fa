#pragma once
// Runs a test in the Turkish 8-bit locale (ISO-8859-9), both as the C
// library's locale (as a host interpreter sets it from the environment) and
// as the global C++ locale (as a host program may set it). There 'i'
// upper-cases to 0xDD and 'I' lower-cases to 0xFD, so any case mapping of
// node paths that follows a locale stops matching. Skipped where the locale
// is not installed.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <functional>
#include <locale>
#include <ostream>
#include <stdexcept>
#include <string>

namespace qorvex::test {

class TurkishLocaleTest : public ::testing::Test {
protected:
  static constexpr const char* kLocaleName = "tr_TR";

  void SetUp() override {
    previousC_ = std::setlocale(LC_ALL, nullptr);
    try {
      // A named global locale sets the C library's locale as well.
      std::locale::global(std::locale(kLocaleName));
    } catch (const std::runtime_error& e) {
      GTEST_SKIP() << "Locale " << kLocaleName << " is not installed: " << e.what();
    }
    // Only a locale that maps the ASCII letters differently shows the fault.
    // (Read at run time: the compiler folds the C function on a constant.)
    const volatile char letter = 'i';
    ASSERT_EQ(std::toupper(static_cast<unsigned char>(letter)), 0xDD);
    ASSERT_EQ(std::use_facet<std::ctype<char>>(std::locale()).tolower('I'), static_cast<char>(0xFD));
  }

  void TearDown() override {
    std::locale::global(previousCpp_);
    std::setlocale(LC_ALL, previousC_.c_str());
  }

private:
  std::locale previousCpp_;
  std::string previousC_;
};

// A result of the library made in the Turkish locale, and what the ASCII
// mapping gives; the parameter of a table of such cases.
struct LocaleCase {
  const char* name;
  std::function<std::string()> result;
  std::string expected;
};
inline void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.name; }

}  // namespace qorvex::test
