#pragma once
// Access to one event loop's network and timer. The references belong to that
// loop and may be used only on its thread.
#include <kj/async-io.h>
#include <kj/timer.h>

namespace qorvex::kj_asio {

class IoProvider {
public:
  virtual ~IoProvider() = default;
  virtual kj::Network& network() = 0;
  virtual kj::Timer& timer() = 0;
};

}  // namespace qorvex::kj_asio
