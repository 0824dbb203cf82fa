#include "qxInterface/qxCore/save/mat/mat_elements.hpp"

#include "utils/exception/qx_exception.hpp"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <stdexcept>

namespace qorvex {

namespace {

const char kZeros[8] = {};

void writeWord(std::ostream& out, std::uint32_t word) { out.write(reinterpret_cast<const char*>(&word), 4); }

void writePadding(std::ostream& out, std::uint64_t bytes) { out.write(kZeros, static_cast<std::streamsize>(bytes)); }

void writeZeros(std::ostream& out, std::uint64_t count) {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& zeros = *new std::vector<char>(65536, 0);
  while (count > 0) {
    const auto n = std::min<std::uint64_t>(count, zeros.size());
    out.write(zeros.data(), static_cast<std::streamsize>(n));
    count -= n;
  }
}

std::uint64_t roundUp8(std::uint64_t n) { return (n + 7) & ~std::uint64_t{7}; }

MATTag normalTag(std::uint32_t dataType, std::uint64_t bytes) {
  MATTag t;
  t.dataType = dataType;
  t.numberOfBytes = static_cast<std::uint32_t>(std::min(bytes, kMatMaxElementBytes));
  return t;
}

MATTag smallTag(std::uint32_t dataType, std::uint32_t bytes, std::uint32_t data) {
  MATTag t;
  t.dataType = dataType;
  t.numberOfBytes = bytes;
  t.small = true;
  t.smallData = data;
  return t;
}

const std::shared_ptr<MATBase>& sharedEmptyMatrix() {
  // One per thread: trees are built and written by one thread, and the
  // writer renames every element, the shared one included.
  thread_local const std::shared_ptr<MATBase> empty = makeEmptyMatrix();
  return empty;
}

}  // namespace

std::uint32_t MATTag::valueSize() const {
  const auto size = matDataTypeSize(dataType);
  if (size == 0) QX_THROW(QXException("Not supported data type for numeric element."));
  return size;
}

void MATTag::write(std::ostream& out) const {
  if (small) {
    writeWord(out, (dataType & 0xFFFF) | (numberOfBytes << 16));
    writeWord(out, smallData);
  } else {
    writeWord(out, dataType);
    writeWord(out, numberOfBytes);
  }
}

std::uint64_t MATBase::totalSize() const {
  std::uint64_t sum = dataSize();
  for (const auto& child : children) sum += child->totalSize();
  return 8 + roundUp8(sum);
}

std::uint64_t MATBase::computeByteCounts() {
  std::uint64_t sum = 0;
  for (const auto& child : children) sum += 8 + roundUp8(child->computeByteCounts());
  sum += dataSize();
  if (!tag.small && sum <= kMatMaxElementBytes) tag.numberOfBytes = static_cast<std::uint32_t>(sum);
  return sum;
}

void MATBase::clearNestedNames(int depth) {
  for (const auto& child : children) child->clearNestedNames(depth + 1);
  if (depth > 2) updateName("");
}

void MATBase::writeChildren(std::ostream& out) const {
  for (const auto& child : children) child->serialize(out);
}

MATFlags::MATFlags(std::uint32_t classCode, bool complex) : word(classCode | (complex ? kMatFlagComplex : 0)) {
  tag = normalTag(miUINT32, 8);
}

MATFlags MATFlags::fromWord(std::uint32_t word) {
  MATFlags flags(0);
  flags.word = word;
  return flags;
}

void MATFlags::serialize(std::ostream& out) const {
  tag.write(out);
  writeWord(out, word);
  writeWord(out, reserved);
}

MATDimension::MATDimension(std::int32_t rows, std::int32_t columns) : rows(rows), columns(columns) {
  tag = normalTag(miINT32, 8);
}

void MATDimension::serialize(std::ostream& out) const {
  tag.write(out);
  writeWord(out, static_cast<std::uint32_t>(rows));
  writeWord(out, static_cast<std::uint32_t>(columns));
}

MATName::MATName(const std::string& name) {
  tag = normalTag(miINT8, 0);
  updateName(name);
}

void MATName::updateName(const std::string& name) {
  text = name;
  std::replace(text.begin(), text.end(), '.', '_');
  tag.numberOfBytes = static_cast<std::uint32_t>(text.size());
}

void MATName::serialize(std::ostream& out) const {
  tag.write(out);
  if (text.empty()) return;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  writePadding(out, (8 - text.size() % 8) % 8);
}

MATFieldNameLength::MATFieldNameLength(std::uint32_t width) { tag = smallTag(miINT32, 4, width); }

void MATFieldNameLength::serialize(std::ostream& out) const { tag.write(out); }

MATFieldNames::MATFieldNames(std::uint64_t width, std::vector<std::string> names)
    : names(std::move(names)), width(width) {
  tag = normalTag(miINT8, dataSize());
}

void MATFieldNames::serialize(std::ostream& out) const {
  tag.write(out);
  std::string slot;
  for (const auto& name : names) {
    slot.assign(width, '\0');
    std::memcpy(slot.data(), name.data(), std::min<std::size_t>(name.size(), width));
    out.write(slot.data(), static_cast<std::streamsize>(width));
  }
  writePadding(out, (8 - dataSize() % 8) % 8);
}

void MATMatrix::updateName(const std::string& name) {
  auto* target = dynamic_cast<MATName*>(children.at(2).get());
  if (target == nullptr) QX_THROW(QXAPIException("Element is not of type MATName."));
  target->updateName(name);
}

const MATFlags& MATMatrix::flags() const { return static_cast<const MATFlags&>(*children.at(0)); }
const MATDimension& MATMatrix::dimension() const { return static_cast<const MATDimension&>(*children.at(1)); }
const std::string& MATMatrix::name() const { return static_cast<const MATName&>(*children.at(2)).text; }

void MATMatrix::appendHeader(const MATFlags& flags, std::int32_t rows, std::int32_t columns, const std::string& name) {
  tag = normalTag(miMATRIX, 0);
  children.push_back(std::make_shared<MATFlags>(flags));
  children.push_back(std::make_shared<MATDimension>(rows, columns));
  children.push_back(std::make_shared<MATName>(name));
}

void MATMatrix::writeHeader(std::ostream& out) const {
  tag.write(out);
  writeChildren(out);
}

template <typename T>
MATArray<T>::MATArray() {
  appendHeader(MATFlags(mxUINT8_CLASS), 0, 0, "");
  realPart_.tag = normalTag(miUINT8, 0);
  imagPart_.tag = normalTag(miUINT8, 0);
}

template <typename T>
MATArray<T>::MATArray(const std::string& name, T value) {
  constexpr auto dataType = MatValueType<T>::dataType;
  if constexpr (sizeof(T) <= 4) {
    real.push_back(value);
    appendHeader(MATFlags(MatValueType<T>::classCode), 1, 1, name);
    std::uint32_t data = 0;
    std::memcpy(&data, &value, sizeof(T));
    realPart_.tag = smallTag(dataType, sizeof(T), data);
    imagPart_.tag = normalTag(miUINT8, 0);
  } else {
    real.push_back(value);
    assignMatrixData(name, 1, 1, MatValueType<T>::classCode);
  }
}

template <typename T>
MATArray<T>::MATArray(const std::string& name, std::int32_t rows, std::int32_t columns, std::uint32_t classCode,
                      MatValues<T> realValues, MatValues<T> imagValues)
    : real(std::move(realValues)), imag(std::move(imagValues)) {
  assignMatrixData(name, rows, columns, classCode);
}

template <typename T>
MATArray<T>::MATArray(const MATFlags& flags) : complex_(flags.complex()) {
  tag = normalTag(miMATRIX, 0);
  children.push_back(std::make_shared<MATFlags>(flags));
}

template <typename T>
void MATArray<T>::assignMatrixData(const std::string& name, std::int32_t rows, std::int32_t columns,
                                   std::uint32_t classCode) {
  complex_ = !imag.empty();
  appendHeader(MATFlags(classCode, complex_), rows, columns, name);
  const auto dataType = matClassDataType(classCode);
  if (dataType == 0 || classCode == mxCHAR_CLASS) {
    QX_THROW(QXException("Not supported data type for matrix."));
  }
  const auto size = matDataTypeSize(dataType);
  auto setPart = [&](MATPart& part, const MatValues<T>& values) {
    part.tag = normalTag(dataType, values.size() * size);
    part.compacted = false;
    if (dataType == miDOUBLE && std::all_of(values.begin(), values.end(), [](T v) { return v == T{}; })) {
      part.tag = normalTag(miUINT8, values.size());
      part.compacted = true;
    }
  };
  setPart(realPart_, real);
  setPart(imagPart_, imag);
}

template <typename T>
void MATArray<T>::setRead(std::int32_t rows, std::int32_t columns, const std::string& name, MatValues<T> realValues,
                          MatValues<T> imagValues) {
  children.push_back(std::make_shared<MATDimension>(rows, columns));
  children.push_back(std::make_shared<MATName>(name));
  real = std::move(realValues);
  imag = std::move(imagValues);
  const auto dataType = MatValueType<T>::dataType;
  realPart_.tag = normalTag(dataType, real.size() * sizeof(T));
  imagPart_.tag = normalTag(dataType, imag.size() * sizeof(T));
}

template <typename T>
std::uint64_t MATArray<T>::dataSize() const {
  return realPart_.size() + (complex_ ? imagPart_.size() : 0);
}

template <typename T>
void MATArray<T>::writePart(std::ostream& out, const MATPart& part, const MatValues<T>& values) const {
  part.tag.write(out);
  if (part.tag.small) return;
  if (part.compacted) {
    writeZeros(out, part.bytes());
  } else if (!values.empty()) {
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(part.bytes()));
  }
  writePadding(out, part.padding());
}

