#pragma once
// Base of polymorphic types that are copied through their interface.
#include <memory>

namespace qorvex::utils {

template <typename Base>
class Clonable {
public:
  virtual ~Clonable() = default;
  virtual std::unique_ptr<Base> clone() const = 0;
};

}  // namespace qorvex::utils
