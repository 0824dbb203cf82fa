#pragma once
// A temporary folder standing in for the user's home while the object
// lives: the AWG module's default directory and the compile entry's user
// data folder land below it, never in the real home.
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qorvex::test {

struct TestHome {
  TempDir dir{"qorvex-home"};
  ScopedEnv seam{"QORVEX_TEST_HOME", dir.str()};
};

}  // namespace qorvex::test