template <typename T>
void MATArray<T>::serialize(std::ostream& out) const {
  writeHeader(out);
  writePart(out, realPart_, real);
  if (complex_) writePart(out, imagPart_, imag);
}

template class MATArray<std::int8_t>;
template class MATArray<std::uint8_t>;
template class MATArray<std::int16_t>;
template class MATArray<std::uint16_t>;
template class MATArray<std::int32_t>;
template class MATArray<std::uint32_t>;
template class MATArray<float>;
template class MATArray<double>;
template class MATArray<std::int64_t>;
template class MATArray<std::uint64_t>;

MATLogicArray::MATLogicArray(const std::string& name, bool value) {
  appendHeader(MATFlags::fromWord(mxUINT8_CLASS | kMatFlagLogical), 1, 1, name);
  part_.tag = smallTag(miUINT8, 1, value ? 1 : 0);
}

void MATLogicArray::serialize(std::ostream& out) const {
  writeHeader(out);
  part_.tag.write(out);
}

MATString::MATString(const std::string& name, const std::string& text) {
  codes.reserve(text.size());
  for (const char c : text) codes.push_back(static_cast<unsigned char>(c));
  appendHeader(MATFlags(mxCHAR_CLASS), 1, matDimension(codes.size()), name);
  part_.tag = normalTag(miUINT16, codes.size() * 2);
}

