#include "qxInterface/qxCore/save/csv/csv_number_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>

namespace qorvex::detail {
namespace {

class CsvNumberFormatTest : public ::testing::TestWithParam<const char*> {
protected:
  std::locale makeLocale() const {
    return std::string(GetParam()) == "C" ? std::locale::classic() : std::locale(GetParam());
  }

  template <typename T>
  void expectAsStream(T value, int precision) {
    stream_.str(std::string());
    stream_.precision(precision);
    stream_ << value;
    char buffer[CsvNumberFormat::kBufferSize];
    const auto length = format_.format(buffer, value, precision);
    EXPECT_EQ(std::string(buffer, length), stream_.str()) << "precision " << precision;
  }

  void SetUp() override {
    const auto locale = makeLocale();
    format_ = CsvNumberFormat(locale);
    stream_.imbue(locale);
  }

  CsvNumberFormat format_;
  std::ostringstream stream_;
};

TEST_P(CsvNumberFormatTest, DoublesAsTheStreamWritesThem) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const double v : {0.0, -0.0, 0.5, -2.5e-05, 0.000123457, 1.5708, 12.0, 123.0, 1234.0, 123456.0, 1234567.0,
                         -1234567.0, 1e6, 1000000.00001, 1e20, 2e20, -1e-300, 5e-324, 1.7976931348623157e308,
                         std::nan(""), -std::nan(""), inf, -inf}) {
    for (const int precision : {6, 14, 16}) expectAsStream(v, precision);
  }
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 20000; ++i) {
    expectAsStream(mantissa(random) * std::pow(10.0, exponent(random)), i % 2 ? 6 : 14);
  }
}

TEST_P(CsvNumberFormatTest, IntegersAsTheStreamWritesThem) {
  for (const std::int64_t v : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{999}, std::int64_t{1000},
                               std::int64_t{-1234567}, std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max()}) {
    expectAsStream(v, 6);
  }
  for (const std::uint64_t v : {std::uint64_t{12}, std::uint64_t{1234567}, std::numeric_limits<std::uint64_t>::max()}) {
    expectAsStream(v, 6);
  }
  expectAsStream(std::int32_t{-5}, 6);
  expectAsStream(std::uint32_t{4000000000u}, 6);
}

INSTANTIATE_TEST_SUITE_P(Locales, CsvNumberFormatTest,
                         ::testing::Values("C", "de_DE.UTF-8", "en_US.UTF-8", "hi_IN.UTF-8", "fr_FR.UTF-8"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (auto& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace qorvex::detail
