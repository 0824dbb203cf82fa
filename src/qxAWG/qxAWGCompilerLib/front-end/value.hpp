#pragma once
// Compile-time values and the evaluated operands the symbol tables hold.
#include "qxAWG/qxAWGCompilerLib/front-end/expression.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/shared_text.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace qorvex::awg {

enum ValueTag : std::int32_t { tagNONE = 0, tagINT, tagUINT, tagBOOL, tagDOUBLE, tagSTRING };

class Value {
public:
  Value() = default;
  Value(std::int32_t v) : tag_(tagINT), storage_(v) {}
  Value(std::uint32_t v) : tag_(tagUINT), storage_(v) {}
  Value(bool v) : tag_(tagBOOL), storage_(v) {}
  Value(double v) : tag_(tagDOUBLE), storage_(v) {}
  Value(std::string v) : tag_(tagSTRING), storage_(SharedText(std::move(v))) {}
  Value(const char* v) : Value(std::string(v)) {}
  Value(SharedText v) : tag_(tagSTRING), storage_(std::move(v)) {}

  ValueTag tag() const { return tag_; }
  // Overflow throws boost::numeric::negative_overflow / positive_overflow;
  // texts parse 32 bits themselves and throw std::invalid_argument or
  // std::out_of_range with the texts of std::stol, std::stoul and std::stod.
  std::int32_t toInt() const;
  std::uint32_t toUint() const;
  double toDouble() const;
  bool toBool() const;
  std::string toString() const;
  // A string value's text as it is shared (empty for other tags).
  SharedText sharedText() const;
  // toString().empty(), without copying a string value's text.
  bool textIsEmpty() const;
  bool operator==(const Value& other) const;

private:
  ValueTag tag_ = tagNONE;
  std::variant<std::int32_t, std::uint32_t, bool, double, SharedText> storage_{std::int32_t{0}};
};

struct EvalResultValue {
  VarType varType = vtNONE;
  ArgKind argKind = akNONE;
  Value value;
  std::int32_t reg = -1;
};

}  // namespace qorvex::awg
