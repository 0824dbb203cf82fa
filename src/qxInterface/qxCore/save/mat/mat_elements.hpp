#pragma once
// MAT level-5 data elements, built in memory as a tree and written in one
// pass once every byte count is known. Little-endian, as the file header
// announces ("IM"). Numeric arrays hold their values by value; cells and
// structs hold their elements by shared pointer, and unset positions share
// one empty matrix.
#include "qxInterface/qxCore/save/mat/mat_types.hpp"
#include "qxInterface/qxCore/save/mat/mat_values.hpp"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace qorvex {

// The largest content one element can announce (32-bit byte count).
inline constexpr std::uint64_t kMatMaxElementBytes = 0xFFFFFFFFULL;

struct MATTag {
  std::uint32_t dataType = 0;
  std::uint32_t numberOfBytes = 0;  // without trailing padding
  bool small = false;               // data packed into the tag's second word
  std::uint32_t smallData = 0;

  // Bytes per value of the tag's data type; QXException for non-numeric types.
  std::uint32_t valueSize() const;
  void write(std::ostream& out) const;
};

class MATBase {
public:
  virtual ~MATBase() = default;

  // Bytes of the element's own content after its children (part tags, data
  // and their padding), without its own tag.
  virtual std::uint64_t dataSize() const = 0;
  virtual void serialize(std::ostream& out) const = 0;
  // Writes the element as the content of a file.
  virtual void serializeTopLevel(std::ostream& out) const { serialize(out); }
  virtual void updateName(const std::string& /*name*/) {}

  // Bytes the element occupies in the file, valid after computeByteCounts.
  std::uint64_t totalSize() const;
  // Sets numberOfBytes throughout the subtree and returns the content size.
  // A content above kMatMaxElementBytes is returned but not stored: the
  // caller refuses it before writing.
  std::uint64_t computeByteCounts();
  // Empties the names of arrays nested below the file's top-level variables.
  void clearNestedNames(int depth);

  MATTag tag;
  std::vector<std::shared_ptr<MATBase>> children;

protected:
  void writeChildren(std::ostream& out) const;
};

// Array flags subelement: class code, complex, global and logical bits.
class MATFlags final : public MATBase {
public:
  explicit MATFlags(std::uint32_t classCode, bool complex = false);
  static MATFlags fromWord(std::uint32_t word);

  std::uint64_t dataSize() const override { return 8; }
  void serialize(std::ostream& out) const override;

  std::uint32_t classCode() const noexcept { return word & 0xFF; }
  bool complex() const noexcept { return (word & kMatFlagComplex) != 0; }
  bool global() const noexcept { return (word & kMatFlagGlobal) != 0; }
  bool logical() const noexcept { return (word & kMatFlagLogical) != 0; }

  std::uint32_t word = 0;
  std::uint32_t reserved = 0;
};

class MATDimension final : public MATBase {
public:
  MATDimension(std::int32_t rows = 0, std::int32_t columns = 0);
  std::uint64_t dataSize() const override { return 8; }
  void serialize(std::ostream& out) const override;

  std::int32_t rows;
  std::int32_t columns;
};

class MATName final : public MATBase {
public:
  explicit MATName(const std::string& text = "");
  std::uint64_t dataSize() const override { return text.size(); }
  void serialize(std::ostream& out) const override;
  // Stores the text with every "." as "_".
  void updateName(const std::string& name) override;

  std::string text;
};

// Always in the small form, data type miINT32 (the type readers require).
class MATFieldNameLength final : public MATBase {
public:
  explicit MATFieldNameLength(std::uint32_t width);
  std::uint64_t dataSize() const override { return 0; }
  void serialize(std::ostream& out) const override;
  std::uint32_t width() const noexcept { return tag.smallData; }
};

class MATFieldNames final : public MATBase {
public:
  MATFieldNames(std::uint64_t width, std::vector<std::string> names);
  std::uint64_t dataSize() const override { return names.size() * width; }
  void serialize(std::ostream& out) const override;

  std::vector<std::string> names;
  std::uint64_t width;
};

// One value part of an array: its tag and, for the normal form, byte count
// and padding. `compacted` parts are written as that many zero bytes.
struct MATPart {
  MATTag tag;
  bool compacted = false;
  std::uint64_t bytes() const noexcept { return tag.small ? 0 : tag.numberOfBytes; }
  std::uint64_t padding() const noexcept { return (8 - bytes() % 8) % 8; }
  std::uint64_t size() const noexcept { return 8 + bytes() + padding(); }
};

// Every miMATRIX element: children 0 to 2 are flags, dimensions and name.
class MATMatrix : public MATBase {
public:
  void updateName(const std::string& name) override;

  const MATFlags& flags() const;
  const MATDimension& dimension() const;
  const std::string& name() const;

protected:
  void appendHeader(const MATFlags& flags, std::int32_t rows, std::int32_t columns, const std::string& name);
  void writeHeader(std::ostream& out) const;
};

