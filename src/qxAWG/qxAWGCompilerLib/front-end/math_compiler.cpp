#include "qxAWG/qxAWGCompilerLib/front-end/math_compiler.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/front_end_exception.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace qorvex::awg {

// The statics in this file are built once and never destroyed: a thread left
// running at exit may still read them.

namespace {
using Unary = double (*)(double);
using List = double (*)(const std::vector<double>&);

const std::map<std::string, Unary>& unaryTable() {
  static const auto& table = *new std::map<std::string, Unary>{
      {"sqrt", [](double x) { return std::sqrt(x); }},   {"exp", [](double x) { return std::exp(x); }},
      {"log", [](double x) { return std::log(x); }},     {"log2", [](double x) { return std::log2(x); }},
      {"log10", [](double x) { return std::log10(x); }}, {"sin", [](double x) { return std::sin(x); }},
      {"cos", [](double x) { return std::cos(x); }},     {"tan", [](double x) { return std::tan(x); }},
      {"asin", [](double x) { return std::asin(x); }},   {"acos", [](double x) { return std::acos(x); }},
      {"atan", [](double x) { return std::atan(x); }},   {"sinh", [](double x) { return std::sinh(x); }},
      {"cosh", [](double x) { return std::cosh(x); }},   {"tanh", [](double x) { return std::tanh(x); }},
      {"abs", [](double x) { return std::fabs(x); }},    {"ceil", [](double x) { return std::ceil(x); }},
      {"floor", [](double x) { return std::floor(x); }}, {"round", [](double x) { return std::round(x); }},
  };
  return table;
}

const std::map<std::string, List>& listTable() {
  static const auto& table = *new std::map<std::string, List>{
      {"max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }},
      {"min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }},
      {"sum", [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }},
      {"mean", [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / double(v.size()); }},
  };
  return table;
}

std::vector<std::string> keys(const auto& table) {
  std::vector<std::string> names;
  for (const auto& [name, f] : table) names.push_back(name);
  return names;
}
}  // namespace

const std::vector<std::string>& MathCompiler::unaryFunctionNames() {
  static const auto& names = *new auto(keys(unaryTable()));
  return names;
}

const std::vector<std::string>& MathCompiler::listFunctionNames() {
  static const auto& names = *new auto(keys(listTable()));
  return names;
}

bool MathCompiler::hasFunction(const std::string& name, std::size_t count, bool anyCount) const {
  if (unaryTable().count(name)) return anyCount || count == 1;
  if (listTable().count(name)) return anyCount || count != 0;
  return false;
}

double MathCompiler::evaluate(const std::string& name, const std::vector<double>& values) const {
  double result;
  if (const auto unary = unaryTable().find(name); unary != unaryTable().end()) {
    if (values.size() != 1) throw MathCompilerException(formatMessageS(132, name));
    result = unary->second(values.front());
  } else if (const auto list = listTable().find(name); list != listTable().end()) {
    if (values.empty()) throw MathCompilerException(formatMessageS(131, name));
    result = list->second(values);
  } else {
    throw MathCompilerException(formatMessageS(210, name));
  }
  // NaN or infinity would only fail later, in an integer conversion far from the call.
  if (!std::isfinite(result)) throw MathCompilerException(formatMessageS(131, name));
  return result;
}

}  // namespace qorvex::awg
