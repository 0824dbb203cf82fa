#include "utils/static_tables/severity_names.hpp"

namespace qorvex::tables {

const std::unordered_map<std::string, logging::Severity>& severityNames() {
  static const std::unordered_map<std::string, logging::Severity> names = [] {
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
  }();
  return names;
}

namespace {
[[maybe_unused]] const bool builtAtLoad = (severityNames(), true);
}

}  // namespace qorvex::tables
