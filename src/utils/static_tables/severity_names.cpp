#include "utils/static_tables/severity_names.hpp"

namespace qorvex::tables {

const std::unordered_map<std::string, logging::Severity>& severityNames() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& names = *new std::unordered_map<std::string, logging::Severity>([] {
    std::unordered_map<std::string, logging::Severity> m(8);
    m.max_load_factor(1.0f);
    m.emplace("trace", logging::Severity::trace);
    m.emplace("debug", logging::Severity::debug);
    m.emplace("info", logging::Severity::info);
    m.emplace("status", logging::Severity::status);
    m.emplace("warning", logging::Severity::warning);
    m.emplace("error", logging::Severity::error);
    m.emplace("fatal", logging::Severity::fatal);
    return m;
  }());
  return names;
}

namespace {
[[maybe_unused]] const bool builtAtLoad = (severityNames(), true);
}

}  // namespace qorvex::tables
