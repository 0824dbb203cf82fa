#include "utils/kj/cross_thread_value.hpp"

namespace qorvex::kj_asio::detail {

kj::Exception valueWillNotBeProduced() {
  return kj::Exception(kj::Exception::Type::FAILED, __FILE__, __LINE__,
                       kj::heapString("Awaited value will not be produced."));
}

}  // namespace qorvex::kj_asio::detail
