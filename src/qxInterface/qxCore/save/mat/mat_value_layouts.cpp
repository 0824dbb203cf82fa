// Values, texts, byte arrays, tree changes, replies and vectors.
#include "qxInterface/qxCore/save/mat/mat_conversion.hpp"
#include "qxInterface/qxCore/save/mat/mat_layouts.hpp"

#include <cstring>

namespace qorvex {

// The statics in this file are built once and never destroyed: a thread left
// running at exit may still read them.

namespace {

const std::vector<std::string>& valueFieldNames() {
  static const auto& names = *new std::vector<std::string>{"header", "timestamp", "value"};
  return names;
}

template <typename T>
std::shared_ptr<MATStruct> valueStruct(const qxDataChunk<T>& chunk, std::shared_ptr<MATBase> value, MatGridShape shape) {
  auto s = std::make_shared<MATStruct>("", 1, 1, valueFieldNames());
  s->setField(0, 0, 0, makeChunkHeaderStruct(chunk.header ? *chunk.header : ChunkHeader()));
  s->setField(0, 0, 1,
              makeMatrix<std::uint64_t>(shape.rows, shape.columns,
                                        gatherColumn<std::uint64_t>(chunk.data, shape, [](const T& r) { return r.timestamp; })));
  s->setField(0, 0, 2, std::move(value));
  return s;
}

template <typename T>
MatGridShape shapeOf(const qxDataChunk<T>& chunk) {
  return matGridShape(chunk.header.get(), chunk.data.size());
}

std::shared_ptr<MATBase> byteRow(const std::string& bytes) {
  return makeMatrix<std::uint8_t>(1, bytes.size(), toMatValues<std::uint8_t>(bytes));
}

template <typename T>
std::shared_ptr<MATBase> elementsOf(const std::vector<std::uint8_t>& bytes) {
  const std::size_t n = bytes.size() / sizeof(T);
  if (n == 0) return makeEmptyMatrix();
  MatValues<T> values(n);
  std::memcpy(values.data(), bytes.data(), n * sizeof(T));
  return makeMatrix<T>(1, n, std::move(values));
}

template <typename T>
std::shared_ptr<MATBase> complexElementsOf(const std::vector<std::uint8_t>& bytes) {
  const std::size_t n = bytes.size() / (2 * sizeof(T));
  if (n == 0) return makeEmptyMatrix();
  MatValues<T> real(n);
  MatValues<T> imag(n);
  for (std::size_t j = 0; j < n; ++j) {
    std::memcpy(&real[j], bytes.data() + 2 * j * sizeof(T), sizeof(T));
    std::memcpy(&imag[j], bytes.data() + (2 * j + 1) * sizeof(T), sizeof(T));
  }
  return makeMatrix<T>(1, n, std::move(real), std::move(imag));
}

}  // namespace

std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreDouble>& chunk, bool) {
  const auto shape = shapeOf(chunk);
  return valueStruct(chunk,
                     makeMatrix<double>(shape.rows, shape.columns,
                                        gatherColumn<double>(chunk.data, shape, [](const CoreDouble& r) { return r.value; })),
                     shape);
}

std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreInteger>& chunk, bool) {
  const auto shape = shapeOf(chunk);
  return valueStruct(
      chunk,
      makeMatrix<std::int64_t>(shape.rows, shape.columns,
                               gatherColumn<std::int64_t>(chunk.data, shape, [](const CoreInteger& r) { return r.value; })),
      shape);
}

std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreComplex>& chunk, bool) {
  const auto shape = shapeOf(chunk);
  return valueStruct(chunk,
                     makeMatrix<double>(shape.rows, shape.columns,
                                        gatherColumn<double>(chunk.data, shape, [](const CoreComplex& r) { return r.real; }),
                                        gatherColumn<double>(chunk.data, shape, [](const CoreComplex& r) { return r.imag; })),
                     shape);
}