// A numeric array of values of T, real or complex, two dimensions.
template <typename T>
class MATArray final : public MATMatrix {
public:
  // The empty matrix: 0 by 0, no name, a real part of miUINT8 with 0 bytes.
  MATArray();
  // A 1 by 1 scalar with the value inside the part tag (small form).
  MATArray(const std::string& name, T value);
  // rows by columns of the class; the value vectors are taken over. Complex
  // when `imag` is not empty.
  MATArray(const std::string& name, std::int32_t rows, std::int32_t columns, std::uint32_t classCode,
           MatValues<T> real, MatValues<T> imag = {});
  // An array to be filled by the reader: children and parts come later.
  explicit MATArray(const MATFlags& flags);

  std::uint64_t dataSize() const override;
  void serialize(std::ostream& out) const override;

  // With the values in place: appends flags, dimensions and name and sets
  // both parts (miDOUBLE parts of zeros only are compacted to miUINT8).
  void assignMatrixData(const std::string& name, std::int32_t rows, std::int32_t columns, std::uint32_t classCode);
  // For the reader: the header children and the values as read.
  void setRead(std::int32_t rows, std::int32_t columns, const std::string& name, MatValues<T> realValues,
               MatValues<T> imagValues);

  bool isComplex() const noexcept { return complex_; }

  MatValues<T> real;
  MatValues<T> imag;

private:
  void writePart(std::ostream& out, const MATPart& part, const MatValues<T>& values) const;

  bool complex_ = false;
  MATPart realPart_;
  MATPart imagPart_;
};

// A 1 by 1 logical (mxUINT8_CLASS with the logical bit), value in the tag.
class MATLogicArray final : public MATMatrix {
public:
  MATLogicArray(const std::string& name, bool value);
  std::uint64_t dataSize() const override { return 8; }
  void serialize(std::ostream& out) const override;
  bool value() const noexcept { return part_.tag.smallData != 0; }

private:
  MATPart part_;
};

// A character array: one 16-bit code per byte of the text (bytes above 0x7F
// zero-extended), or the codes a reader found.
class MATString final : public MATMatrix {
public:
  MATString(const std::string& name, const std::string& text);
  // For the reader.
  MATString(const MATFlags& flags, std::int32_t rows, std::int32_t columns, const std::string& name,
            std::vector<std::uint16_t> codes);

  std::uint64_t dataSize() const override { return part_.size(); }
  void serialize(std::ostream& out) const override;

  std::vector<std::uint16_t> codes;

private:
  MATPart part_;
};

class MATCell final : public MATMatrix {
public:
  static constexpr std::size_t kFirstCell = 3;
  // rows by columns cells holding the shared empty matrix.
  MATCell(const std::string& name, std::uint64_t rows, std::uint64_t columns);
  // For the reader: header only; cells are appended as read.
  MATCell(const MATFlags& flags, std::int32_t rows, std::int32_t columns, const std::string& name);

  std::uint64_t dataSize() const override { return 0; }
  void serialize(std::ostream& out) const override;
  // Cell k (column-major); std::out_of_range beyond the last.
  void setCell(std::uint64_t k, std::shared_ptr<MATBase> element);
  const std::shared_ptr<MATBase>& cell(std::uint64_t k) const;
  std::uint64_t cellCount() const noexcept { return children.size() - kFirstCell; }
};

class MATStruct final : public MATMatrix {
public:
  static constexpr std::size_t kFirstValue = 5;
  // rows by columns elements, every value the shared empty matrix; the
  // field-name width is the longest name plus 1.
  MATStruct(const std::string& name, std::uint64_t rows, std::uint64_t columns, std::vector<std::string> fieldNames);
  // For the reader: header and field names only; values are appended as read.
  MATStruct(const MATFlags& flags, std::int32_t rows, std::int32_t columns, const std::string& name,
            std::uint32_t width, std::vector<std::string> fieldNames);

  std::uint64_t dataSize() const override { return 0; }
  void serialize(std::ostream& out) const override;
  // A 1 by 1 struct writes only its values, each a variable under its name.
  void serializeTopLevel(std::ostream& out) const override;

  // Element (index1, index2), field `field`; renames the element to the
  // field's name. std::out_of_range beyond the values.
  void setField(std::uint64_t index1, std::uint64_t index2, std::uint64_t field, std::shared_ptr<MATBase> element);
  const std::shared_ptr<MATBase>& field(std::uint64_t element, std::uint64_t field) const;
  const std::vector<std::string>& fieldNames() const noexcept { return fieldNames_; }
  std::uint64_t elementCount() const noexcept;

private:
  std::uint64_t columns_;
  std::vector<std::string> fieldNames_;
};

// A dimension as written: QXException ("too large for a MAT level-5 file")
// beyond the 31 bits a dimension holds.
std::int32_t matDimension(std::uint64_t n);

// A new empty matrix (0 by 0 mxUINT8_CLASS, no name).
std::shared_ptr<MATBase> makeEmptyMatrix();
// The class code of an array element, 0 for elements that are no array.
std::uint32_t matClassOf(const MATBase& element);

extern template class MATArray<std::int8_t>;
extern template class MATArray<std::uint8_t>;
extern template class MATArray<std::int16_t>;
extern template class MATArray<std::uint16_t>;
extern template class MATArray<std::int32_t>;
extern template class MATArray<std::uint32_t>;
extern template class MATArray<float>;
extern template class MATArray<double>;
extern template class MATArray<std::int64_t>;
extern template class MATArray<std::uint64_t>;

}  // namespace qorvex
