#pragma once
// A value that tells its handlers when it changes: handlers run on the
// setting thread, in ascending groups, and only for a value different from
// the one held (or for any value after forget()).
#include <functional>
#include <optional>
#include <utility>

#include <boost/signals2/signal.hpp>

namespace qorvex {

// Disconnects its handler when destroyed.
using ScopedSubscription = boost::signals2::scoped_connection;

template <class T, class Equal = std::equal_to<T>>
class Observable {
public:
  void set(const T& value) {
    if (value_ && Equal{}(*value_, value)) return;
    value_ = value;
    // Handlers get their own copy: one of them may set the value again.
    const T copy = value;
    signal_(copy);
  }
  // Forgets the value so that setting the same one again is signalled.
  void forget() noexcept { value_.reset(); }
  bool hasValue() const noexcept { return value_.has_value(); }
  // The last value set; the sweep parts read a field only after it was set.
  const T& get() const { return value_.value(); }

  ScopedSubscription connect(std::function<void(const T&)> handler, int group = 0) {
    return ScopedSubscription(signal_.connect(group, std::move(handler), boost::signals2::at_back));
  }

private:
  std::optional<T> value_;
  boost::signals2::signal<void(const T&), boost::signals2::optional_last_value<void>, int> signal_;
};

// Floating equality in which NaN equals nothing, so NaN is signalled on every set.
struct FloatingEqual {
  bool operator()(double a, double b) const noexcept { return a == b; }
};

}  // namespace qorvex