MATString::MATString(const MATFlags& flags, std::int32_t rows, std::int32_t columns, const std::string& name,
                     std::vector<std::uint16_t> readCodes)
    : codes(std::move(readCodes)) {
  appendHeader(flags, rows, columns, name);
  part_.tag = normalTag(miUINT16, codes.size() * 2);
}

void MATString::serialize(std::ostream& out) const {
  writeHeader(out);
  part_.tag.write(out);
  if (!codes.empty()) out.write(reinterpret_cast<const char*>(codes.data()), static_cast<std::streamsize>(part_.bytes()));
  writePadding(out, part_.padding());
}

MATCell::MATCell(const std::string& name, std::uint64_t rows, std::uint64_t columns) {
  appendHeader(MATFlags(mxCELL_CLASS), matDimension(rows), matDimension(columns), name);
  children.resize(kFirstCell + rows * columns, sharedEmptyMatrix());
}

MATCell::MATCell(const MATFlags& flags, std::int32_t rows, std::int32_t columns, const std::string& name) {
  appendHeader(flags, rows, columns, name);
}

void MATCell::serialize(std::ostream& out) const { writeHeader(out); }

void MATCell::setCell(std::uint64_t k, std::shared_ptr<MATBase> element) {
  if (k >= cellCount()) throw std::out_of_range("MAT cell index out of range");
  children[kFirstCell + k] = std::move(element);
}

