#pragma once
// The span opened around traced calls. Tracing is not built into this
// library yet, so the scope records nothing; call sites already name their
// spans so that switching tracing on changes only this file.
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <variant>

namespace qorvex::python {

class ActiveSpanScope {
public:
  using Attribute = std::pair<std::string_view, std::variant<std::int64_t, std::string_view>>;

  ActiveSpanScope(std::string_view tracer, std::string_view span) {}
  ActiveSpanScope(std::string_view tracer, std::string_view span, std::initializer_list<Attribute> attributes) {}
  ActiveSpanScope(const ActiveSpanScope&) = delete;
  ActiveSpanScope& operator=(const ActiveSpanScope&) = delete;
};

inline constexpr std::string_view kTracerName = "qorvex.core";

}  // namespace qorvex::python
