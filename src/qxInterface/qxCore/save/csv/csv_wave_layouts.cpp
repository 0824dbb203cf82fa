#include "qxInterface/qxCore/save/csv/csv_wave_layouts.hpp"

#include "logging/logger.hpp"
#include "qxInterface/qxCore/save/csv/csv_record_layouts.hpp"

#include <cstring>
#include <complex>
#include <span>

namespace qorvex::detail {

namespace {

template <typename T>
std::span<const T> samples(const std::vector<T>& stored, const T* view, std::size_t viewSize) {
  if (stored.empty() && view != nullptr) return {view, viewSize};
  return {stored.data(), stored.size()};
}

std::size_t selectedLength(const CoreScopeWave& w) {
  switch (w.sampleFormat()) {
    case 0: return samples(w.dataInt16, w.viewInt16, w.viewSize).size();
    case 1: return samples(w.dataInt32, w.viewInt32, w.viewSize).size();
    case 2: return samples(w.dataFloat, w.viewFloat, w.viewSize).size();
    default: return 0;
  }
}

void extraSeparators(CSVFile& file, CsvOutput& out, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) file.fields.separator(out);
}

void writeColumnRow(CSVFile& file, const std::string& row, std::uint64_t extra) {
  file.checkRollOver();
  if (file.lineCount != 0) return;
  file.output.put(row);
  extraSeparators(file, file.output, extra);
  file.endLine();
}

void logUnknownScopeFormat(const CoreScopeWave& w) {
  QX_LOG(error) << "Unknown scope sample format " << static_cast<unsigned>(w.sampleFormat()) << " in CSVFile.";
}

template <typename T>
void writeValues(CSVFile& file, CsvOutput& out, std::span<const T> values) {
  for (const auto v : values) {
    file.fields.separator(out);
    file.fields.number(out, v);
  }
}

// Named columns: one line per column, values after the name.
template <typename Wave>
void writeColumns(CSVFile& file, const Wave& wave, bool sweeper) {
  auto& out = file.output;
  writeColumnRow(file, csvColumnRow(file, {"chunk", "timestamp", "size", "fieldname"}), wave.samplecount);
  for (const auto& [name, values] : wave.doubleColumns()) {
    const int precision = sweeper && (name == "frequency" || name == "frequencypwr" || name == "grid") ? 16 : 6;
    file.fields.number(out, file.chunkCounter), file.fields.separator(out);
    file.fields.number(out, wave.timestamp), file.fields.separator(out);
    file.fields.number(out, static_cast<std::uint64_t>(values.size())), file.fields.separator(out);
    file.fields.text(out, name);
    const auto previous = out.precision(precision);
    writeValues(file, out, std::span<const double>(values));
    out.precision(previous);
    file.endLine();
  }
}

}  // namespace

