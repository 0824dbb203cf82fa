#include "api/c/module_event_conversion.hpp"

#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <string>

#include "qxInterface/qxCore/nodes/core_node_visitor.hpp"
#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/waves/brisk_vector_data.hpp"
#include "qxInterface/qxCore/waves/core_advisor_wave.hpp"
#include "qxInterface/qxCore/waves/core_pwa_wave.hpp"
#include "qxInterface/qxCore/waves/core_scope_wave.hpp"
#include "qxInterface/qxCore/waves/core_spectrum_wave.hpp"
#include "qxInterface/qxCore/waves/core_sweeper_wave.hpp"
#include "qxInterface/qxCore/waves/core_vector_data.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/utf8_text.hpp"

namespace qorvex::capi {
namespace {

static_assert(offsetof(QXModuleEvent, header) == 8);
static_assert(offsetof(QXModuleEvent, valueType) == 16);
static_assert(offsetof(QXModuleEvent, path) == 24);
static_assert(offsetof(QXModuleEvent, value) == 280);
static_assert(offsetof(QXModuleEvent, headerStorage) == kModuleEventHeaderOffset);
static_assert(sizeof(QXModuleEvent) == kModuleEventValueOffset);
static_assert(sizeof(QXChunkHeader) == 184);
static_assert(sizeof(QXTriggerSample) == 40 && sizeof(QXCounterSample) == 16 && sizeof(QXImpedanceSample) == 80);
static_assert(sizeof(QXAsyncReply) == 24 && sizeof(QXTreeChange) == 36 && sizeof(QXTreeChangeTS) == 48);
static_assert(sizeof(QXByteArray) == 4 && sizeof(QXByteArrayTS) == 12);

constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

void initialiseBlock(QXModuleEvent* e, std::uint64_t allocated) {
  e->allocatedSize = allocated;
  e->header = &e->headerStorage;
  std::memset(&e->headerStorage, 0, sizeof(QXChunkHeader));
  e->valueType = 0;
  e->count = 0;
  e->value.untyped = reinterpret_cast<std::uint8_t*>(e) + kModuleEventValueOffset;
}

void copyName(char (&target)[32], const std::string& name) {
  const std::size_t n = std::min<std::size_t>(name.size(), 31);
  std::memcpy(target, name.data(), n);
  std::memset(target + n, 0, 32 - n);
}

class ModuleEventVisitor final : public CoreNodeVisitor {
public:
  ModuleEventVisitor(const CoreNodeTree::value_type& node, std::uint64_t chunkIndex, QXModuleEvent** event,
                     ModuleEventSet& events)
      : node_(node), chunkIndex_(chunkIndex), event_(event), events_(events) {}

