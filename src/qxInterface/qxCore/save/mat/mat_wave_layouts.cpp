// Wave records: one 1 by N struct per chunk, element j holding wave j.
// Named columns are placed by name: the fields are the union of the names
// of all waves of the chunk, and a wave without a column leaves its field
// holding the empty matrix.
#include "logging/logger.hpp"
#include "qxInterface/qxCore/save/mat/mat_conversion.hpp"
#include "qxInterface/qxCore/save/mat/mat_layouts.hpp"
#include "utils/exception/qx_exception.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <span>

namespace qorvex {

// The statics in this file are built once and never destroyed: a thread left
// running at exit may still read them.

namespace {

template <typename T>
std::span<const T> samples(const std::vector<T>& stored, const T* view, std::size_t viewSize) {
  if (stored.empty() && view != nullptr) return {view, viewSize};
  return {stored.data(), stored.size()};
}

template <typename T>
std::shared_ptr<MATBase> bytesOf(const std::array<T, 4>& values) {
  return makeMatrix<T>(1, 4, toMatValues<T>(values));
}

template <typename T>
std::shared_ptr<MATBase> scopeWaveArray(std::span<const T> data, const CoreScopeWave& w) {
  const std::uint64_t n = w.sampleCount();
  const std::uint64_t c = w.enabledchannels;
  if (n * c != data.size() || (n != 0 && c != 0 && n * c / c != n)) {
    QX_LOG(warning) << "MAT file: scope wave of " << data.size() << " samples does not hold " << n << " x " << c
                    << " values; saved as 1 x " << data.size() << ".";
    return makeMatrix<T>(1, data.size(), toMatValues<T>(data));
  }
  if (w.formatBit2()) return makeMatrix<T>(c, n, toMatValues<T>(data));
  return makeMatrix<T>(n, c, toMatValues<T>(data));
}

std::shared_ptr<MATBase> typedScopeWave(const CoreScopeWave& w) {
  switch (w.sampleFormat()) {
    case 0: return scopeWaveArray(samples(w.dataInt16, w.viewInt16, w.viewSize), w);
    case 1: return scopeWaveArray(samples(w.dataInt32, w.viewInt32, w.viewSize), w);
    case 2: {
      const auto floats = samples(w.dataFloat, w.viewFloat, w.viewSize);
      std::vector<double> widened(floats.begin(), floats.end());
      return scopeWaveArray(std::span<const double>(widened), w);
    }
    default:
      QX_THROW(QXException("Not supported scope sample format " + std::to_string(static_cast<unsigned>(w.sampleformat))));
  }
}

// Fixed field names, then the union of the waves' column names. A name met
// among both double and integer columns is kept once, as a double column.
// A column named like a fixed field (the sweeper's per-point "flags") takes
// that field over, as it does in the Python result: a struct cannot hold
// two fields of one name.
template <typename W>
struct ColumnFields {
  std::vector<std::string> names;
  std::map<std::string, std::size_t> doubleField;
  std::map<std::string, std::size_t> integerField;
};

template <typename W, typename Integers>
ColumnFields<W> columnFields(const std::vector<W>& waves, const std::vector<std::string>& fixed, Integers integers) {
  ColumnFields<W> f;
  f.names = fixed;
  std::set<std::string> doubles;
  std::set<std::string> ints;
  for (const auto& w : waves) {
    for (const auto& [name, _] : w.doubleColumns()) doubles.insert(name);
    for (const auto& name : integers(w)) ints.insert(name);
  }
  auto fieldFor = [&f, &fixed](const std::string& name) {
    const auto at = std::find(fixed.begin(), fixed.end(), name);
    if (at != fixed.end()) return static_cast<std::size_t>(at - fixed.begin());
    f.names.push_back(name);
    return f.names.size() - 1;
  };
  for (const auto& name : doubles) f.doubleField[name] = fieldFor(name);
  for (const auto& name : ints) {
    if (doubles.count(name) != 0) {
      QX_LOG(warning) << "MAT file: integer column " << name << " has the name of a double column; not saved.";
      continue;
    }
    f.integerField[name] = fieldFor(name);
  }
  return f;
}

template <typename W>
void placeDoubleColumns(MATStruct& s, std::uint64_t j, const W& w, const ColumnFields<W>& f) {
  for (const auto& [name, values] : w.doubleColumns()) {
    s.setField(0, j, f.doubleField.at(name), makeMatrix<double>(1, values.size(), toMatValues<double>(values)));
  }
}

std::vector<std::string> noIntegers(const auto&) { return {}; }

}  // namespace

std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreScopeWave>& chunk, bool typed) {
  static const auto& typedNames = *new std::vector<std::string>{
      "header",         "wave",          "timestamp",      "triggertimestamp", "dt",
      "channelenable",  "channelinput",  "triggerenable",  "triggerinput",     "channelbwlimit",
      "channelmath",    "channelscaling", "sequencenumber", "segmentnumber",    "blocknumber",
      "totalsamples",   "datatransfermode", "blockmarker",  "flags",            "sampleformat"};
  static const auto& plainNames =
      *new std::vector<std::string>{"dt", "scopechannel", "triggerchannel", "bwlimit", "wave"};
  const auto n = chunk.data.size();
  auto s = std::make_shared<MATStruct>("", 1, n, typed ? typedNames : plainNames);
  for (std::uint64_t j = 0; j < n; ++j) {
    const auto& w = chunk.data[j];
    if (!typed) {
      s->setField(0, j, 0, makeDoubleScalar(w.dt));
      s->setField(0, j, 1, makeUint8Scalar(w.channelinput[0]));
      s->setField(0, j, 2, makeUint8Scalar(w.triggerinput));
      s->setField(0, j, 3, makeUint8Scalar(w.channelbwlimit[0]));
      const auto wave = samples(w.dataInt16, w.viewInt16, w.viewSize);
      s->setField(0, j, 4, makeMatrix<std::int16_t>(1, wave.size(), toMatValues<std::int16_t>(wave)));
      continue;
    }
    const std::shared_ptr<MATBase> values[] = {
        makeChunkHeaderStruct(chunk.header ? *chunk.header : ChunkHeader()),
        typedScopeWave(w),
        makeUint64Scalar(w.timestamp),
        makeUint64Scalar(w.triggertimestamp),
        makeDoubleScalar(w.dt),
        bytesOf(w.channelenable),
        bytesOf(w.channelinput),
        makeUint8Scalar(w.triggerenable),
        makeUint8Scalar(w.triggerinput),
        bytesOf(w.channelbwlimit),
        bytesOf(w.channelmath),
        bytesOf(w.channelscaling),
        makeUint32Scalar(w.sequencenumber),
        makeUint32Scalar(w.segmentnumber),
        makeUint32Scalar(w.blocknumber),
        makeUint64Scalar(w.totalsamples),
        makeUint8Scalar(w.datatransfermode),
        makeUint8Scalar(w.blockmarker),
        makeUint8Scalar(w.flags),
        makeUint8Scalar(w.sampleformat)};
    for (std::size_t f = 0; f < typedNames.size(); ++f) s->setField(0, j, f, values[f]);
  }
  return s;
}