void CsvWaveLayout<CoreScopeWave>::write(CSVFile& file, const CoreScopeWave& w, const qxData<CoreScopeWave>& node) {
  auto& out = file.output;
  auto& f = file.fields;
  const auto s = [&] { f.separator(out); };
  const auto length = selectedLength(w);
  if (node.isTimestamped()) {
    if (file.lineCount == 0 || file.lineCount >= file.maxLines || file.fileBytes > file.maxBytes) {
      const auto row = csvColumnRow(
          file, {"chunk", "timestamp", "triggertimestamp", "dt", "channelenable_0", "channelenable_1",
                 "channelenable_2", "channelenable_3", "channelinput_0", "channelinput_1", "channelinput_2",
                 "channelinput_3", "triggerenable", "triggerinput", "channelbwlimit_0", "channelbwlimit_1",
                 "channelbwlimit_2", "channelbwlimit_3", "channelmath_0", "channelmath_1", "channelmath_2",
                 "channelmath_3", "channelscaling_0", "channelscaling_1", "channelscaling_2", "channelscaling_3",
                 "channeloffset_0", "channeloffset_1", "channeloffset_2", "channeloffset_3", "sequencenumber",
                 "segmentnumber", "totalsegments", "blocknumber", "totalsamples", "datatransfermode",
                 "blockmarker", "flags", "sampleformat", "samplecount", "wave"});
      if (w.sampleFormat() == 3) logUnknownScopeFormat(w);
      writeColumnRow(file, row, length > 0 ? length - 1 : 0);
    }
    f.number(out, file.chunkCounter), s();
    f.number(out, w.timestamp), s(), f.number(out, w.triggertimestamp), s(), f.number(out, w.dt), s();
    for (const auto v : w.channelenable) f.number(out, static_cast<unsigned>(v)), s();
    for (const auto v : w.channelinput) f.number(out, static_cast<unsigned>(v)), s();
    f.number(out, static_cast<unsigned>(w.triggerenable)), s(), f.number(out, static_cast<unsigned>(w.triggerinput)), s();
    for (const auto v : w.channelbwlimit) f.number(out, static_cast<unsigned>(v)), s();
    for (const auto v : w.channelmath) f.number(out, static_cast<unsigned>(v)), s();
    for (const auto v : w.channelscaling) f.number(out, static_cast<double>(v)), s();
    for (const auto v : w.channeloffset) f.number(out, v), s();
    f.number(out, w.sequencenumber), s(), f.number(out, w.segmentnumber), s(), f.number(out, w.totalsegments), s();
    f.number(out, w.blocknumber), s(), f.number(out, w.totalsamples), s();
    f.number(out, static_cast<unsigned>(w.datatransfermode)), s(), f.number(out, static_cast<unsigned>(w.blockmarker)), s();
    f.number(out, static_cast<unsigned>(w.flags)), s(), f.number(out, static_cast<unsigned>(w.sampleformat)), s();
    switch (w.sampleFormat()) {
      case 0: f.number(out, static_cast<std::uint64_t>(length)), writeValues(file, out, samples(w.dataInt16, w.viewInt16, w.viewSize)); break;
      case 1: f.number(out, static_cast<std::uint64_t>(length)), writeValues(file, out, samples(w.dataInt32, w.viewInt32, w.viewSize)); break;
      case 2: {
        f.number(out, static_cast<std::uint64_t>(length));
        for (const float v : samples(w.dataFloat, w.viewFloat, w.viewSize)) s(), f.number(out, static_cast<double>(v));
        break;
      }
      default: logUnknownScopeFormat(w); break;
    }
  } else {
    const auto wave = samples(w.dataInt16, w.viewInt16, w.viewSize);
    if (file.lineCount == 0 || file.lineCount >= file.maxLines || file.fileBytes > file.maxBytes) {
      const auto row =
          csvColumnRow(file, {"chunk", "timestamp", "dt", "scopechannel", "triggerchannel", "bwlimit", "samplecount", "wave"});
      writeColumnRow(file, row, wave.size() > 0 ? wave.size() - 1 : 0);
    }
    f.number(out, file.chunkCounter), s();
    f.number(out, w.timestamp), s(), f.number(out, w.dt), s();
    f.number(out, static_cast<unsigned>(w.channelinput[0])), s(), f.number(out, static_cast<unsigned>(w.triggerinput)), s();
    f.number(out, static_cast<unsigned>(w.channelbwlimit[0])), s();
    f.number(out, static_cast<std::uint64_t>(wave.size()));
    writeValues(file, out, wave);
  }
  file.endLine();
}

