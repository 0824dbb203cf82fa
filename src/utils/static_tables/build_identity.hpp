#pragma once
// Identity of this build, published as the Python module's __commit_hash__.
#include <string_view>

namespace qorvex::tables {

// 40 lower-case hexadecimal digits (all zeros when built outside a git tree).
std::string_view commitHash() noexcept;

}  // namespace qorvex::tables
