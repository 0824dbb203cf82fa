#include "utils/static_tables/build_identity.hpp"

// The build system passes the commit of the source tree.
#ifndef QORVEX_COMMIT_HASH
#define QORVEX_COMMIT_HASH "0000000000000000000000000000000000000000"
#endif

namespace qorvex::tables {

std::string_view commitHash() noexcept { return QORVEX_COMMIT_HASH; }

}  // namespace qorvex::tables