std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CorePwaWave>& chunk, bool) {
  static const auto& names =
      *new std::vector<std::string>{"timestamp", "samplecount", "inputselect", "oscelect", "harmonic",
                                    "frequency", "type",        "mode",        "overflow", "commensurable",
                                    "binphase",  "x",           "y",           "countbin"};
  const auto n = chunk.data.size();
  auto s = std::make_shared<MATStruct>("", 1, n, names);
  for (std::uint64_t j = 0; j < n; ++j) {
    const auto& w = chunk.data[j];
    MatValues<double> binphase, x, y;
    MatValues<std::uint32_t> countbin;
    for (const auto& bin : w.bins) {
      binphase.push_back(bin.binphase);
      x.push_back(bin.x);
      y.push_back(bin.y);
      countbin.push_back(bin.countbin);
    }
    const auto b = w.bins.size();
    const std::shared_ptr<MATBase> values[] = {
        makeUint64Scalar(w.timestamp), makeUint64Scalar(w.samplecount), makeUint32Scalar(w.inputselect),
        makeUint32Scalar(w.oscselect), makeUint32Scalar(w.harmonic),    makeDoubleScalar(w.frequency),
        makeUint8Scalar(w.type),       makeUint8Scalar(w.mode),         makeUint8Scalar(w.overflow),
        makeUint8Scalar(w.commensurable),
        makeMatrix<double>(1, b, std::move(binphase)), makeMatrix<double>(1, b, std::move(x)),
        makeMatrix<double>(1, b, std::move(y)),        makeMatrix<std::uint32_t>(1, b, std::move(countbin))};
    for (std::size_t f = 0; f < names.size(); ++f) s->setField(0, j, f, values[f]);
  }
  return s;
}

