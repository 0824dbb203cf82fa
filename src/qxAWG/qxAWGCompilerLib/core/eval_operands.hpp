#pragma once
// Operand classes the evaluators share: an operand is single when it holds
// exactly one value, and is classed by that value's VarType.
#include "qxAWG/qxAWGCompilerLib/core/compiler_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/core/eval_results.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

namespace qorvex::awg::operand {

using Ptr = std::shared_ptr<EvalResults>;

inline bool single(const Ptr& r) { return r && r->values.size() == 1; }
inline VarType type(const Ptr& r) { return single(r) ? r->values.front().varType : vtNONE; }
inline ArgKind kind(const Ptr& r) { return single(r) ? r->values.front().argKind : akNONE; }
inline bool isVar(const Ptr& r) { return type(r) == vtVAR; }
inline bool isConstant(const Ptr& r) { return type(r) == vtCONST || type(r) == vtCVAR; }
inline bool is(const Ptr& r, VarType t) { return type(r) == t; }
inline std::int32_t reg(const Ptr& r) { return r->values.front().reg; }
inline const Value& value(const Ptr& r) { return r->values.front().value; }
inline const EvalResultValue& first(const Ptr& r) { return r->values.front(); }
inline Ptr orEmpty(const Ptr& r) { return r ? r : makeEvalResults(); }

// The 32-bit integer a constant stands for in an immediate; none for NaN,
// infinities and doubles the int conversion refuses, so callers report them
// instead of truncating an undefined value.
inline std::optional<std::int64_t> checkedInt(const Value& v) {
  if (v.tag() == tagDOUBLE) {
    const double x = v.toDouble();
    if (!std::isfinite(x) || x <= -2147483649.0 || x >= 4294967296.0) return std::nullopt;
  }
  return v.toInt();
}

// The 32-bit immediate of a constant's difference or negation (-c, 1 - c of
// a checkedInt): register arithmetic wraps at 32 bits, so the value's 32-bit
// pattern is the immediate, and -(-2^31) is -2^31 as it is for 2^31.
// Values no 32-bit operation yields (beyond 2^32 either way) have none.
inline std::optional<std::int32_t> fitImmediate(std::optional<std::int64_t> x) {
  constexpr std::int64_t span = std::int64_t{1} << 32;
  if (!x || *x <= -span || *x >= span) return std::nullopt;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*x)));
}

inline bool isNumber(const Value& v) {
  return v.tag() == tagINT || v.tag() == tagUINT || v.tag() == tagBOOL || v.tag() == tagDOUBLE;
}

// Equality of folded operands: numbers by value (doubles within the value
// equality's tolerance), texts as texts, so an int 1 equals a double 1.0.
inline bool equalValues(const Value& a, const Value& b) {
  if (isNumber(a) && isNumber(b)) {
    if (a.tag() != tagDOUBLE && b.tag() != tagDOUBLE) {
      const auto wide = [](const Value& v) -> std::int64_t {
        return v.tag() == tagUINT ? static_cast<std::int64_t>(v.toUint()) : static_cast<std::int64_t>(v.toInt());
      };
      return wide(a) == wide(b);
    }
    return std::fabs(a.toDouble() - b.toDouble()) < 2.220446049250313e-16;
  }
  if (a.tag() == tagSTRING && b.tag() == tagSTRING) return a.toString() == b.toString();
  return a == b;
}

}  // namespace qorvex::awg::operand
