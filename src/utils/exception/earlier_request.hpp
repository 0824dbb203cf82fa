#pragma once
// A server's refusal of an earlier request that no call waited for (an async
// set, a set of a transaction), raised by a later call of the same
// connection: that call's own requests did not fail. A reader that takes its
// own failures in its stride (the device information read with a subscribe)
// passes such a refusal on instead of taking it for its own.
#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>

#include <exception>

namespace qorvex {

using EarlierRequestRefusal = boost::error_info<struct EarlierRequestRefusalTag, bool>;

inline bool isEarlierRequestRefusal(const std::exception& e) noexcept {
  const auto* info = dynamic_cast<const boost::exception*>(&e);
  return info != nullptr && boost::get_error_info<EarlierRequestRefusal>(*info) != nullptr;
}

}  // namespace qorvex
