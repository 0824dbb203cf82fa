// mat_read_probe FILE [--describe]
// Reads a MAT file with the library's reader and prints one line per
// variable: name, class, rows x columns. With --describe it prints every
// array below the variables as Octave's load shows it (see
// tests/python/test_save_mat_octave.py): path, class, dimensions, then the
// field names of a struct or the values of an array in row-major order.
// A file the reader refuses prints the error and exits with status 1.
#include "qxInterface/qxCore/save/mat/mat_reader.hpp"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

using namespace qorvex;

std::string className(const MATBase& element) {
  const auto* m = dynamic_cast<const MATMatrix*>(&element);
  if (m == nullptr) return "none";
  if (m->flags().logical()) return "logical";
  switch (m->flags().classCode()) {
    case mxCELL_CLASS: return "cell";
    case mxSTRUCT_CLASS: return "struct";
    case mxCHAR_CLASS: return "char";
    case mxDOUBLE_CLASS: return "double";
    case mxSINGLE_CLASS: return "single";
    case mxINT8_CLASS: return "int8";
    case mxUINT8_CLASS: return "uint8";
    case mxINT16_CLASS: return "int16";
    case mxUINT16_CLASS: return "uint16";
    case mxINT32_CLASS: return "int32";
    case mxUINT32_CLASS: return "uint32";
    case mxINT64_CLASS: return "int64";
    case mxUINT64_CLASS: return "uint64";
    default: return "unknown";
  }
}

std::string number(double v) {
  if (std::isnan(v)) return "NaN,";
  if (std::isinf(v)) return v > 0 ? "Inf," : "-Inf,";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g,", v);
  return text;
}

template <typename Values>
std::string rowMajor(const Values& values, std::int64_t rows, std::int64_t columns) {
  std::string out;
  for (std::int64_t r = 0; r < rows; ++r) {
    for (std::int64_t c = 0; c < columns; ++c) out += number(static_cast<double>(values[c * rows + r]));
  }
  return out;
}

template <typename T>
bool describeNumeric(const MATBase& element, std::int64_t rows, std::int64_t columns, std::string& line) {
  const auto* a = dynamic_cast<const MATArray<T>*>(&element);
  if (a == nullptr) return false;
  line += "\t" + rowMajor(a->real, rows, columns);
  if (a->isComplex()) line += "\t" + rowMajor(a->imag, rows, columns);
  return true;
}

void describe(const std::string& path, const MATBase& element) {
  const auto& m = dynamic_cast<const MATMatrix&>(element);
  const std::int64_t rows = m.dimension().rows;
  const std::int64_t columns = m.dimension().columns;
  std::string line = path + "\t" + className(element) + "\t" + std::to_string(rows) + "x" + std::to_string(columns);
  if (const auto* s = dynamic_cast<const MATStruct*>(&element)) {
    std::string names;
    for (const auto& n : s->fieldNames()) names += (names.empty() ? "" : ",") + n;
    std::cout << line << "\t" << names << "\n";
    for (std::uint64_t j = 0; j < s->elementCount(); ++j) {
      for (std::size_t f = 0; f < s->fieldNames().size(); ++f) {
        describe(path + "(" + std::to_string(j + 1) + ")." + s->fieldNames()[f], *s->field(j, f));
      }
    }
    return;
  }
  if (const auto* c = dynamic_cast<const MATCell*>(&element)) {
    std::cout << line << "\n";
    for (std::uint64_t k = 0; k < c->cellCount(); ++k) describe(path + "{" + std::to_string(k + 1) + "}", *c->cell(k));
    return;
  }
  if (const auto* t = dynamic_cast<const MATString*>(&element)) {
    line += "\t" + rowMajor(t->codes, rows, columns);
  } else if (!(describeNumeric<double>(element, rows, columns, line) ||
               describeNumeric<float>(element, rows, columns, line) ||
               describeNumeric<std::int8_t>(element, rows, columns, line) ||
               describeNumeric<std::uint8_t>(element, rows, columns, line) ||
               describeNumeric<std::int16_t>(element, rows, columns, line) ||
               describeNumeric<std::uint16_t>(element, rows, columns, line) ||
               describeNumeric<std::int32_t>(element, rows, columns, line) ||
               describeNumeric<std::uint32_t>(element, rows, columns, line) ||
               describeNumeric<std::int64_t>(element, rows, columns, line) ||
               describeNumeric<std::uint64_t>(element, rows, columns, line))) {
    line += "\t?";
  }
  std::cout << line << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: mat_read_probe FILE [--describe]\n";
    return 2;
  }
  const bool full = argc > 2 && std::string(argv[2]) == "--describe";
  try {
    const auto variables = qorvex::readMatFile(argv[1]);
    for (const auto& [name, element] : variables) {
      if (full) {
        describe(name, *element);
        continue;
      }
      const auto& m = dynamic_cast<const qorvex::MATMatrix&>(*element);
      std::cout << name << " " << className(*element) << " " << m.dimension().rows << "x" << m.dimension().columns
                << "\n";
    }
  } catch (const std::exception& e) {
    std::cout << "error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
