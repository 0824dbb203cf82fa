#pragma once
// SharedMaker<T>: base of classes whose objects are always made under shared
// ownership (a second base with its own virtual destructor).
#include <memory>
#include <utility>

namespace qorvex {

template <class T>
class SharedMaker {
public:
  virtual ~SharedMaker() = default;

  template <class... Args>
  static std::shared_ptr<T> makeShared(Args&&... args) {
    return std::make_shared<T>(std::forward<Args>(args)...);
  }
};

}  // namespace qorvex