  void visit(qxData<BriskDemodulatorVectorData>&) override { unsupported("Brisk demodulator vector"); }
  void visit(qxData<BriskScopeVectorData>&) override { unsupported("Brisk scope vector"); }
  void visit(qxData<BriskResultLoggerVectorData>&) override { unsupported("Brisk result logger vector"); }
  void visit(qxData<BriskWaveformVectorData>&) override { unsupported("Brisk waveform vector"); }
  void visit(qxData<CoreVectorData>&) override { unsupported("vector"); }
  void visit(qxData<CoreAdvisorWave>& node) override {
    auto& chunk = singleElementChunk(node);
    CoreAdvisorWave& wave = chunk.data.front();
    const std::uint64_t n = wave.samplecount;
    std::uint8_t* out = waveBlock(n, 24, 56, *chunk.header, QX_VALUE_TYPE_ADVISOR_WAVE);
    put(out, 0, wave.timestamp);
    put(out, 8, n);
    put(out, 16, wave.flags);
    put(out, 17, wave.sampleformat);
    std::memset(out + 18, 0, 14);
    const std::vector<double>* columns[] = {&wave.signal("grid"), &wave.signal("x"), &wave.signal("y")};
    writePoints(out + 32, n, columns, 3);
  }
  void visit(qxData<CoreSpectrumWave>& node) override {
    auto& chunk = singleElementChunk(node);
    CoreSpectrumWave& wave = chunk.data.front();
    const std::uint64_t n = wave.samplecount;
    std::uint8_t* out = waveBlock(n, 40, 128, *chunk.header, QX_VALUE_TYPE_SPECTRUM_WAVE);
    put(out, 0, wave.timestamp);
    put(out, 8, n);
    put(out, 16, wave.flags);
    put(out, 17, wave.sampleformat);
    put(out, 18, wave.spectrummode);
    put(out, 19, wave.window);
    std::memset(out + 20, 0, 12);
    const double fields[] = {wave.bandwidth, wave.rate,  wave.center, wave.resolution,
                             wave.aliasingreject, wave.nenbw, wave.overlap};
    for (std::size_t i = 0; i < 7; ++i) put(out, 32 + 8 * i, fields[i]);
    const std::vector<double>* columns[] = {&wave.signal("grid"), &wave.signal("filter"), &wave.signal("x"),
                                            &wave.signal("y"), &wave.signal("r")};
    writePoints(out + 88, n, columns, 5);
  }
  void visit(qxData<CoreSweeperWave>& node) override {
    auto& chunk = singleElementChunk(node);
    CoreSweeperWave& wave = chunk.data.front();
    if (wave.sampleformat == 3 || wave.sampleformat == 4) {
      QX_THROW(QXAPIException("Unsupported conversion of Brisk demodulator data."));
    }
    const std::uint64_t n = wave.samplecount;
    const std::size_t pointSize = wave.sampleformat == 0 ? 48 : wave.sampleformat == 1 ? 232
                                  : wave.sampleformat == 2 ? 288 : 0;
    std::uint8_t* out = waveBlock(n, pointSize, 320, *chunk.header, QX_VALUE_TYPE_SWEEPER_WAVE);
    put(out, 0, wave.timestamp);
    put(out, 8, n);
    put(out, 16, wave.flags);
    put(out, 17, wave.sampleformat);
    put(out, 18, wave.sweepmode);
    put(out, 19, wave.bandwidthmode);
    std::memset(out + 20, 0, 12);
    if (pointSize == 0) return;  // later formats carry the header only
    writeSweeperPoints(wave, out + 32, pointSize);
  }
  void visit(qxData<CoreScopeWave>& node) override {
    auto& chunk = singleElementChunk(node);
    const CoreScopeWave& wave = chunk.data.front();
    std::uint64_t enabled = 0;
    for (std::uint8_t e : wave.channelenable) enabled += e != 0 ? 1 : 0;
    if (wave.totalsamples > kMaxCount) QX_THROW(ApiCommandException());
    const std::uint64_t room = 4 * enabled * wave.totalsamples;
    QXModuleEvent* e = prepare(room + 384, *chunk.header);
    e->valueType = QX_VALUE_TYPE_SCOPE_WAVE_EX;
    e->count = 1;
    std::uint8_t* out = reinterpret_cast<std::uint8_t*>(e) + kModuleEventValueOffset;
    writeScopeHeader(wave, out);
    // The sample format is judged after the header is in place: the caller
    // then holds a prepared event without samples.
    const void* samples = nullptr;
    std::size_t bytes = 0;
    switch (wave.sampleformat) {
      case 0:
      case 4:
        samples = wave.dataInt16.data(), bytes = wave.dataInt16.size() * sizeof(std::int16_t);
        break;
      case 1:
      case 5:
        samples = wave.dataInt32.data(), bytes = wave.dataInt32.size() * sizeof(std::int32_t);
        break;
      case 2:
      case 6:
        samples = wave.dataFloat.data(), bytes = wave.dataFloat.size() * sizeof(float);
        break;
      default:
        QX_THROW(ApiCommandException());
    }
    bytes = std::min<std::uint64_t>(bytes, room);
    if (bytes != 0) std::memcpy(out + 376, samples, bytes);
  }
  void visit(qxData<CorePwaWave>& node) override {
    auto& chunk = singleElementChunk(node);
    const CorePwaWave& wave = chunk.data.front();
    const std::uint64_t bins = wave.bins.size();
    if (bins > kMaxCount) QX_THROW(ApiCommandException());
    QXModuleEvent* e = prepare(32 * bins + 48, *chunk.header);
    e->valueType = QX_VALUE_TYPE_PWA_WAVE;
    e->count = 1;
    std::uint8_t* out = reinterpret_cast<std::uint8_t*>(e) + kModuleEventValueOffset;
    put(out, 0, wave.timestamp);
    put(out, 8, wave.samplecount);
    put(out, 16, wave.inputselect);
    put(out, 20, wave.oscselect);
    put(out, 24, wave.harmonic);
    put(out, 28, static_cast<std::uint32_t>(bins));
    put(out, 32, wave.frequency);
    put(out, 40, wave.type);
    put(out, 41, wave.mode);
    put(out, 42, wave.overflow);
    put(out, 43, wave.commensurable);
    put(out, 44, std::uint32_t{0});
    for (std::uint64_t i = 0; i < bins; ++i) {
      std::uint8_t* bin = out + 48 + 32 * i;
      put(bin, 0, wave.bins[i].binphase);
      put(bin, 8, wave.bins[i].x);
      put(bin, 16, wave.bins[i].y);
      put(bin, 24, wave.bins[i].countbin);
      put(bin, 28, std::uint32_t{0});
    }
  }
  void visitReserved() override { unsupported("reserved"); }

