#include "qxInterface/qxCore/save/mat/mat_reader.hpp"

#include "utils/exception/qx_exception.hpp"
#include "utils/text/quoted_input.hpp"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <type_traits>

namespace qorvex {

namespace {

// One zlib inflate stream over all of `compressed`, ended on every path.
class Inflater {
public:
  explicit Inflater(std::span<const std::uint8_t> compressed) : compressed_(compressed) {
    if (inflateInit(&zs_) != Z_OK) QX_THROW(QXAPIException("InflateInit failed while decompressing."));
  }
  ~Inflater() { inflateEnd(&zs_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates into `out` until it is full, the stream ends or fails; returns
  // the bytes produced and leaves zlib's last return code in code().
  std::size_t into(std::span<std::uint8_t> out) {
    std::size_t produced = 0;
    code_ = Z_OK;
    while (code_ == Z_OK && produced < out.size()) {
      if (zs_.avail_in == 0 && offset_ < compressed_.size()) {
        const auto n = std::min<std::uint64_t>(compressed_.size() - offset_, kPiece);
        zs_.next_in = const_cast<Bytef*>(compressed_.data() + offset_);
        zs_.avail_in = static_cast<uInt>(n);
        offset_ += n;
      }
      const auto want = std::min<std::uint64_t>(out.size() - produced, kPiece);
      zs_.next_out = out.data() + produced;
      zs_.avail_out = static_cast<uInt>(want);
      code_ = inflate(&zs_, Z_NO_FLUSH);
      produced += want - zs_.avail_out;
      // Out of input with the stream unfinished: truncated data.
      if (code_ == Z_BUF_ERROR && (zs_.avail_in != 0 || offset_ < compressed_.size())) code_ = Z_OK;
    }
    return produced;
  }
  int code() const noexcept { return code_; }
  std::string message() const { return zs_.msg != nullptr ? zs_.msg : ""; }

private:
  static constexpr std::uint64_t kPiece = std::uint64_t{1} << 30;
  std::span<const std::uint8_t> compressed_;
  z_stream zs_{};
  std::uint64_t offset_ = 0;
  int code_ = Z_OK;
};

[[noreturn]] void throwInflateFailure(const Inflater& inflater) {
  const int rc = inflater.code() == Z_OK ? Z_BUF_ERROR : inflater.code();
  const auto message = inflater.message();
  QX_THROW(QXAPIException("Error during zlib decompression: (" + std::to_string(rc) + ") " +
                          (message.empty() && rc == Z_BUF_ERROR ? "truncated data" : message)));
}

// The first pass: inflates into a small scratch buffer only to learn the
// size, refusing data that passes maxBytes as soon as it does.
std::uint64_t inflatedSize(std::span<const std::uint8_t> compressed, std::uint64_t maxBytes) {
  Inflater inflater(compressed);
  std::vector<std::uint8_t> scratch(std::size_t{1} << 16);
  std::uint64_t size = 0;
  for (;;) {
    size += inflater.into(scratch);
    if (size > maxBytes) {
      QX_THROW(QXAPIException("compressed element inflates to more than " + std::to_string(maxBytes) + " bytes"));
    }
    if (inflater.code() == Z_STREAM_END) break;
    if (inflater.code() != Z_OK) throwInflateFailure(inflater);
  }
  return size;
}

// The second pass, into a buffer of exactly the size the first one found.
std::vector<std::uint8_t> inflateExactly(std::span<const std::uint8_t> compressed, std::uint64_t size) {
  Inflater inflater(compressed);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
  if (inflater.into(out) != size || (size != 0 && inflater.code() != Z_STREAM_END && inflater.code() != Z_OK)) {
    throwInflateFailure(inflater);
  }
  return out;
}

}  // namespace

namespace {

constexpr std::size_t kHeaderBytes = 128;

// A bounded view of bytes: the file, one element's content, or inflated
// data. Offsets in messages are file offsets; inside inflated data they
// name the compressed element and the position in its inflated bytes.
class Cursor {
public:
  Cursor(std::span<const std::uint8_t> bytes, std::size_t pos, std::uint64_t fileBase, bool inflated,
         std::uint64_t inflatedOrigin)
      : bytes_(bytes), pos_(pos), fileBase_(fileBase), inflated_(inflated), origin_(inflatedOrigin) {}

