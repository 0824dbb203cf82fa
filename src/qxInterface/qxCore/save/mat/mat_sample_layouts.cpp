// Sample records: one 1 by 1 struct per chunk, one column per saved member.
// Demodulator, auxiliary-input, DIO and impedance columns follow the chunk's
// grid; counter and trigger columns are always 1 by N.
#include "qxInterface/qxCore/save/mat/mat_conversion.hpp"
#include "qxInterface/qxCore/save/mat/mat_layouts.hpp"

namespace qorvex {

// The statics in this file are built once and never destroyed: a thread left
// running at exit may still read them.

MatGridShape matGridShape(const ChunkHeader* header, std::uint64_t count) {
  if (header != nullptr && (header->gridrows != 0 || header->gridcols != 0) &&
      static_cast<std::uint64_t>(header->gridrows) * header->gridcols == count) {
    return {header->gridrows, header->gridcols};
  }
  return count == 0 ? MatGridShape{0, 0} : MatGridShape{1, count};
}

namespace {

template <typename T>
MatGridShape shapeOf(const qxDataChunk<T>& chunk) {
  return matGridShape(chunk.header.get(), chunk.data.size());
}

template <typename U, typename T, typename Member>
std::shared_ptr<MATBase> column(const qxDataChunk<T>& chunk, MatGridShape shape, Member member) {
  return makeMatrix<U>(shape.rows, shape.columns, gatherColumn<U>(chunk.data, shape, member));
}

template <typename T>
void setHeader(MATStruct& s, const qxDataChunk<T>& chunk) {
  s.setField(0, 0, 0, makeChunkHeaderStruct(chunk.header ? *chunk.header : ChunkHeader()));
}

}  // namespace

std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreDemodSample>& chunk, bool) {
  static const auto& names = *new std::vector<std::string>{"header", "timestamp", "x",      "y",      "frequency",
                                                           "phase",  "bits",      "auxin0", "auxin1", "time"};
  const auto shape = shapeOf(chunk);
  // The largest results are demodulator samples: all columns in one pass.
  MatColumn<std::uint64_t> timestamp(shape);
  MatColumn<double> x(shape), y(shape), frequency(shape), phase(shape), auxin0(shape), auxin1(shape);
  MatColumn<std::uint32_t> bits(shape);
  forEachInMatOrder(chunk.data, shape, [&](const CoreDemodSample& r) {
    timestamp.push(r.timestamp);
    x.push(r.x);
    y.push(r.y);
    frequency.push(r.frequency);
    phase.push(r.phase);
    bits.push(r.dio);
    auxin0.push(r.auxin0);
    auxin1.push(r.auxin1);
  });
  auto s = std::make_shared<MATStruct>("", 1, 1, names);
  setHeader(*s, chunk);
  s->setField(0, 0, 1, timestamp.matrix());
  s->setField(0, 0, 2, x.matrix());
  s->setField(0, 0, 3, y.matrix());
  s->setField(0, 0, 4, frequency.matrix());
  s->setField(0, 0, 5, phase.matrix());
  s->setField(0, 0, 6, bits.matrix());
  s->setField(0, 0, 7, auxin0.matrix());
  s->setField(0, 0, 8, auxin1.matrix());
  s->setField(0, 0, 9, makeLossFlagStruct(chunk));
  return s;
}

std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreAuxInSample>& chunk, bool) {
  static const auto& names = *new std::vector<std::string>{"header", "timestamp", "ch0", "ch1", "time"};
  using S = CoreAuxInSample;
  const auto shape = shapeOf(chunk);
  auto s = std::make_shared<MATStruct>("", 1, 1, names);
  setHeader(*s, chunk);
  s->setField(0, 0, 1, column<std::uint64_t>(chunk, shape, [](const S& r) { return r.timestamp; }));
  s->setField(0, 0, 2, column<double>(chunk, shape, [](const S& r) { return r.ch0; }));
  s->setField(0, 0, 3, column<double>(chunk, shape, [](const S& r) { return r.ch1; }));
  s->setField(0, 0, 4, makeLossFlagStruct(chunk));
  return s;
}