  void visit(qxData<CoreTriggerSample>& node) override {
    records<QXTriggerSample>(node, QX_VALUE_TYPE_TRIGGER_SAMPLE, [](const CoreTriggerSample& s) {
      return QXTriggerSample{s.timestamp, s.sampletick, s.trigger, s.missedtriggers, s.awgtrigger, s.dio,
                             s.sequenceindex};
    });
  }
  void visit(qxData<CoreCounterSample>& node) override {
    records<QXCounterSample>(node, QX_VALUE_TYPE_COUNTER_SAMPLE, [](const CoreCounterSample& s) {
      return QXCounterSample{s.timestamp, static_cast<std::uint32_t>(s.counter), s.trigger};
    });
  }
  void visit(qxData<CoreImpedanceSample>& node) override {
    records<QXImpedanceSample>(node, QX_VALUE_TYPE_IMPEDANCE_SAMPLE, [](const CoreImpedanceSample& s) {
      return QXImpedanceSample{s.timestamp, s.realz, s.imagz,  s.frequency, s.phase, s.flags,
                               s.trigger,   s.param0, s.param1, s.drive,     s.bias};
    });
  }
  void visit(qxData<CoreAsyncReply>& node) override {
    records<QXAsyncReply>(node, QX_VALUE_TYPE_ASYNC_REPLY, [](const CoreAsyncReply& s) {
      return QXAsyncReply{s.timestamp, s.sampletimestamp, s.command, static_cast<std::uint16_t>(s.resultcode & 0xffff),
                          s.tag};
    });
  }
  void visit(qxData<CoreTreeChange>& node) override {
    if (node.isTimestamped()) {
      records<QXTreeChangeTS>(node, QX_VALUE_TYPE_TREE_CHANGE, [](const CoreTreeChange& s) {
        QXTreeChangeTS r{};
        r.timeStamp = s.timestamp;
        r.action = s.action;
        copyName(r.name, s.name);
        return r;
      });
    } else {
      records<QXTreeChange>(node, QX_VALUE_TYPE_TREE_CHANGE_PLAIN, [](const CoreTreeChange& s) {
        QXTreeChange r{};
        r.action = s.action;
        copyName(r.name, s.name);
        return r;
      });
    }
  }
  void visit(qxData<CoreComplex>& node) override {
    records<QXComplexData>(node, QX_VALUE_TYPE_COMPLEX_TS,
                           [](const CoreComplex& s) { return QXComplexData{s.timestamp, s.real, s.imag}; });
  }
  void visit(qxData<CoreDouble>& node) override {
    if (node.isTimestamped()) {
      records<QXDoubleDataTS>(node, QX_VALUE_TYPE_DOUBLE_TS,
                              [](const CoreDouble& s) { return QXDoubleDataTS{s.timestamp, s.value}; });
    } else {
      records<double>(node, QX_VALUE_TYPE_DOUBLE, [](const CoreDouble& s) { return s.value; });
    }
  }
  void visit(qxData<CoreInteger>& node) override {
    if (node.isTimestamped()) {
      records<QXIntegerDataTS>(node, QX_VALUE_TYPE_INTEGER_TS,
                               [](const CoreInteger& s) { return QXIntegerDataTS{s.timestamp, s.value}; });
    } else {
      records<std::int64_t>(node, QX_VALUE_TYPE_INTEGER, [](const CoreInteger& s) { return s.value; });
    }
  }
  void visit(qxData<CoreDioSample>& node) override {
    records<QXDIOSample>(node, QX_VALUE_TYPE_DIO_SAMPLE,
                         [](const CoreDioSample& s) { return QXDIOSample{s.timestamp, s.dio, 0}; });
  }
  void visit(qxData<CoreAuxInSample>& node) override {
    records<QXAuxInSample>(node, QX_VALUE_TYPE_AUXIN_SAMPLE,
                           [](const CoreAuxInSample& s) { return QXAuxInSample{s.timestamp, s.ch0, s.ch1}; });
  }
  void visit(qxData<CoreDemodSample>& node) override {
    records<QXDemodSample>(node, QX_VALUE_TYPE_DEMOD_SAMPLE, [](const CoreDemodSample& s) {
      return QXDemodSample{s.timestamp, s.x, s.y, s.frequency, s.phase, s.dio, s.trigger, s.auxin0, s.auxin1};
    });
  }
  void visit(qxData<std::string>& node) override {
    const auto& chunk = singleElementChunk(node);
    const std::string& text = chunk.data.front();
    // The bytes up to the first NUL; the rest of the length stays zero.
    const std::size_t used = ::strnlen(text.data(), text.size());
    writeByteArray(node.isTimestamped(), chunk.lastTimestamp, text.data(), used, text.size(), *chunk.header);
  }
  void visit(qxData<CoreString>& node) override {
    const auto& chunk = singleElementChunk(node);
    const CoreString& s = chunk.data.front();
    writeByteArray(node.isTimestamped(), s.timestamp, s.value.data(), s.value.size(), s.value.size(),
                   *chunk.header);
  }
  void visit(QxNodeNone&) override {
    QXModuleEvent* e = prepare(0, ChunkHeader());
    e->valueType = 0;
    e->count = 0;
  }

private:
  [[noreturn]] void unsupported(const std::string& kind) {
    // Never hand back an unconverted event as a success.
    QX_THROW(QXAPIException("Results of kind " + kind + " cannot be read as module events (node '" + node_.first +
                                "').",
                            QX_ERROR_NOT_SUPPORTED));
  }