  [[noreturn]] void fail(const std::string& what) const { failAt(pos_, what); }
  [[noreturn]] void failAt(std::size_t at, const std::string& what) const {
    std::string where = inflated_ ? std::to_string(origin_) + " (inflated byte " + std::to_string(at) + ")"
                                  : std::to_string(fileBase_ + at);
    QX_THROW(QXException("Invalid MAT data at byte " + where + ": " + what));
  }

  std::size_t remaining() const noexcept { return bytes_.size() - pos_; }
  std::size_t pos() const noexcept { return pos_; }
  std::uint64_t fileOffset() const noexcept { return fileBase_ + pos_; }
  bool inflated() const noexcept { return inflated_; }
  std::uint64_t origin() const noexcept { return origin_; }

  void need(std::uint64_t n, const char* what) const {
    if (n > remaining()) fail(std::string("stream ends inside ") + what);
  }
  std::uint32_t u32(const char* what) {
    need(4, what);
    std::uint32_t v;
    std::memcpy(&v, bytes_.data() + pos_, 4);
    pos_ += 4;
    return v;
  }
  std::span<const std::uint8_t> take(std::uint64_t n, const char* what) {
    need(n, what);
    auto s = bytes_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  // Padding to a multiple of 8 after `n` data bytes; a container may end
  // before its last padding.
  void skipPadding(std::uint64_t n) { pos_ += std::min<std::uint64_t>((8 - n % 8) % 8, remaining()); }
  // A cursor over the next n bytes, which this one skips.
  Cursor sub(std::uint64_t n, const char* what) {
    need(n, what);
    Cursor c(bytes_.subspan(0, pos_ + n), pos_, fileBase_, inflated_, origin_);
    pos_ += n;
    return c;
  }

private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_;
  std::uint64_t fileBase_;
  bool inflated_;
  std::uint64_t origin_;
};

// The memory one read may hold, charged before each allocation it covers.
// The costs are estimates of what the element model keeps (see charge*),
// generous rather than exact; inflated bytes are given back when freed.
class ReadBudget {
public:
  ReadBudget(std::uint64_t inputBytes, const MatReadLimits& limits)
      : limit_(saturatingAdd(saturatingMul(inputBytes, limits.budgetPerInputByte), limits.budgetConstant)),
        perByte_(limits.budgetPerInputByte) {}

  std::uint64_t left() const noexcept { return limit_ - used_; }
  void charge(const Cursor& c, std::size_t at, std::uint64_t bytes) {
    if (bytes > left()) exceeded(c, at);
    used_ += bytes;
  }
  void giveBack(std::uint64_t bytes) noexcept { used_ -= std::min(bytes, used_); }
  [[noreturn]] void exceeded(const Cursor& c, std::size_t at) const {
    c.failAt(at, "the file needs more memory than " + std::to_string(limit_) + " bytes to read (" +
                     std::to_string(perByte_) + " times its size and a constant)");
  }

  // What one element holds beside its data: the object, its flags, dimension
  // and name children, their control blocks and its slot in its parent.
  static constexpr std::uint64_t kElementCost = 640;
  // A field name as the struct keeps it (twice: its own list and the names child).
  static std::uint64_t fieldNameCost(std::uint64_t width) { return 2 * (sizeof(std::string) + (width > 15 ? width + 1 : 0)); }

private:
  static std::uint64_t saturatingMul(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max() : a * b;
  }
  static std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
  }

