#pragma once
// The columns of every node element type: one dataset per record member in
// its own width (sample records: one value per sample of the chunk; wave
// records: the values of the chunk's first wave). Built one value type at a
// time, so only one map of a chunk is alive while it is written.
#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_value_types.hpp"

#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace qorvex::detail {

// Keeps the columns of value type V, skips the others unbuilt. Columns of
// record members are gathered from the records when written.
template <typename V>
class ColumnCollector {
public:
  // n values, value i being get(i); `get` must hold what it reads by value or
  // refer to the chunk.
  template <typename U, typename Get>
  void add(const std::string& name, std::size_t n, Get get) {
    if constexpr (std::is_same_v<U, V>) {
      map[name] = Column<V>::gather(n, [get](std::size_t from, std::size_t count, V* out) {
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<V>(get(from + i));
      });
    }
  }
  // A column holding exactly these values (borrowed from the chunk).
  template <typename U>
  void copy(const std::string& name, const std::vector<U>& values) {
    if constexpr (std::is_same_v<U, V>) map[name] = Column<V>::borrow(values.data(), values.size());
  }
  template <typename U>
  void borrow(const std::string& name, const U* values, std::size_t n) {
    if constexpr (std::is_same_v<U, V>) map[name] = Column<V>::borrow(values, n);
  }
  // One value.
  template <typename U>
  void scalar(const std::string& name, U value) {
    if constexpr (std::is_same_v<U, V>) map[name] = Column<V>(std::vector<V>{value});
  }

  ColumnMap<V> map;
};

#define QX_COLUMN(U, name, member) \
  sink.template add<U>(name, records.size(), [records](std::size_t i) { return records[i].member; })

template <typename Sink>
void describeColumns(std::span<const CoreDemodSample> records, Sink& sink) {
  QX_COLUMN(std::uint64_t, "timestamp", timestamp);
  QX_COLUMN(double, "x", x);
  QX_COLUMN(double, "y", y);
  QX_COLUMN(double, "frequency", frequency);
  QX_COLUMN(double, "phase", phase);
  QX_COLUMN(std::uint64_t, "dio", dio);
  QX_COLUMN(std::uint64_t, "trigger", trigger);
  QX_COLUMN(double, "auxin0", auxin0);
  QX_COLUMN(double, "auxin1", auxin1);
}

template <typename Sink>
void describeColumns(std::span<const CoreImpedanceSample> records, Sink& sink) {
  QX_COLUMN(std::uint64_t, "timestamp", timestamp);
  QX_COLUMN(double, "realz", realz);
  QX_COLUMN(double, "imagz", imagz);
  QX_COLUMN(double, "frequency", frequency);
  QX_COLUMN(double, "phase", phase);
  QX_COLUMN(std::uint32_t, "flags", flags);
  QX_COLUMN(std::uint32_t, "trigger", trigger);
  QX_COLUMN(double, "param0", param0);
  QX_COLUMN(double, "param1", param1);
  QX_COLUMN(double, "drive", drive);
  QX_COLUMN(double, "bias", bias);
}

template <typename Sink>
void describeColumns(std::span<const CoreDouble> records, Sink& sink) {
  QX_COLUMN(std::uint64_t, "timestamp", timestamp);
  QX_COLUMN(double, "value", value);
}

template <typename Sink>
void describeColumns(std::span<const CoreInteger> records, Sink& sink) {
  QX_COLUMN(std::uint64_t, "timestamp", timestamp);
  QX_COLUMN(std::int64_t, "value", value);
}

template <typename Sink>
void describeColumns(std::span<const CoreString> records, Sink& sink) {
  QX_COLUMN(std::uint64_t, "timestamp", timestamp);
  QX_COLUMN(std::string, "value", value);
}

// The records without a column table of their own: their members under the
// names of their CSV column rows.
template <typename Sink>
void describeColumns(std::span<const CoreAuxInSample> records, Sink& sink) {
  QX_COLUMN(std::uint64_t, "timestamp", timestamp);
  QX_COLUMN(double, "ch0", ch0);
  QX_COLUMN(double, "ch1", ch1);
}

template <typename Sink>
void describeColumns(std::span<const CoreComplex> records, Sink& sink) {
  QX_COLUMN(std::uint64_t, "timestamp", timestamp);
  QX_COLUMN(double, "real", real);
  QX_COLUMN(double, "imag", imag);
}