  template <typename T>
  qxDataChunk<T>& selectedChunk(const qxData<T>& node) const {
    if (node.chunks.empty()) QX_THROW(ApiCommandException());
    if (chunkIndex_ >= node.chunks.size()) {
      QX_THROW(QXAPIException("Chunk index " + std::to_string(chunkIndex_) + " is beyond the " +
                                  std::to_string(node.chunks.size()) + " chunks of node '" + node_.first + "'.",
                              QX_ERROR_INVALID_ARGUMENT));
    }
    return **std::next(node.chunks.begin(), static_cast<std::ptrdiff_t>(chunkIndex_));
  }

  template <typename T>
  qxDataChunk<T>& singleElementChunk(const qxData<T>& node) const {
    auto& chunk = selectedChunk(node);
    if (chunk.data.size() != 1) QX_THROW(ApiCommandException());
    return chunk;
  }

  template <typename R, typename T, typename Fn>
  void records(const qxData<T>& node, std::uint32_t valueType, Fn&& convert) {
    const auto& chunk = selectedChunk(node);
    const std::uint64_t n = chunk.data.size();
    if (n > kMaxCount) QX_THROW(ApiCommandException());
    QXModuleEvent* e = prepare(n * sizeof(R), *chunk.header);
    auto* out = reinterpret_cast<std::uint8_t*>(e) + kModuleEventValueOffset;
    for (std::uint64_t i = 0; i < n; ++i) {
      const R record = convert(chunk.data[i]);
      std::memcpy(out + i * sizeof(R), &record, sizeof(R));
    }
    e->valueType = valueType;
    e->count = static_cast<std::uint32_t>(n);
  }