  std::uint64_t limit_;
  std::uint64_t perByte_;
  std::uint64_t used_ = 0;
};

MATTag readTag(Cursor& c, const char* what) {
  c.need(8, what);
  const auto first = c.u32(what);
  const auto second = c.u32(what);
  MATTag tag;
  if (first > 0xFFFF) {
    tag.small = true;
    tag.dataType = first & 0xFFFF;
    tag.numberOfBytes = first >> 16;
    tag.smallData = second;
    if (tag.numberOfBytes > 4) c.failAt(c.pos() - 8, "small data element of more than 4 bytes");
  } else {
    tag.dataType = first;
    tag.numberOfBytes = second;
  }
  return tag;
}

// The data bytes of a subelement: inside the tag (small form) or after it.
struct PartBytes {
  MATTag tag;
  std::vector<std::uint8_t> smallBytes;
  std::span<const std::uint8_t> data;
};

PartBytes readPart(Cursor& c, const char* what) {
  PartBytes p;
  p.tag = readTag(c, what);
  if (p.tag.small) {
    p.smallBytes.resize(p.tag.numberOfBytes);
    std::memcpy(p.smallBytes.data(), &p.tag.smallData, p.tag.numberOfBytes);
    p.data = p.smallBytes;
  } else {
    if (p.tag.numberOfBytes > c.remaining()) c.fail(std::string("length of ") + what + " beyond its container");
    p.data = c.take(p.tag.numberOfBytes, what);
    c.skipPadding(p.tag.numberOfBytes);
  }
  return p;
}

template <typename T, typename S>
T convertValue(S v) {
  if constexpr (std::is_floating_point_v<S> && std::is_integral_v<T>) {
    // Out-of-range and NaN values saturate instead of being undefined.
    if (std::isnan(v)) return T{};
    if (v <= static_cast<S>(std::numeric_limits<T>::lowest())) return std::numeric_limits<T>::lowest();
    if (v >= static_cast<S>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
  } else {
    return static_cast<T>(v);
  }
}

template <typename T, typename S>
void convertAll(std::span<const std::uint8_t> data, MatValues<T>& out) {
  const std::size_t n = data.size() / sizeof(S);
  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    S v;
    std::memcpy(&v, data.data() + i * sizeof(S), sizeof(S));
    out[i] = convertValue<T>(v);
  }
}

// Values of a numeric part, stored in any numeric type, as values of T.
template <typename T>
MatValues<T> readValues(Cursor& c, std::uint64_t count, const char* what, ReadBudget& budget) {
  const auto start = c.pos();
  auto part = readPart(c, what);
  const auto size = matDataTypeSize(part.tag.dataType);
  if (size == 0) c.failAt(start, std::string(what) + " stored as non-numeric type " + matDataTypeName(part.tag.dataType));
  if (count > part.data.size() / size || part.data.size() != count * size) {
    c.failAt(start, std::string(what) + " holds " + std::to_string(part.data.size()) + " bytes, not " +
                        std::to_string(count) + " values of " + std::to_string(size) + " bytes");
  }
  budget.charge(c, start, count * sizeof(T));
  MatValues<T> out;
  switch (part.tag.dataType) {
    case miINT8: convertAll<T, std::int8_t>(part.data, out); break;
    case miUINT8: convertAll<T, std::uint8_t>(part.data, out); break;
    case miINT16: convertAll<T, std::int16_t>(part.data, out); break;
    case miUINT16: convertAll<T, std::uint16_t>(part.data, out); break;
    case miINT32: convertAll<T, std::int32_t>(part.data, out); break;
    case miUINT32: convertAll<T, std::uint32_t>(part.data, out); break;
    case miSINGLE: convertAll<T, float>(part.data, out); break;
    case miDOUBLE: convertAll<T, double>(part.data, out); break;
    case miINT64: convertAll<T, std::int64_t>(part.data, out); break;
    case miUINT64: convertAll<T, std::uint64_t>(part.data, out); break;
    default: break;
  }
  return out;
}

// UTF-8 into UTF-16 code units; invalid sequences become U+FFFD.
std::vector<std::uint16_t> utf8ToUtf16(std::span<const std::uint8_t> s) {
  std::vector<std::uint16_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const std::uint8_t b = s[i];
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0 || (b & 0xF0) == 0xE0 || (b & 0xF8) == 0xF0) {
      len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
      if (i + len <= s.size()) {
        cp = b & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) {
          if ((s[i + k] & 0xC0) != 0x80) {
            cp = 0xFFFD;
            len = k;
            break;
          }
          cp = (cp << 6) | (s[i + k] & 0x3F);
        }
      } else {
        len = s.size() - i;
      }
    }
    i += len;
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<std::uint16_t>(cp > 0xFFFF ? 0xFFFD : cp));
    }
  }
  return out;
}

