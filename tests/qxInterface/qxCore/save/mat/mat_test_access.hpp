#pragma once
// Reading MAT element trees in tests: fields by dotted path ("a.b(2).c"
// picks struct element 2, counted from 1, and "{3}" cell 3), classes,
// dimensions and values.
#include "qxInterface/qxCore/save/mat/mat_elements.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qorvex::test {

inline const MATMatrix& matrix(const std::shared_ptr<MATBase>& e) {
  const auto* m = dynamic_cast<const MATMatrix*>(e.get());
  if (m == nullptr) throw std::runtime_error("not an array element");
  return *m;
}

inline std::string dims(const std::shared_ptr<MATBase>& e) {
  const auto& d = matrix(e).dimension();
  return std::to_string(d.rows) + "x" + std::to_string(d.columns);
}

inline std::uint32_t classOf(const std::shared_ptr<MATBase>& e) { return matrix(e).flags().classCode(); }

inline std::string fieldNames(const std::shared_ptr<MATBase>& e) {
  const auto* s = dynamic_cast<const MATStruct*>(e.get());
  if (s == nullptr) throw std::runtime_error("not a struct");
  std::string out;
  for (const auto& n : s->fieldNames()) out += (out.empty() ? "" : ",") + n;
  return out;
}

// "a.b(2).c{3}": field b of a, element 2 of b (from 1), its field c, cell 3.
inline std::shared_ptr<MATBase> at(std::shared_ptr<MATBase> e, const std::string& path) {
  std::size_t i = 0;
  std::uint64_t element = 0;  // of the struct `e`, for the next field
  while (i < path.size()) {
    if (path[i] == '.') ++i;
    if (path[i] == '{') {
      const auto close = path.find('}', i);
      e = dynamic_cast<const MATCell&>(*e).cell(std::stoull(path.substr(i + 1, close - i - 1)) - 1);
      i = close + 1;
      element = 0;
      continue;
    }
    if (path[i] == '(') {
      const auto close = path.find(')', i);
      element = std::stoull(path.substr(i + 1, close - i - 1)) - 1;
      i = close + 1;
      continue;
    }
    auto end = path.find_first_of(".({", i);
    if (end == std::string::npos) end = path.size();
    const auto name = path.substr(i, end - i);
    i = end;
    const auto& s = dynamic_cast<const MATStruct&>(*e);
    const auto& names = s.fieldNames();
    std::size_t f = 0;
    while (f < names.size() && names[f] != name) ++f;
    if (f == names.size()) throw std::runtime_error("no field " + name);
    e = s.field(element, f);
    element = 0;
  }
  return e;
}

// Field `name` of struct element `element` (0-based) of `e`.
inline std::shared_ptr<MATBase> field(const std::shared_ptr<MATBase>& e, std::uint64_t element, const std::string& name) {
  const auto& s = dynamic_cast<const MATStruct&>(*e);
  for (std::size_t f = 0; f < s.fieldNames().size(); ++f) {
    if (s.fieldNames()[f] == name) return s.field(element, f);
  }
  throw std::runtime_error("no field " + name);
}

template <typename T>
std::vector<T> valuesOf(const std::shared_ptr<MATBase>& e) {
  const auto* a = dynamic_cast<const MATArray<T>*>(e.get());
  if (a == nullptr) throw std::runtime_error("not an array of this type");
  return {a->real.begin(), a->real.end()};
}

template <typename T>
std::vector<T> imagOf(const std::shared_ptr<MATBase>& e) {
  const auto& imag = dynamic_cast<const MATArray<T>&>(*e).imag;
  return {imag.begin(), imag.end()};
}

inline std::string textOf(const std::shared_ptr<MATBase>& e) {
  const auto& s = dynamic_cast<const MATString&>(*e);
  return std::string(s.codes.begin(), s.codes.end());
}

inline bool isEmptyMatrix(const std::shared_ptr<MATBase>& e) {
  return classOf(e) == mxUINT8_CLASS && dims(e) == "0x0";
}

}  // namespace qorvex::test
