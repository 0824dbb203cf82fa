#include "qxInterface/qxPython/py_data.hpp"

#include <pybind11/complex.h>

#include <array>
#include <complex>
#include <cstring>
#include <stdexcept>

#include "io/protocol/device/qxcom/vector_element_type.hpp"
#include "logging/logger.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/waves/brisk_vector_data.hpp"
#include "qxInterface/qxCore/waves/core_advisor_wave.hpp"
#include "qxInterface/qxCore/waves/core_pwa_wave.hpp"
#include "qxInterface/qxCore/waves/core_scope_wave.hpp"
#include "qxInterface/qxCore/waves/core_spectrum_wave.hpp"
#include "qxInterface/qxCore/waves/core_sweeper_wave.hpp"
#include "qxInterface/qxCore/save/mat/mattree.hpp"
#include "qxInterface/qxPython/demod_column_poll.hpp"
#include "qxInterface/qxPython/interned_keys.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/utf8_text.hpp"

namespace qorvex::python {

namespace {

py::handle timeKey() {
  static const auto key = internedKeys({"time"});
  return key[0];
}

template <typename V>
py::array_t<V> newArray(const std::vector<py::ssize_t>& shape) {
  return py::array_t<V>(shape);
}

template <typename V>
py::array_t<V> oneElement(V value) {
  py::array_t<V> a(py::ssize_t{1});
  *a.mutable_data() = value;
  return a;
}

// One column array of a chunk: its key, the array at the seed's shape and the
// record field it takes.
template <typename V, typename Get>
struct Column {
  using Value = V;
  const char* key;
  Get get;
  py::array_t<V> array;
  V* out;
};

template <typename V, typename Get>
Column<V, Get> column(const char* key, const std::vector<py::ssize_t>& shape, Get get) {
  py::array_t<V> a = newArray<V>(shape);
  V* out = a.mutable_data();
  return Column<V, Get>{key, std::move(get), std::move(a), out};
}

// Fills every column in one pass over the records: sample i at flat index i
// of each array.
template <typename R, typename... Columns>
void fillColumns(const std::vector<R>& records, Columns&... columns) {
  const std::size_t n = records.size();
  for (std::size_t i = 0; i < n; ++i) {
    const R& record = records[i];
    ((columns.out[i] = static_cast<typename Columns::Value>(columns.get(record))), ...);
  }
}

// The same, then the arrays go into the dictionary in the order given.
template <typename R, typename... Columns>
void fillColumns(py::dict& dict, const std::vector<R>& records, Columns... columns) {
  fillColumns(records, columns...);
  ((dict[columns.key] = std::move(columns.array)), ...);
}

template <typename R, typename... Columns>
void fillColumns(ChunkDictSeed& seed, const std::vector<R>& records, Columns... columns) {
  fillColumns(seed.dict, records, std::move(columns)...);
}

py::str decodeStrict(const char* data, std::size_t size) {
  PyObject* s = PyUnicode_DecodeUTF8(data, static_cast<Py_ssize_t>(size), "strict");
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

py::object receivedText(const std::string& text) { return receivedTextToPython(text.data(), text.size()); }
py::object receivedText(const char* data, std::size_t size) { return receivedTextToPython(data, size); }

template <typename T>
py::object nodeToPython(qxData<T>& node, bool debug);

}  // namespace

py::object receivedTextToPython(const char* data, std::size_t size) {
  PyObject* s = PyUnicode_DecodeUTF8(data, static_cast<Py_ssize_t>(size), "strict");
  if (s != nullptr) return py::reinterpret_steal<py::str>(s);
  // Only text that is not UTF-8 goes as bytes: a failure to make the string
  // (no memory) is the caller's error, not another key.
  if (PyErr_ExceptionMatches(PyExc_UnicodeDecodeError) == 0) throw py::error_already_set();
  PyErr_Clear();
  return py::bytes(data, size);
}

py::str textToPython(const std::string& text) {
  PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
  if (s == nullptr) {
    // Out of memory: the interpreter's MemoryError is the error.
    if (PyErr_ExceptionMatches(PyExc_UnicodeDecodeError) == 0) throw py::error_already_set();
    PyErr_Clear();
    QX_THROW(QXException("Could not allocate string object! The text is not UTF-8: '" + escapeForMessage(text) +
                         "' (the bytes that are not UTF-8 shown as \\xNN)."));
  }
  return py::reinterpret_steal<py::str>(s);
}

py::list textListToPython(const std::vector<std::string>& texts) {
  py::list list = newList();
  for (const std::string& t : texts) list.append(textToPython(t));
  return list;
}

py::array doublesToPython(const std::vector<double>& values) {
  py::array_t<double> a(static_cast<py::ssize_t>(values.size()));
  if (!values.empty()) std::memcpy(a.mutable_data(), values.data(), values.size() * sizeof(double));
  return a;
}

py::array scalarToPython(double value) { return oneElement<double>(value); }

ChunkDictSeed makeChunkDict(const std::shared_ptr<ChunkHeader>& header, std::size_t count) {
  ChunkDictSeed seed;
  seed.shape = {static_cast<py::ssize_t>(count)};
  if (header && (header->gridrows != 0 || header->gridcols != 0)) {
    const std::uint64_t cells = std::uint64_t{header->gridrows} * std::uint64_t{header->gridcols};
    if (cells == count) {
      seed.shape = {static_cast<py::ssize_t>(header->gridrows), static_cast<py::ssize_t>(header->gridcols)};
    } else {
      QX_LOG(warning) << "Grid of " << header->gridrows << " x " << header->gridcols << " does not match "
                      << count << " elements; data returned unshaped.";
    }
  }
  if (header && header->isHeaderValid()) seed.dict["header"] = chunkHeaderToDict(*header);
  return seed;
}

py::dict chunkHeaderToDict(const ChunkHeader& h) {
  py::dict d = newDict();
  d["systemtime"] = oneElement<std::uint64_t>(h.systemtime);
  d["createdtimestamp"] = oneElement<std::uint64_t>(h.createdtimestamp);
  d["changedtimestamp"] = oneElement<std::uint64_t>(h.changedtimestamp);
  d["flags"] = oneElement<std::uint32_t>(h.flags);
  d["moduleflags"] = oneElement<std::uint32_t>(h.moduleflags);
  d["chunksizebytes"] = oneElement<std::uint64_t>(h.chunksizebytes);
  d["name"] = textToPython(h.name);
  d["status"] = oneElement<std::uint32_t>(h.status);
  d["groupindex"] = oneElement<std::uint32_t>(h.groupindex);
  d["color"] = oneElement<std::uint32_t>(h.color);
  d["activerow"] = oneElement<std::uint32_t>(h.activerow);
  d["triggernumber"] = oneElement<std::uint64_t>(h.triggernumber);
  d["gridrows"] = oneElement<std::uint32_t>(h.gridrows);
  d["gridcols"] = oneElement<std::uint32_t>(h.gridcols);
  d["gridmode"] = oneElement<std::uint32_t>(h.gridmode);
  d["gridoperation"] = oneElement<std::uint32_t>(h.gridoperation);
  d["griddirection"] = oneElement<std::uint32_t>(h.griddirection);
  d["gridrepetitions"] = oneElement<std::uint32_t>(h.gridrepetitions);
  d["gridcoldelta"] = oneElement<double>(h.gridcoldelta);
  d["gridcoloffset"] = oneElement<double>(h.gridcoloffset);
  d["gridrowdelta"] = oneElement<double>(h.gridrowdelta);
  d["gridrowoffset"] = oneElement<double>(h.gridrowoffset);
  d["bandwidth"] = oneElement<double>(h.bandwidth);
  d["center"] = oneElement<double>(h.center);
  d["nenbw"] = oneElement<double>(h.nenbw);
  return d;
}

py::dict chunkTimeDict(const SampleLossState& s) {
  static const auto keys =
      internedKeys({"trigger", "dataloss", "blockloss", "ratechange", "invalidtimestamp", "mindelta"});
  py::dict d = newDict();
  d[keys[0]] = newInt(s.trigger);
  d[keys[1]] = py::bool_(s.dataloss);
  d[keys[2]] = py::bool_(s.blockloss);
  d[keys[3]] = py::bool_(s.ratechange);
  d[keys[4]] = py::bool_(s.invalidtimestamp);
  d[keys[5]] = newInt(s.mindelta);
  if (s.dataloss) {
    QX_LOG(warning) << "Data loss detected. Check data loss indicators.";
  }
  if (s.invalidtimestamp) {
    QX_LOG(warning) << "Timestamp delta detected. Timestamp data may be invalid.";
  }
  return d;
}

namespace {

template <typename V>
py::object copyElements(const ByteBuffer* bytes, std::size_t elementSize) {
  const std::size_t count = bytes ? bytes->size() / elementSize : 0;
  py::array_t<V> a(static_cast<py::ssize_t>(count));
  if (count != 0) std::memcpy(a.mutable_data(), bytes->data(), count * elementSize);
  return a;
}

}  // namespace

py::object vectorElementsToPython(std::uint32_t elementType, const ByteBuffer* bytes) {
  switch (elementType) {
    case 0: return copyElements<std::uint8_t>(bytes, 1);
    case 1: return copyElements<std::uint16_t>(bytes, 2);
    case 2: return copyElements<std::uint32_t>(bytes, 4);
    case 3: return copyElements<std::uint64_t>(bytes, 8);
    case 4: return copyElements<float>(bytes, 4);
    case 5: return copyElements<double>(bytes, 8);
    case 6: {
      if (!bytes || bytes->empty() || (*bytes)[0] == 0) return py::str("");
      std::size_t size = bytes->size();
      if ((*bytes)[size - 1] == 0) --size;
      return receivedText(reinterpret_cast<const char*>(bytes->data()), size);
    }
    case 7: return copyElements<std::complex<float>>(bytes, 8);
    case 8: return copyElements<std::complex<double>>(bytes, 16);
    default: elementTypeError(elementType);
  }
}

py::dict demodChunkToPython(const qxDataChunk<CoreDemodSample>& chunk, DemodColumns& columns) {
  ChunkDictSeed seed = makeChunkDict(chunk.header, columns.size());
  py::dict time = chunkTimeDict(chunk);
  // The columns are let go only once the dict is whole.
  columns.placeInto(seed.dict, seed.shape);
  seed.dict[timeKey()] = std::move(time);
  columns.release();
  return std::move(seed.dict);
}

py::dict sampleToPython(const CoreDemodSample& s) {
  py::dict d = newDict();
  d["timestamp"] = oneElement<std::uint64_t>(s.timestamp);
  d["x"] = oneElement<double>(s.x);
  d["y"] = oneElement<double>(s.y);
  d["frequency"] = oneElement<double>(s.frequency);
  d["phase"] = oneElement<double>(s.phase);
  d["dio"] = oneElement<std::uint32_t>(s.dio);
  d["trigger"] = oneElement<std::uint32_t>(s.trigger);
  d["auxin0"] = oneElement<double>(s.auxin0);
  d["auxin1"] = oneElement<double>(s.auxin1);
  return d;
}

py::dict sampleToPython(const CoreAuxInSample& s) {
  py::dict d = newDict();
  d["timestamp"] = oneElement<std::uint64_t>(s.timestamp);
  d["ch0"] = oneElement<double>(s.ch0);
  d["ch1"] = oneElement<double>(s.ch1);
  return d;
}

py::dict sampleToPython(const CoreDioSample& s) {
  py::dict d = newDict();
  d["timestamp"] = oneElement<std::uint64_t>(s.timestamp);
  d["dio"] = oneElement<std::uint32_t>(s.dio);
  return d;
}

namespace {

// ---- chunks with column arrays ----

py::object chunkToPython(const qxDataChunk<CoreDemodSample>& c, bool, bool) {
  DemodColumns columns(c.data.size());
  columns.append(c.data.data(), c.data.size());
  return demodChunkToPython(c, columns);
}

py::object chunkToPython(const qxDataChunk<CoreAuxInSample>& c, bool, bool) {
  ChunkDictSeed seed = makeChunkDict(c.header, c.data.size());
  const auto& shape = seed.shape;
  fillColumns(seed, c.data, column<std::uint64_t>("timestamp", shape, [](auto& s) { return s.timestamp; }),
              column<double>("auxin0", shape, [](auto& s) { return s.ch0; }),
              column<double>("auxin1", shape, [](auto& s) { return s.ch1; }));
  seed.dict[timeKey()] = chunkTimeDict(c);
  return std::move(seed.dict);
}

py::object chunkToPython(const qxDataChunk<CoreDioSample>& c, bool, bool) {
  ChunkDictSeed seed = makeChunkDict(c.header, c.data.size());
  const auto& shape = seed.shape;
  fillColumns(seed, c.data, column<std::uint64_t>("timestamp", shape, [](auto& s) { return s.timestamp; }),
              column<std::uint32_t>("dio", shape, [](auto& s) { return s.dio; }));
  seed.dict[timeKey()] = chunkTimeDict(c);
  return std::move(seed.dict);
}

py::object chunkToPython(const qxDataChunk<CoreImpedanceSample>& c, bool, bool) {
  ChunkDictSeed seed = makeChunkDict(c.header, c.data.size());
  const auto& shape = seed.shape;
  fillColumns(seed, c.data, column<std::uint64_t>("timestamp", shape, [](auto& s) { return s.timestamp; }),
              column<std::complex<double>>("z", shape,
                                           [](auto& s) { return std::complex<double>(s.realz, s.imagz); }),
              column<double>("frequency", shape, [](auto& s) { return s.frequency; }),
              column<double>("phase", shape, [](auto& s) { return s.phase; }),
              column<std::uint32_t>("flags", shape, [](auto& s) { return s.flags; }),
              column<std::uint32_t>("trigger", shape, [](auto& s) { return s.trigger; }),
              column<double>("param0", shape, [](auto& s) { return s.param0; }),
              column<double>("param1", shape, [](auto& s) { return s.param1; }),
              column<double>("drive", shape, [](auto& s) { return s.drive; }),
              column<double>("bias", shape, [](auto& s) { return s.bias; }));
  seed.dict[timeKey()] = chunkTimeDict(c);
  return std::move(seed.dict);
}

py::object chunkToPython(const qxDataChunk<CoreCounterSample>& c, bool, bool) {
  ChunkDictSeed seed = makeChunkDict(c.header, c.data.size());
  const auto& shape = seed.shape;
  fillColumns(seed, c.data, column<std::uint64_t>("timestamp", shape, [](auto& s) { return s.timestamp; }),
              column<std::int32_t>("counter", shape, [](auto& s) { return s.counter; }),
              column<std::int32_t>("trigger", shape, [](auto& s) { return s.trigger; }));
  return std::move(seed.dict);
}

py::object chunkToPython(const qxDataChunk<CoreTriggerSample>& c, bool, bool) {
  ChunkDictSeed seed = makeChunkDict(c.header, c.data.size());
  const auto& shape = seed.shape;
  fillColumns(seed, c.data, column<std::uint64_t>("timestamp", shape, [](auto& s) { return s.timestamp; }),
              column<std::uint64_t>("sampletick", shape, [](auto& s) { return s.sampletick; }),
              column<std::uint32_t>("trigger", shape, [](auto& s) { return s.trigger; }),
              column<std::uint32_t>("missedtriggers", shape, [](auto& s) { return s.missedtriggers; }),
              column<std::uint32_t>("awgtrigger", shape, [](auto& s) { return s.awgtrigger; }),
              column<std::uint32_t>("dio", shape, [](auto& s) { return s.dio; }),
              column<std::uint32_t>("sequenceindex", shape, [](auto& s) { return s.sequenceindex; }));
  return std::move(seed.dict);
}

py::object chunkToPython(const qxDataChunk<CoreComplex>& c, bool, bool) {
  ChunkDictSeed seed = makeChunkDict(c.header, c.data.size());
  const auto& shape = seed.shape;
  fillColumns(seed, c.data, column<std::uint64_t>("timestamp", shape, [](auto& s) { return s.timestamp; }),
              column<std::complex<double>>("value", shape,
                                           [](auto& s) { return std::complex<double>(s.real, s.imag); }));
  return std::move(seed.dict);
}

// A node that is not typed gives the bare value column.
template <typename V, typename R>
py::object valueChunk(const qxDataChunk<R>& c, bool typed) {
  ChunkDictSeed seed = makeChunkDict(c.header, c.data.size());
  auto value = column<V>("value", seed.shape, [](auto& s) { return s.value; });
  if (!typed) {
    fillColumns(c.data, value);
    return std::move(value.array);
  }
  fillColumns(seed, c.data, column<std::uint64_t>("timestamp", seed.shape, [](auto& s) { return s.timestamp; }),
              value);
  return std::move(seed.dict);
}

py::object chunkToPython(const qxDataChunk<CoreDouble>& c, bool typed, bool) { return valueChunk<double>(c, typed); }

py::object chunkToPython(const qxDataChunk<CoreInteger>& c, bool typed, bool) {
  return valueChunk<std::int64_t>(c, typed);
}

py::object chunkToPython(const qxDataChunk<CoreString>& c, bool, bool) {
  ChunkDictSeed seed = makeChunkDict(c.header, c.data.size());
  py::array_t<std::uint64_t> timestamps = newArray<std::uint64_t>(seed.shape);
  std::uint64_t* stamps = timestamps.mutable_data();
  py::array values(py::dtype("object"), seed.shape);
  auto** slots = static_cast<PyObject**>(values.mutable_data());
  for (std::size_t i = 0; i < c.data.size(); ++i) {
    stamps[i] = c.data[i].timestamp;
    py::object s = receivedText(c.data[i].value);
    PyObject* old = slots[i];
    slots[i] = s.release().ptr();
    Py_XDECREF(old);
  }
  seed.dict["timestamp"] = timestamps;
  seed.dict["value"] = values;
  return std::move(seed.dict);
}

// ---- records that become lists ----

py::object chunkToPython(const qxDataChunk<CoreAsyncReply>& c, bool, bool) {
  py::list list = newList();
  for (const CoreAsyncReply& r : c.data) {
    py::dict d = newDict();
    d["timestamp"] = py::int_(r.timestamp);
    d["sampletimestamp"] = py::int_(r.sampletimestamp);
    d["command"] = py::int_(r.command);
    d["resultcode"] = py::int_(static_cast<std::int32_t>(r.resultcode));
    d["tag"] = py::int_(r.tag);
    list.append(d);
  }
  return list;
}

py::object chunkToPython(const qxDataChunk<std::string>& c, bool, bool) {
  py::list list = newList();
  const bool withHeader = c.header && c.header->isHeaderValid();
  for (const std::string& value : c.data) {
    if (!withHeader) {
      list.append(receivedText(value));
      continue;
    }
    ChunkDictSeed seed = makeChunkDict(c.header, 1);
    seed.dict["value"] = receivedText(value);
    list.append(seed.dict);
  }
  return list;
}

py::object chunkToPython(const qxDataChunk<CoreTreeChange>& c, bool, bool) {
  py::list list = newList();
  for (const CoreTreeChange& change : c.data) {
    ChunkDictSeed seed = makeChunkDict(c.header, 1);
    seed.dict["action"] = py::int_(change.action);
    seed.dict["name"] = receivedText(change.name);
    list.append(seed.dict);
  }
  return list;
}

py::dict pwaToPython(const CorePwaWave& w, const std::shared_ptr<ChunkHeader>& header) {
  ChunkDictSeed seed = makeChunkDict(header, 1);
  const std::vector<py::ssize_t> bins = {static_cast<py::ssize_t>(w.bins.size())};
  py::dict& d = seed.dict;
  fillColumns(d, w.bins, column<double>("binphase", bins, [](auto& b) { return b.binphase; }),
              column<double>("x", bins, [](auto& b) { return b.x; }),
              column<double>("y", bins, [](auto& b) { return b.y; }),
              column<std::uint32_t>("countbin", bins, [](auto& b) { return b.countbin; }));
  d["timestamp"] = py::int_(w.timestamp);
  d["samplecount"] = py::int_(w.samplecount);
  d["inputselect"] = py::int_(w.inputselect);
  d["oscselect"] = py::int_(w.oscselect);
  d["harmonic"] = py::int_(w.harmonic);
  d["frequency"] = py::float_(w.frequency);
  d["type"] = py::int_(w.type);
  d["mode"] = py::int_(w.mode);
  d["overflow"] = py::int_(w.overflow);
  d["commensurable"] = py::int_(w.commensurable);
  return std::move(seed.dict);
}

py::object chunkToPython(const qxDataChunk<CorePwaWave>& c, bool, bool) {
  py::list list = newList();
  for (const CorePwaWave& w : c.data) list.append(pwaToPython(w, c.header));
  return list;
}

template <typename V>
std::pair<const V*, std::size_t> scopeSamples(const std::vector<V>& owned, const V* view, std::size_t viewSize) {
  if (!owned.empty() || view == nullptr) return {owned.data(), owned.size()};
  return {view, viewSize};
}

// The typed "wave" array; never reads beyond the record's sample vector.
template <typename V>
py::object scopeWaveArray(std::pair<const V*, std::size_t> samples, std::uint64_t channels,
                          std::uint64_t perChannel, bool interleaved) {
  const std::uint64_t available = samples.second;
  const std::uint64_t stride = channels == 0 ? 0 : available / channels;
  // Fewer samples than the record claims: each channel keeps what it has.
  const std::uint64_t n = channels == 0 ? perChannel : std::min<std::uint64_t>(perChannel, stride);
  if (n != perChannel) {
    QX_LOG(warning) << "Scope record holds " << available << " samples, fewer than " << channels << " x "
                    << perChannel << "; wave truncated.";
  }
  std::vector<py::ssize_t> shape = interleaved
                                       ? std::vector<py::ssize_t>{static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(channels)}
                                       : std::vector<py::ssize_t>{static_cast<py::ssize_t>(channels), static_cast<py::ssize_t>(n)};
  py::array_t<V> a(shape);
  V* out = a.mutable_data();
  if (channels != 0 && n != 0) {
    if (interleaved) {
      std::memcpy(out, samples.first, n * channels * sizeof(V));
    } else {
      for (std::uint64_t ch = 0; ch < channels; ++ch) {
        std::memcpy(out + ch * n, samples.first + ch * stride, n * sizeof(V));
      }
    }
  }
  return a;
}

template <typename V, std::size_t N, typename S>
py::array_t<V> fourChannels(const std::array<S, N>& values) {
  py::array_t<V> a(static_cast<py::ssize_t>(N));
  for (std::size_t i = 0; i < N; ++i) a.mutable_data()[i] = static_cast<V>(values[i]);
  return a;
}

py::dict scopeToPython(const CoreScopeWave& w, bool typed, const std::shared_ptr<ChunkHeader>& header) {
  ChunkDictSeed seed = makeChunkDict(header, 1);
  py::dict& d = seed.dict;
  if (!typed) {
    auto samples = scopeSamples(w.dataInt16, w.viewInt16, w.viewSize);
    py::array_t<std::int16_t> wave(static_cast<py::ssize_t>(samples.second));
    if (samples.second != 0) std::memcpy(wave.mutable_data(), samples.first, samples.second * sizeof(std::int16_t));
    d["wave"] = wave;
    d["bwlimit"] = py::int_(w.channelbwlimit[0]);
    d["dt"] = py::float_(w.dt);
    d["scopechannel"] = py::int_(w.channelinput[0]);
    d["triggerchannel"] = py::int_(w.triggerinput);
    return std::move(seed.dict);
  }
  const std::uint64_t n = w.sampleCount();
  const std::uint64_t channels = std::min<std::uint32_t>(w.enabledchannels, 4);
  const bool interleaved = w.formatBit2();
  switch (w.sampleFormat()) {
    case 0: d["wave"] = scopeWaveArray(scopeSamples(w.dataInt16, w.viewInt16, w.viewSize), channels, n, interleaved); break;
    case 1: d["wave"] = scopeWaveArray(scopeSamples(w.dataInt32, w.viewInt32, w.viewSize), channels, n, interleaved); break;
    case 2: d["wave"] = scopeWaveArray(scopeSamples(w.dataFloat, w.viewFloat, w.viewSize), channels, n, interleaved); break;
    default: QX_LOG(error) << "Unknown scope sample format in PyData."; break;
  }
  d["timestamp"] = py::int_(w.timestamp);
  d["triggertimestamp"] = py::int_(w.triggertimestamp);
  d["dt"] = py::float_(w.dt);
  d["channelenable"] = fourChannels<std::int8_t>(w.channelenable);
  d["channelinput"] = fourChannels<std::int8_t>(w.channelinput);
  d["triggerenable"] = py::int_(w.triggerenable);
  d["triggerinput"] = py::int_(w.triggerinput);
  d["channelbwlimit"] = fourChannels<std::int8_t>(w.channelbwlimit);
  d["channelmath"] = fourChannels<std::int8_t>(w.channelmath);
  d["channelscaling"] = fourChannels<float>(w.channelscaling);
  d["channeloffset"] = fourChannels<double>(w.channeloffset);
  d["sequencenumber"] = py::int_(w.sequencenumber);
  d["segmentnumber"] = py::int_(w.segmentnumber);
  d["blocknumber"] = py::int_(w.blocknumber);
  d["totalsamples"] = py::int_(w.totalsamples);
  d["datatransfermode"] = py::int_(w.datatransfermode);
  d["blockmarker"] = py::int_(w.blockmarker);
  d["flags"] = py::int_(w.flags);
  d["sampleformat"] = py::int_(w.sampleformat);
  return std::move(seed.dict);
}

py::object chunkToPython(const qxDataChunk<CoreScopeWave>& c, bool typed, bool) {
  py::list list = newList();
  for (const CoreScopeWave& w : c.data) list.append(scopeToPython(w, typed, c.header));
  return list;
}

template <typename Columns>
void addDoubleColumns(py::dict& d, const Columns& columns) {
  for (const auto& [name, values] : columns) d[decodeStrict(name.data(), name.size())] = doublesToPython(values);
}

// One dictionary per wave, keys in this order: the fields every result wave
// has, its own fields (`addOwn`), its double columns, then `addColumns`.
template <typename Wave, typename AddOwn, typename AddColumns>
py::object wavesToPython(const qxDataChunk<Wave>& c, AddOwn addOwn, AddColumns addColumns) {
  py::list list = newList();
  for (const Wave& w : c.data) {
    ChunkDictSeed seed = makeChunkDict(c.header, 1);
    py::dict& d = seed.dict;
    d["timestamp"] = py::int_(w.timestamp);
    d["samplecount"] = py::int_(w.samplecount);
    d["flags"] = py::int_(w.flags);
    d["sampleformat"] = py::int_(w.sampleformat);
    addOwn(d, w);
    addDoubleColumns(d, w.doubleColumns());
    addColumns(d, w);
    list.append(seed.dict);
  }
  return list;
}

py::object chunkToPython(const qxDataChunk<CoreAdvisorWave>& c, bool, bool) {
  const auto none = [](py::dict&, const CoreAdvisorWave&) {};
  return wavesToPython(c, none, none);
}

py::object chunkToPython(const qxDataChunk<CoreSpectrumWave>& c, bool, bool) {
  return wavesToPython(c, [](py::dict& d, const CoreSpectrumWave& w) {
    d["spectrummode"] = py::int_(w.spectrummode);
    d["window"] = py::int_(w.window);
    d["bandwidth"] = py::float_(w.bandwidth);
    d["rate"] = py::float_(w.rate);
    d["center"] = py::float_(w.center);
    d["resolution"] = py::float_(w.resolution);
    d["aliasingreject"] = py::float_(w.aliasingreject);
    d["nenbw"] = py::float_(w.nenbw);
    d["overlap"] = py::float_(w.overlap);
  }, [](py::dict&, const CoreSpectrumWave&) {});
}

py::object chunkToPython(const qxDataChunk<CoreSweeperWave>& c, bool, bool) {
  return wavesToPython(c, [](py::dict& d, const CoreSweeperWave& w) {
    d["sweepmode"] = py::int_(w.sweepmode);
    d["bandwidthmode"] = py::int_(w.bandwidthmode);
  }, [](py::dict& d, const CoreSweeperWave& w) {
    for (const auto& [name, values] : w.integerColumns()) {
      py::array_t<std::uint64_t> a(static_cast<py::ssize_t>(values.size()));
      if (!values.empty()) std::memcpy(a.mutable_data(), values.data(), values.size() * sizeof(std::uint64_t));
      d[decodeStrict(name.data(), name.size())] = a;
    }
  });
}

// ---- vectors ----

py::dict vectorToPython(const CoreVectorData& v, const std::shared_ptr<ChunkHeader>& header, bool debug,
                        py::object vector) {
  ChunkDictSeed seed = makeChunkDict(header, 1);
  py::dict& d = seed.dict;
  d["timestamp"] = py::int_(v.timestamp);
  d["flags"] = py::int_(v.flags);
  d["vector"] = vector ? vector : vectorElementsToPython(v.elementType, v.data().get());
  if (debug) {
    const ByteBuffer* extra = v.extraHeader().get();
    const std::size_t words = extra ? extra->size() / 4 : 0;
    py::array_t<std::uint32_t> raw(static_cast<py::ssize_t>(words));
    if (words != 0) std::memcpy(raw.mutable_data(), extra->data(), words * 4);
    d["rawheader"] = raw;
    d["rawheaderversion"] = py::int_(packedExtraHeaderVersion(v.extraHeaderVersion()));
  }
  return std::move(seed.dict);
}

template <typename V>
py::object plainVectorChunk(const qxDataChunk<V>& c, bool debug) {
  py::list list = newList();
  for (const V& v : c.data) list.append(vectorToPython(v, c.header, debug, py::object()));
  return list;
}

py::object chunkToPython(const qxDataChunk<CoreVectorData>& c, bool, bool debug) { return plainVectorChunk(c, debug); }
py::object chunkToPython(const qxDataChunk<BriskWaveformVectorData>& c, bool, bool debug) {
  return plainVectorChunk(c, debug);
}

py::dict briskXyPair(const BriskDemodulatorVectorData& v) {
  const auto pairs = v.samplePairs();
  const double scaling = v.decodedHeader().scaling;
  py::array_t<double> x(static_cast<py::ssize_t>(pairs.size()));
  py::array_t<double> y(static_cast<py::ssize_t>(pairs.size()));
  double* xs = x.mutable_data();
  double* ys = y.mutable_data();
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    xs[i] = static_cast<double>(pairs[i].x) * scaling;
    ys[i] = static_cast<double>(pairs[i].y) * scaling;
  }
  py::dict d = newDict();
  d["x"] = x;
  d["y"] = y;
  return d;
}

py::object chunkToPython(const qxDataChunk<BriskDemodulatorVectorData>& c, bool, bool debug) {
  py::list list = newList();
  for (const BriskDemodulatorVectorData& v : c.data) {
    py::dict d = vectorToPython(v, c.header, debug, briskXyPair(v));
    const BriskDemodulatorHeader& h = v.decodedHeader();
    py::dict p = newDict();
    p["timestamp"] = py::int_(h.timestamp);
    p["dt"] = py::int_(h.dt);
    p["abortconfig"] = py::bool_(h.abortconfig);
    p["triggersource"] = py::int_(h.triggersource);
    p["triggerlength"] = py::int_(h.triggerlength);
    p["triggerindex"] = py::int_(h.triggerindex);
    p["triggertag"] = py::int_(h.triggertag);
    p["awgtag"] = py::int_(h.awgtag);
    p["scaling"] = py::float_(h.scaling);
    p["centerfreq"] = py::float_(h.centerfreq);
    p["oscillatorsource"] = py::int_(h.oscillatorsource);
    p["signalsource"] = py::int_(h.signalsource);
    d["properties"] = p;
    list.append(d);
  }
  return list;
}

py::object chunkToPython(const qxDataChunk<BriskResultLoggerVectorData>& c, bool, bool debug) {
  py::list list = newList();
  for (const BriskResultLoggerVectorData& v : c.data) {
    py::dict d = vectorToPython(v, c.header, debug, py::object());
    py::dict p = newDict();
    p["scaling"] = py::float_(v.decodedHeader().scaling);
    p["centerfreq"] = py::float_(v.decodedHeader().centerfreq);
    d["properties"] = p;
    list.append(d);
  }
  return list;
}

py::object chunkToPython(const qxDataChunk<BriskScopeVectorData>& c, bool, bool debug) {
  py::list list = newList();
  for (const BriskScopeVectorData& v : c.data) {
    py::dict d = vectorToPython(v, c.header, debug, py::object());
    const BriskScopeHeader& h = v.decodedHeader();
    py::dict p = newDict();
    p["sampletimestamp"] = py::int_(h.sampletimestamp);
    p["dt"] = py::int_(h.dt);
    p["scaling"] = py::float_(h.scaling);
    p["centerfreq"] = py::float_(h.centerfreq);
    p["triggertimestamp"] = py::int_(h.triggertimestamp);
    p["inputselect"] = py::int_(h.inputselect);
    p["averagecount"] = py::int_(h.averagecount);
    p["segments"] = py::int_(h.segments);
    p["totalsegments"] = py::int_(h.totalsegments);
    p["firstsegmentindex"] = py::int_(h.firstsegmentindex);
    p["missedtriggers"] = py::int_(h.missedtriggers);
    d["properties"] = p;
    list.append(d);
  }
  return list;
}

template <typename T>
py::object nodeToPython(qxData<T>& node, bool debug) {
  if (node.chunks.empty()) return py::list();
  const bool typed = node.isTimestamped();
  if (node.isModuleNode()) {
    py::list list = newList();
    for (const auto& chunk : node.chunks) list.append(chunkToPython(*chunk, typed, debug));
    return list;
  }
  return chunkToPython(*node.chunks.back(), typed, debug);
}

}  // namespace

PythonVisitor::PythonVisitor(QxNode& node, bool debug) : debug_(debug) { node.accept(*this); }

#define QORVEX_PY_VISIT(T) \
  void PythonVisitor::visit(qxData<T>& node) { result = nodeToPython(node, debug_); }
QORVEX_PY_VISIT(BriskDemodulatorVectorData)
QORVEX_PY_VISIT(BriskScopeVectorData)
QORVEX_PY_VISIT(BriskResultLoggerVectorData)
QORVEX_PY_VISIT(BriskWaveformVectorData)
QORVEX_PY_VISIT(CoreTriggerSample)
QORVEX_PY_VISIT(CoreCounterSample)
QORVEX_PY_VISIT(CoreImpedanceSample)
QORVEX_PY_VISIT(CoreVectorData)
QORVEX_PY_VISIT(CoreAsyncReply)
QORVEX_PY_VISIT(CoreAdvisorWave)
QORVEX_PY_VISIT(CoreSpectrumWave)
QORVEX_PY_VISIT(CoreSweeperWave)
QORVEX_PY_VISIT(CoreTreeChange)
QORVEX_PY_VISIT(CoreScopeWave)
QORVEX_PY_VISIT(CorePwaWave)
QORVEX_PY_VISIT(CoreComplex)
QORVEX_PY_VISIT(CoreDouble)
QORVEX_PY_VISIT(CoreDioSample)
QORVEX_PY_VISIT(CoreAuxInSample)
QORVEX_PY_VISIT(CoreDemodSample)
QORVEX_PY_VISIT(CoreInteger)
QORVEX_PY_VISIT(std::string)
QORVEX_PY_VISIT(CoreString)
#undef QORVEX_PY_VISIT

void PythonVisitor::visitReserved() { result = newList(); }
void PythonVisitor::visit(QxNodeNone&) { result = newList(); }

namespace {

// A key of a poll's result, placed before its value is made: a node converted
// (its columns let go, its leaf emptied) is then put in by replacing the
// placeholder, which needs no memory, so it is never lost to a failed
// insertion. A value that is not made takes its placeholder out again.
class KeyPlace {
public:
  KeyPlace(py::dict& d, py::object key) : d_(d), key_(std::move(key)) {
    if (PyDict_SetItem(d_.ptr(), key_.ptr(), Py_None) != 0) throw py::error_already_set();
  }
  KeyPlace(const KeyPlace&) = delete;
  KeyPlace& operator=(const KeyPlace&) = delete;
  ~KeyPlace() {
    if (!filled_ && PyDict_DelItem(d_.ptr(), key_.ptr()) != 0) PyErr_Clear();
  }
  void fill(const py::object& value) const {
    if (PyDict_SetItem(d_.ptr(), key_.ptr(), value.ptr()) != 0) throw py::error_already_set();
    filled_ = true;
  }

private:
  py::dict& d_;
  py::object key_;
  mutable bool filled_ = false;
};

py::object leafToPython(QxNode& node, bool debug, DemodColumnPoll* taken) {
  if (taken != nullptr) {
    if (py::object columns = taken->toPython(node)) return columns;
  }
  return PythonVisitor(node, debug).result;
}

py::object mattreeLeafToPython(Mattree& leaf, bool debug, bool release, DemodColumnPoll* taken) {
  if (!leaf.payload() || leaf.payload()->empty()) return newDict();
  py::object result = leafToPython(*leaf.get_value(), debug, taken);
  if (release) leaf.setValue(nullptr);
  return result;
}

// Fills `d` with the levels below `tree`. Each level's dict is in its
// parent's before it is filled, so that what a failed conversion made is
// reachable from the top. With `release` each leaf lets go of its node once
// converted, so that a node's samples and their arrays are not all alive at
// once.
void fillLevels(Mattree& tree, py::dict& d, bool debug, bool release, DemodColumnPoll* taken) {
  for (const auto& [name, field] : tree.fields()) {
    Mattree& child = *field.front();
    py::object key = receivedText(name.data(), name.size());
    if (child.fields().empty()) {
      const KeyPlace place(d, std::move(key));
      place.fill(mattreeLeafToPython(child, debug, release, taken));
    } else {
      py::dict below = newDict();
      d[key] = below;
      fillLevels(child, below, debug, release, taken);
    }
  }
}

py::object mattreeToPython(Mattree& tree, bool debug, bool release) {
  if (tree.fields().empty()) return mattreeLeafToPython(tree, debug, release, nullptr);
  py::dict d = newDict();
  fillLevels(tree, d, debug, release, nullptr);
  return d;
}

Mattree& storeInTree(Mattree& root, const std::string& path, std::shared_ptr<QxNode> node) {
  Mattree& leaf = root[pathToBranch(path, false, false)];
  leaf.clearPlaceholder();
  leaf.setValue(std::move(node));
  return leaf;
}

}  // namespace
py::object nodeListToPython(std::vector<std::shared_ptr<QxNode>>& nodes, bool flat, bool debug) {
  if (flat) {
    py::list pairs = newList();
    for (const auto& node : nodes) {
      py::object key = receivedText(node->path());
      pairs.append(py::make_tuple(key, PythonVisitor(*node, debug).result));
    }
    return py::module_::import("collections").attr("OrderedDict")(pairs);
  }
  Mattree root;
  for (auto& node : nodes) {
    const std::string path = node->path();
    storeInTree(root, path, std::move(node));
  }
  return mattreeToPython(root, debug, false);
}

py::object nodeMapToPython(const CoreNodeTree& nodes, bool flat, bool debug) {
  if (flat) {
    py::dict d = newDict();
    for (const auto& [path, node] : nodes) {
      d[receivedText(path)] = node ? PythonVisitor(*node, debug).result : py::list();
    }
    return d;
  }
  Mattree root;
  for (const auto& [path, node] : nodes) {
    if (node) storeInTree(root, path, node);
  }
  return mattreeToPython(root, debug, false);
}

py::object releaseNodeMapToPython(CoreNodeTree& nodes, bool flat, bool debug, DemodColumnPoll* taken,
                                  PartialConversion* failed) {
  py::dict d = newDict();
  if (flat) {
    try {
      for (auto& [path, node] : nodes) {
        const KeyPlace place(d, receivedText(path));
        place.fill(node ? leafToPython(*node, debug, taken) : newList());
        node.reset();
      }
    } catch (...) {
      if (failed != nullptr) *failed = {d, true};
      throw;
    }
    return d;
  }
  Mattree root;
  // Where each node went, to give back those not converted.
  std::vector<std::pair<Mattree*, std::shared_ptr<QxNode>*>> placed;
  placed.reserve(nodes.size());
  try {
    for (auto& [path, node] : nodes) {
      if (node) placed.emplace_back(&storeInTree(root, path, std::move(node)), &node);
    }
    if (root.fields().empty()) return mattreeLeafToPython(root, debug, true, taken);
    fillLevels(root, d, debug, true, taken);
  } catch (...) {
    for (auto& [leaf, node] : placed) {
      if (leaf->payload()) {
        *node = leaf->payload();
        leaf->setValue(nullptr);
      }
    }
    if (failed != nullptr) *failed = {d, false};
    throw;
  }
  return d;
}

}  // namespace qorvex::python
