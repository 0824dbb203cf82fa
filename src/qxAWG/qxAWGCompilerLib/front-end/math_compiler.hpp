#pragma once
// Compile-time maths on const arguments: unary functions and list functions.
// None of the names is a waveform or built-in function name, which it would hide.
#include <cstdint>
#include <string>
#include <vector>

namespace qorvex::awg {

class MathCompiler {
public:
  // A unary function with (anyCount or count 1), or a list function with (anyCount or count above 0).
  bool hasFunction(const std::string& name, std::size_t count, bool anyCount) const;
  // Message 132 for a unary function without exactly one value, 210 for an
  // unknown name, 131 for a domain error or any non-finite result.
  double evaluate(const std::string& name, const std::vector<double>& values) const;

  static const std::vector<std::string>& unaryFunctionNames();
  static const std::vector<std::string>& listFunctionNames();
};

}  // namespace qorvex::awg