template <typename Sink>
void describeColumns(std::span<const CoreDioSample> records, Sink& sink) {
  QX_COLUMN(std::uint64_t, "timestamp", timestamp);
  QX_COLUMN(std::uint32_t, "bits", dio);
}

template <typename Sink>
void describeColumns(std::span<const CoreCounterSample> records, Sink& sink) {
  QX_COLUMN(std::uint64_t, "timestamp", timestamp);
  QX_COLUMN(std::int32_t, "counter", counter);
  QX_COLUMN(std::uint32_t, "trigger", trigger);
}

template <typename Sink>
void describeColumns(std::span<const CoreTriggerSample> records, Sink& sink) {
  QX_COLUMN(std::uint64_t, "timeStamp", timestamp);
  QX_COLUMN(std::uint64_t, "sampleTick", sampletick);
  QX_COLUMN(std::uint32_t, "trigger", trigger);
  QX_COLUMN(std::uint32_t, "missedTriggers", missedtriggers);
  QX_COLUMN(std::uint32_t, "awgTrigger", awgtrigger);
  QX_COLUMN(std::uint32_t, "dio", dio);
  QX_COLUMN(std::uint32_t, "sequenceIndex", sequenceindex);
}

template <typename Sink>
void describeColumns(std::span<const CoreAsyncReply> records, Sink& sink) {
  QX_COLUMN(std::uint64_t, "timestamp", timestamp);
  QX_COLUMN(std::uint64_t, "sampletimestamp", sampletimestamp);
  QX_COLUMN(std::uint16_t, "command", command);
  QX_COLUMN(std::uint32_t, "resultcode", resultcode);
  QX_COLUMN(std::uint32_t, "tag", tag);
}

template <typename Sink>
void describeColumns(std::span<const CoreTreeChange> records, Sink& sink) {
  QX_COLUMN(std::uint64_t, "timestamp", timestamp);
  QX_COLUMN(std::uint32_t, "action", action);
  QX_COLUMN(std::string, "name", name);
}

template <typename Sink>
void describeColumns(std::span<const std::string> records, Sink& sink) {
  sink.template add<std::string>("value", records.size(), [records](std::size_t i) { return records[i]; });
}

#undef QX_COLUMN

// Waves: the first wave of the chunk.

template <typename Sink>
void describeIntegerSignals(const IntegerColumns& columns, Sink& sink) {
  for (const auto& [name, values] : columns) {
    const auto* data = values.data();
    sink.template add<std::uint64_t>(name, values.size(),
                                     [data](std::size_t i) { return static_cast<std::uint64_t>(data[i]); });
  }
}

template <typename Sink>
void describeColumns(const std::vector<CoreSweeperWave>& records, Sink& sink) {
  if (records.empty()) return;
  const auto& w = records.front();
  for (const auto& [name, values] : w.doubleColumns()) sink.copy(name, values);
  describeIntegerSignals(w.integerColumns(), sink);
  sink.scalar("timestamp", w.timestamp);
}

template <typename Sink>
void describeColumns(const std::vector<CoreSpectrumWave>& records, Sink& sink) {
  if (records.empty()) return;
  const auto& w = records.front();
  for (const auto& [name, values] : w.doubleColumns()) sink.copy(name, values);
  describeIntegerSignals(w.integerColumns(), sink);
  sink.scalar("timestamp", w.timestamp);
}

template <typename Sink>
void describeColumns(const std::vector<CoreAdvisorWave>& records, Sink& sink) {
  if (records.empty()) return;
  const auto& w = records.front();
  for (const auto& [name, values] : w.doubleColumns()) sink.copy(name, values);
  sink.scalar("timestamp", w.timestamp);
}

template <typename Sink>
void describeColumns(const std::vector<CorePwaWave>& records, Sink& sink) {
  if (records.empty()) return;
  const auto& w = records.front();
  sink.scalar("timestamp", w.timestamp);
  sink.scalar("samplecount", w.samplecount);
  sink.scalar("frequency", w.frequency);
  sink.scalar("inputselect", w.inputselect);
  sink.scalar("oscselect", w.oscselect);
  sink.scalar("harmonic", w.harmonic);
  sink.scalar("type", w.type);
  sink.scalar("mode", w.mode);
  sink.scalar("overflow", w.overflow);
  sink.scalar("commensurable", w.commensurable);
  const std::span<const CorePwaBin> bins(w.bins);
  sink.template add<double>("binphase", bins.size(), [bins](std::size_t i) { return bins[i].binphase; });
  sink.template add<double>("x", bins.size(), [bins](std::size_t i) { return bins[i].x; });
  sink.template add<double>("y", bins.size(), [bins](std::size_t i) { return bins[i].y; });
  sink.template add<std::uint32_t>("countbin", bins.size(), [bins](std::size_t i) { return bins[i].countbin; });
}

