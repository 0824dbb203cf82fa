#pragma once
// The one question a compile asks its owner: stop now? Held weakly and
// polled; an implementation may instead throw to abort the compile.
#include <memory>

namespace qorvex::awg {

class CancelCallback {
public:
  virtual ~CancelCallback() = default;
  virtual bool isCancelled() = 0;
};

using CancelCallbackRef = std::weak_ptr<CancelCallback>;

// True when the callback is still alive and asks to stop.
inline bool cancelRequested(const CancelCallbackRef& callback) {
  const auto strong = callback.lock();
  return strong && strong->isCancelled();
}

}  // namespace qorvex::awg