  void writeByteArray(bool typed, std::uint64_t timestamp, const char* bytes, std::size_t used, std::size_t length,
                      const ChunkHeader& header) {
    if (length > kMaxCount) QX_THROW(ApiCommandException());
    const std::size_t headSize = typed ? sizeof(QXByteArrayTS) : sizeof(QXByteArray);
    QXModuleEvent* e = prepare(length + (typed ? 16 : 4), header);
    auto* out = reinterpret_cast<std::uint8_t*>(e) + kModuleEventValueOffset;
    const auto len32 = static_cast<std::uint32_t>(length);
    if (typed) {
      std::memcpy(out, &timestamp, 8);
      std::memcpy(out + 8, &len32, 4);
    } else {
      std::memcpy(out, &len32, 4);
    }
    std::memcpy(out + headSize, bytes, used);
    std::memset(out + headSize + used, 0, length - used);
    e->valueType = typed ? QX_VALUE_TYPE_BYTE_ARRAY_TS : QX_VALUE_TYPE_BYTE_ARRAY;
    e->count = 1;
  }

  template <typename V>
  static void put(std::uint8_t* base, std::size_t offset, V value) {
    std::memcpy(base + offset, &value, sizeof(V));
  }

  template <typename V>
  static V cell(const std::vector<V>& column, std::uint64_t i) {
    return i < column.size() ? column[i] : V{};
  }

  // Prepares a wave event of one record: room for n points and `fixed` bytes.
  std::uint8_t* waveBlock(std::uint64_t n, std::size_t pointSize, std::size_t fixed, const ChunkHeader& header,
                          std::uint32_t valueType) {
    if (n > kMaxCount) QX_THROW(ApiCommandException());
    QXModuleEvent* e = prepare(pointSize * n + fixed, header);
    e->valueType = valueType;
    e->count = 1;
    return reinterpret_cast<std::uint8_t*>(e) + kModuleEventValueOffset;
  }

  static void writePoints(std::uint8_t* out, std::uint64_t n, const std::vector<double>* const* columns,
                          std::size_t width) {
    for (std::uint64_t i = 0; i < n; ++i) {
      for (std::size_t c = 0; c < width; ++c) put(out, (i * width + c) * 8, cell(*columns[c], i));
    }
  }

  // Point fields in order: 'd' a double column, 'i' a 64-bit integer column.
  static void writeSweeperPoints(CoreSweeperWave& wave, std::uint8_t* out, std::size_t pointSize) {
    static const std::vector<std::string> statistic = {"", "stddev", "pwr"};
    std::vector<std::pair<char, std::string>> fields = {{'d', "grid"}, {'d', "bandwidth"}, {'i', "count"}};
    auto withStatistics = [&](std::initializer_list<const char*> names) {
      for (const char* name : names) {
        for (const std::string& suffix : statistic) fields.emplace_back('d', name + suffix);
      }
    };
    if (wave.sampleformat == 0) {
      withStatistics({"value"});
    } else {
      fields.insert(fields.end(), {{'d', "tc"}, {'d', "tcmeas"}, {'d', "settling"}, {'i', "settimestamp"},
                                   {'i', "nexttimestamp"}});
      if (wave.sampleformat == 1) {
        withStatistics({"x", "y", "r", "phase", "frequency", "auxin0", "auxin1"});
      } else {
        withStatistics({"realz", "imagz", "absz", "phasez", "frequency", "param0", "param1", "drive", "bias"});
      }
    }
    std::vector<const std::vector<double>*> doubles;
    std::vector<const std::vector<std::int64_t>*> integers;
    for (const auto& [kind, name] : fields) {
      doubles.push_back(kind == 'd' ? &wave.signal(name) : nullptr);
      integers.push_back(kind == 'i' ? &wave.integerSignal(name) : nullptr);
    }
    const std::vector<std::int64_t>* flags = wave.sampleformat == 2 ? &wave.integerSignal("flags") : nullptr;
    for (std::uint64_t i = 0; i < wave.samplecount; ++i) {
      std::uint8_t* point = out + i * pointSize;
      for (std::size_t f = 0; f < fields.size(); ++f) {
        if (doubles[f] != nullptr) {
          put(point, 8 * f, cell(*doubles[f], i));
        } else {
          put(point, 8 * f, cell(*integers[f], i));
        }
      }
      if (flags != nullptr) {
        put(point, 8 * fields.size(), static_cast<std::uint32_t>(cell(*flags, i)));
        put(point, 8 * fields.size() + 4, std::uint32_t{0});
      }
    }
  }

