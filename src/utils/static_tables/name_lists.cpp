#include "utils/static_tables/name_lists.hpp"

namespace qorvex::tables {

const std::vector<std::string>& gridFieldNames() {
  static const std::vector<std::string> names{"grid", "x", "y"};
  return names;
}

const std::vector<std::string>& spectrumFieldNames() {
  static const std::vector<std::string> names{"grid", "filter", "x", "y", "r"};
  return names;
}

namespace {
[[maybe_unused]] const bool builtAtLoad = (gridFieldNames(), spectrumFieldNames(), true);
}

}  // namespace qorvex::tables