// The stored samples of a scope wave, owned or viewed.
template <typename S>
std::pair<const S*, std::size_t> scopeSamples(const std::vector<S>& owned, const S* view, std::size_t viewSize) {
  return view != nullptr ? std::pair{view, viewSize} : std::pair{owned.data(), owned.size()};
}

template <typename Sink>
void describeColumns(const std::vector<CoreScopeWave>& records, Sink& sink) {
  if (records.empty()) return;
  const auto& w = records.front();
  const auto four = [&](const char* name, const auto& values) {
    using U = std::decay_t<decltype(values[0])>;
    const U* data = values.data();
    sink.template add<U>(name, values.size(), [data](std::size_t i) { return data[i]; });
  };
  sink.scalar("timestamp", w.timestamp);
  sink.scalar("firstsampletimestamp", w.firstsampletimestamp);
  sink.scalar("triggertimestamp", w.triggertimestamp);
  sink.scalar("dt", w.dt);
  sink.scalar("enabledchannels", w.enabledchannels);
  four("channelenable", w.channelenable);
  four("channelinput", w.channelinput);
  sink.scalar("triggerenable", w.triggerenable);
  sink.scalar("triggerinput", w.triggerinput);
  four("channelbwlimit", w.channelbwlimit);
  four("channelmath", w.channelmath);
  four("channelscaling", w.channelscaling);
  four("channeloffset", w.channeloffset);
  sink.scalar("sequencenumber", w.sequencenumber);
  sink.scalar("segmentnumber", w.segmentnumber);
  sink.scalar("totalsegments", w.totalsegments);
  sink.scalar("blocknumber", w.blocknumber);
  sink.scalar("totalsamples", w.totalsamples);
  sink.scalar("datatransfermode", w.datatransfermode);
  sink.scalar("blockmarker", w.blockmarker);
  sink.scalar("flags", w.flags);
  sink.scalar("sampleformat", w.sampleformat);
  sink.scalar("centerfrequency", w.centerfrequency);
  sink.scalar("samplecount", w.samplecount);
  // Integer samples keep their stored values, widened to 32 bits.
  switch (w.sampleFormat()) {
    case 0: {
      const auto [data, n] = scopeSamples(w.dataInt16, w.viewInt16, w.viewSize);
      sink.template add<std::int32_t>("wave", n, [data = data](std::size_t i) { return data[i]; });
      break;
    }
    case 1: {
      const auto [data, n] = scopeSamples(w.dataInt32, w.viewInt32, w.viewSize);
      sink.template add<std::int32_t>("wave", n, [data = data](std::size_t i) { return data[i]; });
      break;
    }
    default: {
      const auto [data, n] = scopeSamples(w.dataFloat, w.viewFloat, w.viewSize);
      sink.borrow("wave", data, n);
      break;
    }
  }
}

// The column map of value type V of these records.
template <typename V, typename T>
ColumnMap<V> makeColumns(const std::vector<T>& records) {
  ColumnCollector<V> collector;
  if constexpr (std::is_same_v<T, CoreSweeperWave> || std::is_same_v<T, CoreSpectrumWave> ||
                std::is_same_v<T, CoreAdvisorWave> || std::is_same_v<T, CorePwaWave> ||
                std::is_same_v<T, CoreScopeWave>) {
    describeColumns(records, collector);
  } else {
    describeColumns(std::span<const T>(records), collector);
  }
  return std::move(collector.map);
}

// The "nodetype" attribute of a group of T; empty for the types without one.
template <typename T>
const char* nodeTypeName() {
  if constexpr (std::is_same_v<T, CoreDemodSample>) return "CoreDemodSample";
  if constexpr (std::is_same_v<T, CoreImpedanceSample>) return "CoreImpedanceSample";
  if constexpr (std::is_same_v<T, CoreDouble>) return "CoreDouble";
  if constexpr (std::is_same_v<T, CoreSweeperWave>) return "CoreSweeperWave";
  if constexpr (std::is_same_v<T, CoreScopeWave>) return "qxScopeWave";
  if constexpr (std::is_same_v<T, CorePwaWave>) return "qxPwaWave";
  return "";
}

}  // namespace qorvex::detail