std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreString>& chunk, bool) {
  static const auto& names = *new std::vector<std::string>{"timestamp", "value"};
  const auto n = chunk.data.size();
  auto timestamps = std::make_shared<MATCell>("", 1, n);
  auto values = std::make_shared<MATCell>("", 1, n);
  for (std::uint64_t k = 0; k < n; ++k) {
    timestamps->setCell(k, makeUint64Scalar(chunk.data[k].timestamp));
    values->setCell(k, byteRow(chunk.data[k].value));
  }
  auto s = std::make_shared<MATStruct>("", 1, 1, names);
  s->setField(0, 0, 0, timestamps);
  s->setField(0, 0, 1, values);
  return s;
}

std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<std::string>& chunk, bool) {
  auto cell = std::make_shared<MATCell>("", 1, chunk.data.size());
  for (std::uint64_t k = 0; k < chunk.data.size(); ++k) cell->setCell(k, byteRow(chunk.data[k]));
  return cell;
}

std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<std::uint64_t>& chunk, bool) {
  return makeMatrix<std::uint64_t>(1, chunk.data.size(), toMatValues<std::uint64_t>(chunk.data));
}

std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreTreeChange>& chunk, bool) {
  static const auto& names = *new std::vector<std::string>{"action", "name"};
  auto s = std::make_shared<MATStruct>("treechange", 1, chunk.data.size(), names);
  for (std::uint64_t k = 0; k < chunk.data.size(); ++k) {
    s->setField(0, k, 0, makeUint32Scalar(chunk.data[k].action));
    s->setField(0, k, 1, makeStringElement(chunk.data[k].name));
  }
  return s;
}

std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreAsyncReply>& chunk, bool) {
  static const auto& names =
      *new std::vector<std::string>{"timestamp", "sampletimestamp", "command", "resultcode", "tag"};
  auto s = std::make_shared<MATStruct>("asyncreply", 1, chunk.data.size(), names);
  for (std::uint64_t k = 0; k < chunk.data.size(); ++k) {
    const auto& r = chunk.data[k];
    s->setField(0, k, 0, makeUint64Scalar(r.timestamp));
    s->setField(0, k, 1, makeUint64Scalar(r.sampletimestamp));
    s->setField(0, k, 2, makeUint32Scalar(r.command));
    s->setField(0, k, 3, makeUint32Scalar(r.resultcode));
    s->setField(0, k, 4, makeUint32Scalar(r.tag));
  }
  return s;
}

std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreVectorData>& chunk, bool) {
  static const auto& names = *new std::vector<std::string>{"timestamp", "flags", "value"};
  static const auto& noBytes = *new std::vector<std::uint8_t>();
  auto s = std::make_shared<MATStruct>("vectordata", 1, chunk.data.size(), names);
  for (std::uint64_t k = 0; k < chunk.data.size(); ++k) {
    const auto& r = chunk.data[k];
    s->setField(0, k, 0, makeUint64Scalar(r.timestamp));
    s->setField(0, k, 1, makeUint8Scalar(r.flags));
    s->setField(0, k, 2, vectorValueToMat(static_cast<std::int32_t>(r.elementType), r.data() ? *r.data() : noBytes));
  }
  return s;
}

std::shared_ptr<MATBase> vectorValueToMat(std::int64_t elementType, const std::vector<std::uint8_t>& bytes) {
  switch (elementType) {
    case 0: return elementsOf<std::uint8_t>(bytes);
    case 1: return elementsOf<std::uint16_t>(bytes);
    case 2: return elementsOf<std::uint32_t>(bytes);
    case 3: return elementsOf<std::uint64_t>(bytes);
    case 4: return elementsOf<float>(bytes);
    case 5: return elementsOf<double>(bytes);
    case 6: return makeStringElement(std::string(bytes.begin(), bytes.end()));
    case 7: return complexElementsOf<float>(bytes);
    case 8: return complexElementsOf<double>(bytes);
    default: return makeEmptyMatrix();
  }
}

}  // namespace qorvex
