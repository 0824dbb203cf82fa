#pragma once
// The span opened around traced calls (see tracing/active_span_scope.hpp).
#include <string_view>

#include "qxInterface/qxPython/tracing/active_span_scope.hpp"

namespace qorvex::python {

using tracing::python::ActiveSpanScope;

inline constexpr std::string_view kTracerName = "qorvex.core";

}  // namespace qorvex::python
