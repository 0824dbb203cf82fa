#include "utils/kj/join_promises.hpp"

namespace qorvex::kj_asio {

const utils::ts::ExceptionOr<void>* detail::collapseFailures(
    kj::ArrayPtr<utils::ts::ExceptionOr<void>> results) {
  const utils::ts::ExceptionOr<void>* first = nullptr;
  std::size_t failed = 0;
  for (const auto& r : results) {
    if (!r.hasException()) continue;
    if (!first) first = &r;
    ++failed;
  }
  if (failed > 1) {
    std::ostringstream text;
    text << "Collapsing " << failed << " ExceptionOr<void> into one. The dropped exceptions are:";
    for (const auto& r : results) {
      if (!r.hasException() || &r == first) continue;
      // A failure that is no std::exception leaves here and rejects the join.
      try {
        r.unwrap();
      } catch (const std::exception& e) {
        text << "\n" << e.what();
      }
    }
    utils::ts::logStreamAtDebug(text);
  }
  return first;
}

Hopefully<void> joinPromises(kj::Array<Hopefully<void>>&& promises) {
  return kj::joinPromises(kj::mv(promises)).then([](kj::Array<utils::ts::ExceptionOr<void>>&& results) {
    const auto* failed = detail::collapseFailures(results.asPtr());
    return failed ? failed->clone() : utils::ts::ExceptionOr<void>();
  });
}

}  // namespace qorvex::kj_asio