void CsvWaveLayout<CoreScopeWave>::describe(CSVFile& file, const qxData<CoreScopeWave>& node) {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& typed = *new std::vector<CsvSignal>{
      chunkSignal, {"timestamp", "uint64", "timestamp"}, {"trigger timestamp", "uint64", "triggertimestamp"},
      {"time difference between samples", "double", "dt"}, {"channel 0 enable", "uint8", "channelenable_0"},
      {"channel 1 enable", "uint8", "channelenable_1"}, {"channel 2 enable", "uint8", "channelenable_2"},
      {"channel 3 enable", "uint8", "channelenable_3"}, {"channel 0 input", "uint8", "channelinput_0"},
      {"channel 1 input", "uint8", "channelinput_1"}, {"channel 2 input", "uint8", "channelinput_2"},
      {"channel 3 input", "uint8", "channelinput_3"}, {"trigger enable", "uint8", "triggerenable"},
      {"trigger input", "uint8", "triggerinput"}, {"channel 0 BW limit", "uint8", "channelbwlimit_0"},
      {"channel 1 BW limit", "uint8", "channelbwlimit_1"}, {"channel 2 BW limit", "uint8", "channelbwlimit_2"},
      {"channel 3 BW limit", "uint8", "channelbwlimit_3"}, {"channel 0 math", "uint8", "channelmath_0"},
      {"channel 1 math", "uint8", "channelmath_1"}, {"channel 2 math", "uint8", "channelmath_2"},
      {"channel 3 math", "uint8", "channelmath_3"}, {"channel 0 scaling", "float", "channelscaling_0"},
      {"channel 1 scaling", "float", "channelscaling_1"}, {"channel 2 scaling", "float", "channelscaling_2"},
      {"channel 3 scaling", "float", "channelscaling_3"}, {"channel 0 offset", "double", "channeloffset_0"},
      {"channel 1 offset", "double", "channeloffset_1"}, {"channel 2 offset", "double", "channeloffset_2"},
      {"channel 3 offset", "double", "channeloffset_3"}, {"sequence number", "uint32", "sequencenumber"},
      {"segment number", "uint32", "segmentnumber"}, {"total segments", "uint32", "totalsegments"},
      {"block number", "uint32", "blocknumber"}, {"total samples", "uint64", "totalsamples"},
      {"data transfer mode", "uint8", "datatransfermode"}, {"block marker", "uint8", "blockmarker"},
      {"flags", "uint8", "flags"}, {"sample format", "uint8", "sampleformat"},
      {"sample count", "uint32", "samplecount"}, {"scope wave data", "int16/int32/float", "wave"}};
  static const auto& plain = *new std::vector<CsvSignal>{
      chunkSignal, timestampSignal, {"time difference between samples", "double", "dt"},
      {"scope channel of the represented data", "uint32", "scopechannel"},
      {"trigger channel of the represented data", "uint32", "triggerchannel"},
      {"bandwidth limit flag", "uint32", "bwlimit"}, {"sample count", "uint32", "samplecount"},
      {"scope wave data", "int16", "wave"}};
  if (node.isTimestamped()) {
    file.describe("qxScopeWave", typed.data(), typed.size(), "col41-n");
  } else {
    file.describe("qxScopeWave", plain.data(), plain.size(), "col8-n");
  }
}

void CsvWaveLayout<CorePwaWave>::write(CSVFile& file, const CorePwaWave& w, const qxData<CorePwaWave>&) {
  auto& out = file.output;
  auto& f = file.fields;
  const auto s = [&] { f.separator(out); };
  writeColumnRow(file,
                 csvColumnRow(file, {"chunk", "timestamp", "samplecount", "frequency", "harmonic", "inputselect",
                                     "oscselect", "mode", "type", "overflow", "commensurable"}),
                 0);
  f.number(out, file.chunkCounter), s(), f.number(out, w.timestamp), s(), f.number(out, w.samplecount), s();
  f.real(out, w.frequency, 16), s();
  f.number(out, w.harmonic), s(), f.number(out, w.inputselect), s(), f.number(out, w.oscselect), s();
  f.number(out, static_cast<unsigned>(w.mode)), s(), f.number(out, static_cast<unsigned>(w.type)), s();
  f.number(out, static_cast<unsigned>(w.overflow)), s(), f.number(out, static_cast<unsigned>(w.commensurable));
  file.endLine();
  const auto binLine = [&](const char* name, auto value) {
    f.number(out, file.chunkCounter), s(), f.number(out, w.timestamp), s();
    f.number(out, static_cast<std::uint64_t>(w.bins.size())), s(), f.text(out, name);
    for (const auto& bin : w.bins) s(), f.number(out, value(bin));
    file.endLine();
  };
  binLine("binphase", [](const CorePwaBin& b) { return b.binphase; });
  binLine("x", [](const CorePwaBin& b) { return b.x; });
  binLine("y", [](const CorePwaBin& b) { return b.y; });
  binLine("countbin", [](const CorePwaBin& b) { return b.countbin; });
}