std::vector<std::uint16_t> readCharacters(Cursor& c, std::uint64_t count, ReadBudget& budget) {
  const auto start = c.pos();
  auto part = readPart(c, "character data");
  // Never more code units than bytes, whatever the encoding.
  budget.charge(c, start, part.data.size() * sizeof(std::uint16_t));
  std::vector<std::uint16_t> codes;
  switch (part.tag.dataType) {
    case miUTF16:
    case miUINT16:
      if (part.data.size() % 2 != 0) c.failAt(start, "character data of an odd number of bytes");
      codes.resize(part.data.size() / 2);
      if (!codes.empty()) std::memcpy(codes.data(), part.data.data(), part.data.size());
      break;
    case miUTF8: codes = utf8ToUtf16(part.data); break;
    case miUINT8:
    case miINT8: codes.assign(part.data.begin(), part.data.end()); break;
    default: c.failAt(start, std::string("character data stored as ") + matDataTypeName(part.tag.dataType));
  }
  if (codes.size() != count) {
    c.failAt(start, "character data of " + std::to_string(codes.size()) + " characters, not " + std::to_string(count));
  }
  return codes;
}

struct ArrayHeader {
  MATFlags flags{0};
  std::int32_t rows = 0;
  std::int32_t columns = 0;
  std::uint64_t count = 0;
  std::string name;
};

ArrayHeader readArrayHeader(Cursor& c) {
  ArrayHeader h;
  const auto flagsAt = c.pos();
  const auto flagsTag = readTag(c, "array flags");
  if (flagsTag.small || flagsTag.dataType != miUINT32 || flagsTag.numberOfBytes != 8) {
    c.failAt(flagsAt, "array flags subelement expected");
  }
  h.flags = MATFlags::fromWord(c.u32("array flags"));
  h.flags.reserved = c.u32("array flags");

  const auto dimsAt = c.pos();
  const auto dims = readPart(c, "dimensions");
  if (dims.tag.dataType != miINT32 || dims.data.size() % 4 != 0) c.failAt(dimsAt, "dimensions subelement expected");
  if (dims.data.size() != 8) {
    c.failAt(dimsAt, "arrays of " + std::to_string(dims.data.size() / 4) + " dimensions are not supported");
  }
  std::memcpy(&h.rows, dims.data.data(), 4);
  std::memcpy(&h.columns, dims.data.data() + 4, 4);
  if (h.rows < 0 || h.columns < 0) c.failAt(dimsAt, "negative dimensions");
  h.count = static_cast<std::uint64_t>(h.rows) * static_cast<std::uint64_t>(h.columns);

  const auto nameAt = c.pos();
  const auto name = readPart(c, "array name");
  if (name.tag.dataType != miINT8 && name.tag.dataType != miUINT8) c.failAt(nameAt, "array name subelement expected");
  h.name.assign(name.data.begin(), name.data.end());
  return h;
}

std::shared_ptr<MATBase> readArrayElement(Cursor& c, int depth, const MatReadLimits& limits, ReadBudget& budget);

// An element where an array belongs: a matrix, or compressed data holding one.
std::shared_ptr<MATBase> readContained(Cursor& c, int depth, const MatReadLimits& limits, ReadBudget& budget) {
  if (depth > limits.maxDepth) c.fail("nesting deeper than " + std::to_string(limits.maxDepth) + " levels");
  const auto start = c.pos();
  const auto tag = readTag(c, "an element tag");
  if (tag.small) c.failAt(start, "small data element where an array belongs");
  if (tag.numberOfBytes > c.remaining()) c.failAt(start, "element length beyond its container");
  if (tag.dataType == miCOMPRESSED) {
    const auto origin = c.fileOffset() - 8;
    const auto compressed = c.take(tag.numberOfBytes, "compressed data");
    // Sized first (nothing kept), so that data beyond the cap or the budget
    // is refused before its buffer exists.
    std::uint64_t size = 0;
    std::vector<std::uint8_t> inflated;
    try {
      size = inflatedSize(compressed, limits.maxInflatedBytes);
    } catch (const QXException& e) {
      c.failAt(start, e.what());
    }
    budget.charge(c, start, size);
    try {
      inflated = inflateExactly(compressed, size);
    } catch (const QXException& e) {
      c.failAt(start, e.what());
    }
    Cursor inner(inflated, 0, 0, true, c.inflated() ? c.origin() : origin);
    // Compressed data inside compressed data shares the cap: what is held
    // at once stays within it however deep the nesting.
    MatReadLimits innerLimits = limits;
    innerLimits.maxInflatedBytes -= inflated.size();
    auto element = readContained(inner, depth + 1, innerLimits, budget);
    if (inner.remaining() != 0) inner.fail("data after the first element of a compressed block");
    budget.giveBack(inflated.size());
    return element;
  }
  if (tag.dataType != miMATRIX) {
    c.failAt(start, std::string("data element of type ") + matDataTypeName(tag.dataType) + " where an array belongs");
  }
  Cursor body = c.sub(tag.numberOfBytes, "array element");
  c.skipPadding(tag.numberOfBytes);
  budget.charge(c, start, ReadBudget::kElementCost);
  if (tag.numberOfBytes == 0) return makeEmptyMatrix();  // an empty array without subelements
  auto element = readArrayElement(body, depth, limits, budget);
  if (body.remaining() >= 8) body.fail("unread data at the end of an array element");
  return element;
}

