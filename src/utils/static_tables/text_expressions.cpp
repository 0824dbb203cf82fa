#include "utils/static_tables/text_expressions.hpp"

namespace qorvex::tables {

const boost::regex& unitSuperscriptRegex() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& re = *new boost::regex(R"((&#178;|&#179;|\^))", boost::regex::perl);
  return re;
}

const boost::regex& dotDigitRegex() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& re = *new boost::regex(R"(\.([0-9]))", boost::regex::perl);
  return re;
}

namespace {
[[maybe_unused]] const bool builtAtLoad = (unitSuperscriptRegex(), dotDigitRegex(), true);
}

}  // namespace qorvex::tables
