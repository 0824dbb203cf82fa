#include "utils/static_tables/name_lists.hpp"

namespace qorvex::tables {

const std::vector<std::string>& gridFieldNames() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& names = *new std::vector<std::string>{"grid", "x", "y"};
  return names;
}

const std::vector<std::string>& spectrumFieldNames() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& names = *new std::vector<std::string>{"grid", "filter", "x", "y", "r"};
  return names;
}

namespace {
[[maybe_unused]] const bool builtAtLoad = (gridFieldNames(), spectrumFieldNames(), true);
}

}  // namespace qorvex::tables