const std::shared_ptr<MATBase>& MATCell::cell(std::uint64_t k) const { return children.at(kFirstCell + k); }

namespace {

std::uint32_t fieldNameWidth(const std::vector<std::string>& names) {
  std::size_t longest = 0;
  for (const auto& n : names) longest = std::max(longest, n.size());
  return static_cast<std::uint32_t>(longest + 1);
}

}  // namespace

MATStruct::MATStruct(const std::string& name, std::uint64_t rows, std::uint64_t columns,
                     std::vector<std::string> fieldNames)
    : columns_(columns), fieldNames_(std::move(fieldNames)) {
  appendHeader(MATFlags(mxSTRUCT_CLASS), matDimension(rows), matDimension(columns), name);
  const auto width = fieldNameWidth(fieldNames_);
  children.push_back(std::make_shared<MATFieldNameLength>(width));
  children.push_back(std::make_shared<MATFieldNames>(width, fieldNames_));
  children.resize(kFirstValue + rows * columns * fieldNames_.size(), sharedEmptyMatrix());
}

MATStruct::MATStruct(const MATFlags& flags, std::int32_t rows, std::int32_t columns, const std::string& name,
                     std::uint32_t width, std::vector<std::string> fieldNames)
    : columns_(static_cast<std::uint64_t>(columns)), fieldNames_(std::move(fieldNames)) {
  appendHeader(flags, rows, columns, name);
  children.push_back(std::make_shared<MATFieldNameLength>(width));
  children.push_back(std::make_shared<MATFieldNames>(width, fieldNames_));
}

void MATStruct::serialize(std::ostream& out) const { writeHeader(out); }

void MATStruct::serializeTopLevel(std::ostream& out) const {
  const auto& dims = dimension();
  if (dims.rows >= 2 || dims.columns >= 2) {
    serialize(out);
    return;
  }
  for (std::size_t i = kFirstValue; i < children.size(); ++i) children[i]->serialize(out);
}

void MATStruct::setField(std::uint64_t index1, std::uint64_t index2, std::uint64_t field,
                         std::shared_ptr<MATBase> element) {
  const auto position = (index1 * columns_ + index2) * fieldNames_.size() + kFirstValue + field;
  if (field >= fieldNames_.size() || position >= children.size()) {
    throw std::out_of_range("MAT struct field position out of range");
  }
  children[position] = std::move(element);
  children[position]->updateName(fieldNames_[field]);
}

const std::shared_ptr<MATBase>& MATStruct::field(std::uint64_t element, std::uint64_t field) const {
  return children.at(kFirstValue + element * fieldNames_.size() + field);
}

std::uint64_t MATStruct::elementCount() const noexcept {
  return fieldNames_.empty() ? 0 : (children.size() - kFirstValue) / fieldNames_.size();
}

std::int32_t matDimension(std::uint64_t n) {
  if (n > 0x7FFFFFFF) {
    QX_THROW(QXException("A dimension of " + std::to_string(n) + " elements is too large for a MAT level-5 file."));
  }
  return static_cast<std::int32_t>(n);
}

std::shared_ptr<MATBase> makeEmptyMatrix() { return std::make_shared<MATArray<std::uint8_t>>(); }

std::uint32_t matClassOf(const MATBase& element) {
  const auto* matrix = dynamic_cast<const MATMatrix*>(&element);
  return matrix != nullptr ? matrix->flags().classCode() : 0;
}

}  // namespace qorvex
