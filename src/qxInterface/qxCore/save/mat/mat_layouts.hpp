#pragma once
// The MAT form of one chunk, per element type. `typed` is the node's typed
// flag; only scope waves read it (typed or first-version layout).
#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "qxInterface/qxCore/save/mat/mat_conversion.hpp"
#include "qxInterface/qxCore/save/mat/mat_elements.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace qorvex {

// Sample records: a 1 by 1 struct of columns (mat_sample_layouts.cpp).
std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreDemodSample>& chunk, bool typed);
std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreAuxInSample>& chunk, bool typed);
std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreDioSample>& chunk, bool typed);
std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreImpedanceSample>& chunk, bool typed);
std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreCounterSample>& chunk, bool typed);
std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreTriggerSample>& chunk, bool typed);

// Wave records: a 1 by N struct, one element per wave (mat_wave_layouts.cpp).
std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreScopeWave>& chunk, bool typed);
std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CorePwaWave>& chunk, bool typed);
std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreAdvisorWave>& chunk, bool typed);
std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreSpectrumWave>& chunk, bool typed);
std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreSweeperWave>& chunk, bool typed);

// Values, texts, replies and vectors (mat_value_layouts.cpp).
std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreDouble>& chunk, bool typed);
std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreInteger>& chunk, bool typed);
std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreComplex>& chunk, bool typed);
std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreString>& chunk, bool typed);
std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<std::string>& chunk, bool typed);
std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreTreeChange>& chunk, bool typed);
std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreAsyncReply>& chunk, bool typed);
std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreVectorData>& chunk, bool typed);
// The bare unsigned 64-bit values of the reserved visitor slot.
std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<std::uint64_t>& chunk, bool typed);

// One vector's bytes as an array of its element type; the empty matrix for
// unknown types and buffers shorter than one element.
std::shared_ptr<MATBase> vectorValueToMat(std::int64_t elementType, const std::vector<std::uint8_t>& bytes);

// Rows and columns of the grid-aware layouts: the header's grid when its
// product is the number of records, else 1 by N (0 by 0 when empty).
struct MatGridShape {
  std::uint64_t rows;
  std::uint64_t columns;
};
MatGridShape matGridShape(const ChunkHeader* header, std::uint64_t count);

// Calls visit(record) for every record in MAT column-major order of the
// shape: one pass over the records for all columns of a layout. The shape
// holds exactly the records (MatColumn writes without bounds checks).
template <typename T, typename Visit>
void forEachInMatOrder(const std::vector<T>& records, MatGridShape shape, Visit visit) {
  if (shape.rows * shape.columns != records.size()) {
    throw std::logic_error("MAT column shape does not hold the chunk's records");
  }
  if (shape.rows == 1) {
    for (const auto& r : records) visit(r);
    return;
  }
  for (std::uint64_t c = 0; c < shape.columns; ++c) {
    for (std::uint64_t r = 0; r < shape.rows; ++r) visit(records[r * shape.columns + c]);
  }
}

// A column being gathered: as many values as the shape holds, written in
// turn (no capacity check per value: the gather is the hot loop of a save).
template <typename U>
class MatColumn {
public:
  explicit MatColumn(MatGridShape shape) : shape_(shape), values_(shape.rows * shape.columns), next_(values_.data()) {}
  void push(U v) noexcept { *next_++ = v; }
  // The array of the gathered values; call once, after every value is pushed.
  std::shared_ptr<MATArray<U>> matrix() { return makeMatrix<U>(shape_.rows, shape_.columns, std::move(values_)); }
  MatValues<U> take() { return std::move(values_); }

private:
  MatGridShape shape_;
  MatValues<U> values_;
  U* next_;
};

// One member of every record, in MAT column-major order of the shape.
template <typename U, typename T, typename Member>
MatValues<U> gatherColumn(const std::vector<T>& records, MatGridShape shape, Member member) {
  MatColumn<U> out(shape);
  forEachInMatOrder(records, shape, [&out, &member](const T& r) { out.push(static_cast<U>(member(r))); });
  return out.take();
}

}  // namespace qorvex
