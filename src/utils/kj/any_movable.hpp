#pragma once
// Type-erased owner of any movable object. Attached to a kj promise, it keeps
// the object alive until the promise is destroyed.
#include <memory>
#include <type_traits>
#include <utility>

namespace qorvex::kj_asio {

class AnyMovable {
public:
  AnyMovable() = default;
  template <typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, AnyMovable>>>
  explicit AnyMovable(T&& object) : object_(std::make_shared<std::decay_t<T>>(std::forward<T>(object))) {}

  bool empty() const noexcept { return !object_; }

private:
  std::shared_ptr<void> object_;
};

}  // namespace qorvex::kj_asio