void CsvWaveLayout<CoreAdvisorWave>::write(CSVFile& file, const CoreAdvisorWave& w, const qxData<CoreAdvisorWave>&) {
  writeColumns(file, w, false);
}

void CsvWaveLayout<CoreSpectrumWave>::write(CSVFile& file, const CoreSpectrumWave& w,
                                            const qxData<CoreSpectrumWave>&) {
  writeColumns(file, w, false);
}

void CsvWaveLayout<CoreSweeperWave>::write(CSVFile& file, const CoreSweeperWave& w, const qxData<CoreSweeperWave>&) {
  writeColumns(file, w, true);
  auto& out = file.output;
  for (const auto& [name, values] : w.integerColumns()) {
    file.fields.number(out, file.chunkCounter), file.fields.separator(out);
    file.fields.number(out, w.timestamp), file.fields.separator(out);
    file.fields.number(out, static_cast<std::uint64_t>(values.size())), file.fields.separator(out);
    file.fields.text(out, name);
    for (const auto v : values) file.fields.separator(out), file.fields.number(out, static_cast<std::uint64_t>(v));
    file.endLine();
  }
}

void CsvWaveLayout<CoreVectorData>::write(CSVFile& file, const CoreVectorData& v, const qxData<CoreVectorData>&) {
  auto& out = file.output;
  auto& f = file.fields;
  const auto s = [&] { f.separator(out); };
  writeColumnRow(file, csvColumnRow(file, {"chunk", "timestamp", "size", "vector"}), 0);
  f.number(out, file.chunkCounter), s(), f.number(out, v.timestamp), s();
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& none = *new std::vector<std::uint8_t>();
  const auto& bytes = v.data() ? *v.data() : none;
  const auto elements = [&](auto zero, std::size_t width, auto put) {
    const std::size_t n = bytes.size() / width;
    f.number(out, static_cast<std::uint64_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
      decltype(zero) value;
      std::memcpy(&value, bytes.data() + i * width, width);
      s();
      put(value);
    }
  };
  const auto plain = [&](auto value) { f.number(out, value); };
  const auto complexText = [&](auto value) {
    // "(re,im)"; the comma inside is plain text whatever the separator: quote when needed.
    char text[2 * CsvNumberFormat::kBufferSize + 3];
    char* at = text;
    *at++ = '(';
    at += f.format(at, static_cast<double>(value.real()), out.precision());
    *at++ = ',';
    at += f.format(at, static_cast<double>(value.imag()), out.precision());
    *at++ = ')';
    f.text(out, std::string_view(text, static_cast<std::size_t>(at - text)));
  };
  switch (v.elementType) {
    case 0: elements(std::uint8_t{}, 1, [&](std::uint8_t x) { f.number(out, static_cast<unsigned>(x)); }); break;
    case 1: elements(std::uint16_t{}, 2, plain); break;
    case 2: elements(std::uint32_t{}, 4, plain); break;
    case 3: elements(std::uint64_t{}, 8, plain); break;
    case 4: elements(float{}, 4, [&](float x) { f.number(out, static_cast<double>(x)); }); break;
    case 5: elements(double{}, 8, plain); break;
    case 6:
      f.number(out, static_cast<std::uint64_t>(bytes.empty() ? 0 : 1)), s();
      f.text(out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      break;
    case 7: elements(std::complex<float>{}, 8, complexText); break;
    case 8: elements(std::complex<double>{}, 16, complexText); break;
    default: f.number(out, std::uint64_t{0}), s(); break;
  }
  file.endLine();
}

}  // namespace qorvex::detail