template <typename T>
std::shared_ptr<MATBase> readNumeric(Cursor& c, const ArrayHeader& h, ReadBudget& budget) {
  auto array = std::make_shared<MATArray<T>>(h.flags);
  auto real = readValues<T>(c, h.count, "real part", budget);
  MatValues<T> imag;
  if (h.flags.complex()) imag = readValues<T>(c, h.count, "imaginary part", budget);
  array->setRead(h.rows, h.columns, h.name, std::move(real), std::move(imag));
  return array;
}

void checkElementCount(Cursor& c, std::uint64_t count, std::uint64_t perElement, const char* what) {
  // Every element takes at least 8 bytes: refuse counts the data cannot hold
  // before reserving anything for them.
  if (perElement != 0 && count > c.remaining() / 8 / perElement) {
    c.fail(std::string("more ") + what + " than the remaining bytes can hold");
  }
}

std::shared_ptr<MATBase> readArrayElement(Cursor& c, int depth, const MatReadLimits& limits, ReadBudget& budget) {
  const auto start = c.pos();
  const ArrayHeader h = readArrayHeader(c);
  budget.charge(c, start, h.name.size());
  switch (h.flags.classCode()) {
    case mxCELL_CLASS: {
      checkElementCount(c, h.count, 1, "cells");
      auto cell = std::make_shared<MATCell>(h.flags, h.rows, h.columns, h.name);
      for (std::uint64_t k = 0; k < h.count; ++k) cell->children.push_back(readContained(c, depth + 1, limits, budget));
      return cell;
    }
    case mxSTRUCT_CLASS: {
      const auto widthAt = c.pos();
      const auto lengthPart = readPart(c, "field name length");
      if ((lengthPart.tag.dataType != miINT32 && lengthPart.tag.dataType != miUINT32) || lengthPart.data.size() != 4) {
        c.failAt(widthAt, "field name length without a 32-bit value");
      }
      std::uint32_t width;
      std::memcpy(&width, lengthPart.data.data(), 4);
      if (width == 0) c.failAt(widthAt, "field name length 0");
      const auto namesAt = c.pos();
      const auto namesPart = readPart(c, "field names");
      if (namesPart.tag.dataType != miINT8 && namesPart.tag.dataType != miUINT8) {
        c.failAt(namesAt, "field names subelement expected");
      }
      if (namesPart.data.size() % width != 0) c.failAt(namesAt, "field names not a multiple of the field name length");
      budget.charge(c, namesAt, namesPart.data.size() / width * ReadBudget::fieldNameCost(width));
      std::vector<std::string> names;
      for (std::size_t i = 0; i < namesPart.data.size(); i += width) {
        const auto* p = reinterpret_cast<const char*>(namesPart.data.data() + i);
        names.emplace_back(p, strnlen(p, width));
      }
      checkElementCount(c, h.count, names.size(), "struct values");
      const std::uint64_t values = h.count * names.size();
      auto s = std::make_shared<MATStruct>(h.flags, h.rows, h.columns, h.name, width, std::move(names));
      for (std::uint64_t k = 0; k < values; ++k) s->children.push_back(readContained(c, depth + 1, limits, budget));
      return s;
    }
    case mxCHAR_CLASS:
      return std::make_shared<MATString>(h.flags, h.rows, h.columns, h.name, readCharacters(c, h.count, budget));
    case mxDOUBLE_CLASS: return readNumeric<double>(c, h, budget);
    case mxSINGLE_CLASS: return readNumeric<float>(c, h, budget);
    case mxINT8_CLASS: return readNumeric<std::int8_t>(c, h, budget);
    case mxUINT8_CLASS: return readNumeric<std::uint8_t>(c, h, budget);
    case mxINT16_CLASS: return readNumeric<std::int16_t>(c, h, budget);
    case mxUINT16_CLASS: return readNumeric<std::uint16_t>(c, h, budget);
    case mxINT32_CLASS: return readNumeric<std::int32_t>(c, h, budget);
    case mxUINT32_CLASS: return readNumeric<std::uint32_t>(c, h, budget);
    case mxINT64_CLASS: return readNumeric<std::int64_t>(c, h, budget);
    case mxUINT64_CLASS: return readNumeric<std::uint64_t>(c, h, budget);
    default:
      c.fail(std::string("arrays of class ") + matClassName(h.flags.classCode()) + " are not supported");
  }
}

