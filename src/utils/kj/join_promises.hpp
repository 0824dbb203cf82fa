#pragma once
// One Hopefully for many, for operations that fan out to several connections.
#include "utils/kj/hopefully.hpp"

#include <kj/array.h>

#include <sstream>

namespace qorvex::kj_asio {

namespace detail {
// The first failed result; logs the dropped ones when more than one failed.
// nullptr when none failed.
const utils::ts::ExceptionOr<void>* collapseFailures(kj::ArrayPtr<utils::ts::ExceptionOr<void>> results);
}  // namespace detail

// Resolves when all have resolved: with nothing when none failed, otherwise with
// the first failure in array order. A rejected input rejects the join.
Hopefully<void> joinPromises(kj::Array<Hopefully<void>>&& promises);

// The same for values: the values in input order.
template <typename T>
Hopefully<kj::Array<T>> joinPromises(kj::Array<Hopefully<T>>&& promises) {
  return kj::joinPromises(kj::mv(promises)).then([](kj::Array<utils::ts::ExceptionOr<T>>&& results) {
    auto statuses = kj::heapArrayBuilder<utils::ts::ExceptionOr<void>>(results.size());
    for (auto& r : results)
      statuses.add(r.hasValue() || r.isValueless() ? utils::ts::ExceptionOr<void>()
                                                   : utils::ts::ExceptionOr<void>::fromException(r.exception()));
    auto collected = statuses.finish();
    if (const auto* failed = detail::collapseFailures(collected))
      return utils::ts::ExceptionOr<kj::Array<T>>::fromException(failed->exception());
    auto values = kj::heapArrayBuilder<T>(results.size());
    for (auto& r : results) values.add(std::move(r).unwrap());
    return utils::ts::ExceptionOr<kj::Array<T>>::fromValue(values.finish());
  });
}

}  // namespace qorvex::kj_asio