  static void writeScopeHeader(const CoreScopeWave& wave, std::uint8_t* out) {
    put(out, 0, wave.timestamp);
    put(out, 8, wave.triggertimestamp);
    put(out, 16, wave.dt);
    std::memcpy(out + 24, wave.channelenable.data(), 4);
    std::memcpy(out + 28, wave.channelinput.data(), 4);
    put(out, 32, wave.triggerenable);
    put(out, 33, wave.triggerinput);
    put(out, 34, std::uint16_t{0});
    std::memcpy(out + 36, wave.channelbwlimit.data(), 4);
    std::memcpy(out + 40, wave.channelmath.data(), 4);
    std::memcpy(out + 44, wave.channelscaling.data(), 16);
    put(out, 60, wave.sequencenumber);
    put(out, 64, wave.segmentnumber);
    put(out, 68, wave.blocknumber);
    put(out, 72, wave.totalsamples);
    put(out, 80, wave.datatransfermode);
    put(out, 81, wave.blockmarker);
    put(out, 82, wave.flags);
    put(out, 83, wave.sampleformat);
    put(out, 84, wave.samplecount);
    std::memcpy(out + 88, wave.channeloffset.data(), 32);
    put(out, 120, wave.totalsegments);
  }

  // Sizes, reuses or replaces the block and writes path and chunk header.
  QXModuleEvent* prepare(std::uint64_t dataSize, const ChunkHeader& header) {
    const std::uint64_t needed = dataSize + kModuleEventValueOffset;
    std::uint64_t size = kModuleEventMinimumSize;
    while (size < needed) size *= 2;
    QXModuleEvent* e = *event_;
    if (e != nullptr && !events_.contains(e)) throw std::bad_alloc();
    if (e != nullptr && e->allocatedSize >= size) {
      initialiseBlock(e, e->allocatedSize);
    } else {
      if (e != nullptr) releaseModuleEvent(events_, e);
      e = static_cast<QXModuleEvent*>(events_.allocate(size));
      initialiseBlock(e, size);
      *event_ = e;
    }
    const std::string& path = node_.first;
    // The field may be filled without terminator, but never ends inside a character.
    const std::size_t n = utf8PrefixLength(path, sizeof(e->path));
    std::memcpy(e->path, path.data(), n);
    std::memset(e->path + n, 0, sizeof(e->path) - n);
    copyToQXChunkHeader(e->header, std::make_shared<ChunkHeader>(header));
    return e;
  }

  const CoreNodeTree::value_type& node_;
  std::uint64_t chunkIndex_;
  QXModuleEvent** event_;
  ModuleEventSet& events_;
};

}  // namespace

void convertModuleChunk(const CoreNodeTree::value_type& node, std::uint64_t chunkIndex, QXModuleEvent** event,
                        ModuleEventSet& events) {
  if (!node.second) QX_THROW(ApiNotFoundException(node.first));
  ModuleEventVisitor visitor(node, chunkIndex, event, events);
  node.second->accept(visitor);
}

void releaseModuleEvent(ModuleEventSet& events, void* block) { events.deallocate(block); }

}  // namespace qorvex::capi
