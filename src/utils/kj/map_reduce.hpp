#pragma once
// Fans one operation out over a range and reduces the joined results.
#include "utils/kj/hopefully.hpp"
#include "utils/kj/join_promises.hpp"

#include <iterator>
#include <utility>

namespace qorvex::kj_asio {

// Calls `map` once per element, in order; joins the Hopefully results with
// joinPromises and applies `reduce` to the joined array through ifOk.
template <typename Range, typename Map, typename Reduce>
auto mapReduce(Range&& range, Map&& map, Reduce&& reduce) {
  using Mapped = decltype(map(*std::begin(range)));
  auto mapped = kj::heapArrayBuilder<Mapped>(static_cast<std::size_t>(std::distance(std::begin(range), std::end(range))));
  for (auto&& element : range) mapped.add(map(element));
  return joinPromises(mapped.finish()).then(ifOk(std::forward<Reduce>(reduce)));
}

}  // namespace qorvex::kj_asio