std::string variableName(const MATBase& element) {
  const auto* m = dynamic_cast<const MATMatrix*>(&element);
  return m != nullptr ? m->name() : std::string();
}

}  // namespace


// Two passes: the first inflates into a small scratch buffer only to learn
// the size, so data that inflates beyond the cap is refused as soon as it
// passes it, without keeping anything; the second inflates into a buffer of
// exactly that size. Memory is the kept bytes, never a growing copy of them.
std::vector<std::uint8_t> decompressVector(std::span<const std::uint8_t> compressed, std::uint64_t maxBytes) {
  return inflateExactly(compressed, inflatedSize(compressed, maxBytes));
}

std::shared_ptr<MATBase> readElement(std::span<const std::uint8_t> bytes, std::size_t& offset,
                                     const MatReadLimits& limits) {
  Cursor c(bytes, offset, 0, false, 0);
  ReadBudget budget(bytes.size(), limits);
  auto element = readContained(c, 0, limits, budget);
  offset = c.pos();
  return element;
}

MatVariables readMatBytes(std::span<const std::uint8_t> bytes, const MatReadLimits& limits) {
  Cursor c(bytes, 0, 0, false, 0);
  if (bytes.size() < kHeaderBytes) c.fail("file shorter than the 128-byte header");
  if (bytes[126] == 'M' && bytes[127] == 'I') {
    c.failAt(126, "big-endian MAT files (\"MI\") are not supported");
  }
  if (bytes[126] != 'I' || bytes[127] != 'M') c.failAt(126, "no endian indicator \"IM\"; not a MAT level-5 file");
  if (bytes[124] != 0x00 || bytes[125] != 0x01) c.failAt(124, "version is not 0x0100");
  c.take(kHeaderBytes, "the header");
  ReadBudget budget(bytes.size(), limits);
  MatVariables variables;
  while (c.remaining() > 0) {
    auto element = readContained(c, 0, limits, budget);
    variables.emplace_back(variableName(*element), std::move(element));
  }
  return variables;
}

MatVariables readMatFile(const std::string& path, const MatReadLimits& limits) {
  // A directory opens as a stream whose size is nonsense: refuse anything
  // but a regular file before sizing a buffer by it.
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) QX_THROW(QXException("Could not open MAT file " + quotedInput(path) + "."));
  if (!std::filesystem::is_regular_file(status)) QX_THROW(QXException("MAT file " + quotedInput(path) + " is not a regular file."));
  std::ifstream in(path, std::ios::binary);
  if (!in) QX_THROW(QXException("Could not open MAT file " + quotedInput(path) + "."));
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0) QX_THROW(QXException("Could not read MAT file " + quotedInput(path) + "."));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) QX_THROW(QXException("Could not read MAT file " + quotedInput(path) + "."));
  return readMatBytes(bytes, limits);
}

}  // namespace qorvex
