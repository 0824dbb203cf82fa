#include "utils/static_tables/text_expressions.hpp"

namespace qorvex::tables {

const boost::regex& unitSuperscriptRegex() {
  static const boost::regex re(R"((&#178;|&#179;|\^))", boost::regex::perl);
  return re;
}

const boost::regex& dotDigitRegex() {
  static const boost::regex re(R"(\.([0-9]))", boost::regex::perl);
  return re;
}

namespace {
[[maybe_unused]] const bool builtAtLoad = (unitSuperscriptRegex(), dotDigitRegex(), true);
}

}  // namespace qorvex::tables