std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreDioSample>& chunk, bool) {
  static const auto& names = *new std::vector<std::string>{"header", "timestamp", "bits", "time"};
  using S = CoreDioSample;
  const auto shape = shapeOf(chunk);
  auto s = std::make_shared<MATStruct>("", 1, 1, names);
  setHeader(*s, chunk);
  s->setField(0, 0, 1, column<std::uint64_t>(chunk, shape, [](const S& r) { return r.timestamp; }));
  s->setField(0, 0, 2, column<std::uint32_t>(chunk, shape, [](const S& r) { return r.dio; }));
  s->setField(0, 0, 3, makeLossFlagStruct(chunk));
  return s;
}

std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreImpedanceSample>& chunk, bool) {
  static const auto& names =
      *new std::vector<std::string>{"header", "timestamp", "z",      "frequency", "phase", "flags",
                                    "param0", "param1",    "drive",  "bias",      "time"};
  using S = CoreImpedanceSample;
  const auto shape = shapeOf(chunk);
  auto s = std::make_shared<MATStruct>("", 1, 1, names);
  setHeader(*s, chunk);
  s->setField(0, 0, 1, column<std::uint64_t>(chunk, shape, [](const S& r) { return r.timestamp; }));
  s->setField(0, 0, 2,
              makeMatrix<double>(shape.rows, shape.columns, gatherColumn<double>(chunk.data, shape, [](const S& r) { return r.realz; }),
                                 gatherColumn<double>(chunk.data, shape, [](const S& r) { return r.imagz; })));
  s->setField(0, 0, 3, column<double>(chunk, shape, [](const S& r) { return r.frequency; }));
  s->setField(0, 0, 4, column<double>(chunk, shape, [](const S& r) { return r.phase; }));
  s->setField(0, 0, 5, column<std::uint32_t>(chunk, shape, [](const S& r) { return r.flags; }));
  s->setField(0, 0, 6, column<double>(chunk, shape, [](const S& r) { return r.param0; }));
  s->setField(0, 0, 7, column<double>(chunk, shape, [](const S& r) { return r.param1; }));
  s->setField(0, 0, 8, column<double>(chunk, shape, [](const S& r) { return r.drive; }));
  s->setField(0, 0, 9, column<double>(chunk, shape, [](const S& r) { return r.bias; }));
  s->setField(0, 0, 10, makeLossFlagStruct(chunk));
  return s;
}

std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreCounterSample>& chunk, bool) {
  static const auto& names = *new std::vector<std::string>{"header", "timestamp", "counter", "trigger"};
  using S = CoreCounterSample;
  const MatGridShape shape{1, chunk.data.size()};
  auto s = std::make_shared<MATStruct>("", 1, 1, names);
  setHeader(*s, chunk);
  s->setField(0, 0, 1, column<std::uint64_t>(chunk, shape, [](const S& r) { return r.timestamp; }));
  s->setField(0, 0, 2, column<std::int32_t>(chunk, shape, [](const S& r) { return r.counter; }));
  s->setField(0, 0, 3, column<std::uint32_t>(chunk, shape, [](const S& r) { return r.trigger; }));
  return s;
}

std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreTriggerSample>& chunk, bool) {
  static const auto& names = *new std::vector<std::string>{"header",     "timestamp", "sampletick", "trigger",
                                                           "missedtrigger", "awgtrigger", "dio",     "sequenceindex"};
  using S = CoreTriggerSample;
  const MatGridShape shape{1, chunk.data.size()};
  auto s = std::make_shared<MATStruct>("", 1, 1, names);
  setHeader(*s, chunk);
  s->setField(0, 0, 1, column<std::uint64_t>(chunk, shape, [](const S& r) { return r.timestamp; }));
  s->setField(0, 0, 2, column<std::uint64_t>(chunk, shape, [](const S& r) { return r.sampletick; }));
  s->setField(0, 0, 3, column<std::uint32_t>(chunk, shape, [](const S& r) { return r.trigger; }));
  s->setField(0, 0, 4, column<std::uint32_t>(chunk, shape, [](const S& r) { return r.missedtriggers; }));
  s->setField(0, 0, 5, column<std::uint32_t>(chunk, shape, [](const S& r) { return r.awgtrigger; }));
  s->setField(0, 0, 6, column<std::uint32_t>(chunk, shape, [](const S& r) { return r.dio; }));
  s->setField(0, 0, 7, column<std::uint32_t>(chunk, shape, [](const S& r) { return r.sequenceindex; }));
  return s;
}

}  // namespace qorvex