std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreAdvisorWave>& chunk, bool) {
  if (chunk.data.empty()) return makeEmptyMatrix();
  static const auto& fixed = *new std::vector<std::string>{"timestamp", "samplecount", "flags", "sampleformat"};
  const auto f = columnFields(chunk.data, fixed, [](const CoreAdvisorWave& w) { return noIntegers(w); });
  auto s = std::make_shared<MATStruct>("", 1, chunk.data.size(), f.names);
  for (std::uint64_t j = 0; j < chunk.data.size(); ++j) {
    const auto& w = chunk.data[j];
    s->setField(0, j, 0, makeUint64Scalar(w.timestamp));
    s->setField(0, j, 1, makeUint64Scalar(w.samplecount));
    s->setField(0, j, 2, makeUint8Scalar(w.flags));
    s->setField(0, j, 3, makeUint8Scalar(w.sampleformat));
    placeDoubleColumns(*s, j, w, f);
  }
  return s;
}

std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreSpectrumWave>& chunk, bool) {
  if (chunk.data.empty()) return makeEmptyMatrix();
  static const auto& fixed =
      *new std::vector<std::string>{"timestamp", "samplecount", "flags",          "sampleformat", "spectrummode",
                                    "window",    "bandwidth",   "rate",           "center",       "resolution",
                                    "aliasingreject", "nenbw",  "overlap"};
  const auto f = columnFields(chunk.data, fixed, [](const CoreSpectrumWave& w) { return noIntegers(w); });
  auto s = std::make_shared<MATStruct>("", 1, chunk.data.size(), f.names);
  for (std::uint64_t j = 0; j < chunk.data.size(); ++j) {
    const auto& w = chunk.data[j];
    const std::shared_ptr<MATBase> values[] = {
        makeUint64Scalar(w.timestamp),     makeUint64Scalar(w.samplecount), makeUint8Scalar(w.flags),
        makeUint8Scalar(w.sampleformat),   makeUint8Scalar(w.spectrummode), makeUint8Scalar(w.window),
        makeDoubleScalar(w.bandwidth),     makeDoubleScalar(w.rate),        makeDoubleScalar(w.center),
        makeDoubleScalar(w.resolution),    makeDoubleScalar(w.aliasingreject), makeDoubleScalar(w.nenbw),
        makeDoubleScalar(w.overlap)};
    for (std::size_t k = 0; k < fixed.size(); ++k) s->setField(0, j, k, values[k]);
    placeDoubleColumns(*s, j, w, f);
  }
  return s;
}

std::shared_ptr<MATBase> chunkToMat(const qxDataChunk<CoreSweeperWave>& chunk, bool) {
  if (chunk.data.empty()) return makeEmptyMatrix();
  static const auto& fixed = *new std::vector<std::string>{"header",       "timestamp", "samplecount", "flags",
                                                           "sampleformat", "sweepmode", "bandwidthmode"};
  const auto f = columnFields(chunk.data, fixed, [](const CoreSweeperWave& w) {
    std::vector<std::string> names;
    for (const auto& [name, _] : w.integerColumns()) names.push_back(name);
    return names;
  });
  auto s = std::make_shared<MATStruct>("", 1, chunk.data.size(), f.names);
  for (std::uint64_t j = 0; j < chunk.data.size(); ++j) {
    const auto& w = chunk.data[j];
    s->setField(0, j, 0, makeChunkHeaderStruct(chunk.header ? *chunk.header : ChunkHeader()));
    s->setField(0, j, 1, makeUint64Scalar(w.timestamp));
    s->setField(0, j, 2, makeUint64Scalar(w.samplecount));
    s->setField(0, j, 3, makeUint8Scalar(w.flags));
    s->setField(0, j, 4, makeUint8Scalar(w.sampleformat));
    s->setField(0, j, 5, makeUint8Scalar(w.sweepmode));
    s->setField(0, j, 6, makeUint8Scalar(w.bandwidthmode));
    placeDoubleColumns(*s, j, w, f);
    for (const auto& [name, values] : w.integerColumns()) {
      const auto at = f.integerField.find(name);
      if (at == f.integerField.end()) continue;
      s->setField(0, j, at->second,
                  makeMatrix<std::uint64_t>(1, values.size(), toMatValues<std::uint64_t>(values)));
    }
  }
  return s;
}

}  // namespace qorvex
