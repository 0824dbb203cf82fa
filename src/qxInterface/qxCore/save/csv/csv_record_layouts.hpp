#pragma once
// The CSV line layouts of the sample, value and text records: the column
// names, the fields of one line and the structure description of each type.
#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/save/csv/csv_file.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace qorvex::detail {

// Names joined by the file's separator, each quoted when it must be.
std::string csvColumnRow(CSVFile& file, std::initializer_list<const char*> names);

template <typename T>
struct CsvLayout;

#define QX_CSV_SIGNALS(...)                                 \
  static const std::vector<CsvSignal>& signals() {          \
    static const auto& list = *new std::vector<CsvSignal>{__VA_ARGS__}; \
    return list;                                            \
  }

inline constexpr CsvSignal chunkSignal{"chunk", "uint64", "-"};
inline constexpr CsvSignal timestampSignal{"timestamp", "uint64", "ts"};

template <>
struct CsvLayout<CoreAsyncReply> {
  static constexpr const char* description = "CoreAsyncReply";
  static std::string columns(CSVFile& f) {
    return csvColumnRow(f, {"chunk", "timestamp", "sampletimestamp", "command", "resultcode", "tag"});
  }
  static void line(CSVFile& f, CsvOutput& o, const CoreAsyncReply& r) {
    const auto s = [&] { f.fields.separator(o); };
    f.fields.number(o, r.timestamp), s(), f.fields.number(o, r.sampletimestamp), s();
    f.fields.number(o, static_cast<unsigned>(r.command)), s();
    f.fields.number(o, static_cast<std::int32_t>(r.resultcode)), s(), f.fields.number(o, r.tag);
  }
  QX_CSV_SIGNALS(chunkSignal, timestampSignal, {"sampletimestamp", "uint64", "samplets"},
                 {"command", "uint32", "command"}, {"resultcode", "uint32", "resultcode"}, {"tag", "uint32", "tag"})
};

template <>
struct CsvLayout<CoreAuxInSample> {
  static constexpr const char* description = "qxAuxInSample";
  static std::string columns(CSVFile& f) { return csvColumnRow(f, {"chunk", "timestamp", "ch0", "ch1"}); }
  static void line(CSVFile& f, CsvOutput& o, const CoreAuxInSample& r) {
    const auto s = [&] { f.fields.separator(o); };
    f.fields.number(o, r.timestamp), s(), f.fields.number(o, r.ch0), s(), f.fields.number(o, r.ch1);
  }
  QX_CSV_SIGNALS(chunkSignal, timestampSignal, {"aux input 1", "double", "ch0"}, {"aux input 2", "double", "ch1"})
};

template <>
struct CsvLayout<CoreComplex> {
  static constexpr const char* description = "qxData CoreComplex";
  static std::string columns(CSVFile& f) { return csvColumnRow(f, {"chunk", "timestamp", "real", "imag"}); }
  static void line(CSVFile& f, CsvOutput& o, const CoreComplex& r) {
    const auto s = [&] { f.fields.separator(o); };
    f.fields.number(o, r.timestamp), s(), f.fields.number(o, r.real), s(), f.fields.number(o, r.imag);
  }
  QX_CSV_SIGNALS(chunkSignal, timestampSignal, {"double", "double", "-"}, {"double", "double", "-"})
};

template <>
struct CsvLayout<CoreCounterSample> {
  static constexpr const char* description = "counter sample";
  static std::string columns(CSVFile& f) { return csvColumnRow(f, {"chunk", "timestamp", "counter", "trigger"}); }
  static void line(CSVFile& f, CsvOutput& o, const CoreCounterSample& r) {
    const auto s = [&] { f.fields.separator(o); };
    f.fields.number(o, r.timestamp), s(), f.fields.number(o, r.counter), s(), f.fields.number(o, r.trigger);
  }
  QX_CSV_SIGNALS(chunkSignal, timestampSignal, {"counter", "int32", "counter"}, {"trigger", "uint32", "trigger"})
};

template <>
struct CsvLayout<CoreDemodSample> {
  static constexpr const char* description = "demod sample";
  static std::string columns(CSVFile& f) {
    return csvColumnRow(f, {"chunk", "timestamp", "x", "y", "freq", "phase", "dio", "trigger", "auxin0", "auxin1"});
  }
  static void line(CSVFile& f, CsvOutput& o, const CoreDemodSample& r) {
    const auto s = [&] { f.fields.separator(o); };
    f.fields.number(o, r.timestamp), s(), f.fields.number(o, r.x), s(), f.fields.number(o, r.y), s();
    f.fields.real(o, r.frequency, 14), s();
    f.fields.number(o, r.phase), s(), f.fields.number(o, r.dio), s(), f.fields.number(o, r.trigger), s();
    f.fields.number(o, r.auxin0), s(), f.fields.number(o, r.auxin1);
  }
  QX_CSV_SIGNALS(chunkSignal, timestampSignal, {"in-phase value", "double", "x"},
                 {"out-of-phase value", "double", "y"}, {"frequency", "double", "freq"},
                 {"oscillator phase", "double", "phase"}, {"digital", "uint32", "bits"},
                 {"trigger", "uint32", "trigger"}, {"aux input 1", "double", "auxin0"},
                 {"aux input 2", "double", "auxin1"})
};

template <>
struct CsvLayout<CoreDioSample> {
  static constexpr const char* description = "qxDio sample";
  static std::string columns(CSVFile& f) { return csvColumnRow(f, {"chunk", "timestamp", "bits"}); }
  static void line(CSVFile& f, CsvOutput& o, const CoreDioSample& r) {
    f.fields.number(o, r.timestamp), f.fields.separator(o), f.fields.number(o, r.dio);
  }
  QX_CSV_SIGNALS(chunkSignal, timestampSignal, {"value", "uint32", "bits"})
};

template <>
struct CsvLayout<CoreDouble> {
  static constexpr const char* description = "qxData CoreDouble";
  static std::string columns(CSVFile& f) { return csvColumnRow(f, {"chunk", "timestamp", "value"}); }
  static void line(CSVFile& f, CsvOutput& o, const CoreDouble& r) {
    f.fields.number(o, r.timestamp), f.fields.separator(o), f.fields.number(o, r.value);
  }
  QX_CSV_SIGNALS(chunkSignal, timestampSignal, {"double", "double", "-"})
};

template <>
struct CsvLayout<CoreImpedanceSample> {
  static constexpr const char* description = "impedance sample";
  static std::string columns(CSVFile& f) {
    return csvColumnRow(f, {"chunk", "timestamp", "realz", "imagz", "freq", "phase", "flags", "trigger", "param0",
                            "param1", "drive", "bias"});
  }
  static void line(CSVFile& f, CsvOutput& o, const CoreImpedanceSample& r) {
    const auto s = [&] { f.fields.separator(o); };
    f.fields.number(o, r.timestamp), s(), f.fields.number(o, r.realz), s(), f.fields.number(o, r.imagz), s();
    f.fields.real(o, r.frequency, 14), s();
    f.fields.number(o, r.phase), s(), f.fields.number(o, r.flags), s(), f.fields.number(o, r.trigger), s();
    f.fields.number(o, r.param0), s(), f.fields.number(o, r.param1), s(), f.fields.number(o, r.drive), s();
    f.fields.number(o, r.bias);
  }
  QX_CSV_SIGNALS(chunkSignal, timestampSignal, {"in-phase value", "double", "realz"},
                 {"out-of-phase value", "double", "imagz"}, {"frequency", "double", "freq"},
                 {"oscillator phase", "double", "phase"}, {"flags", "uint32", "flags"},
                 {"trigger", "uint32", "trigger"}, {"parameter 1", "double", "param0"},
                 {"parameter 2", "double", "param1"}, {"drive", "double", "drive"}, {"bias", "double", "bias"})
};

template <>
struct CsvLayout<CoreInteger> {
  static constexpr const char* description = "qxData CoreInteger";
  static std::string columns(CSVFile& f) { return csvColumnRow(f, {"chunk", "timestamp", "value"}); }
  static void line(CSVFile& f, CsvOutput& o, const CoreInteger& r) {
    f.fields.number(o, r.timestamp), f.fields.separator(o), f.fields.number(o, r.value);
  }
  QX_CSV_SIGNALS(chunkSignal, timestampSignal, {"value", "int64", "-"})
};

template <>
struct CsvLayout<CoreString> {
  static constexpr const char* description = "qxData CoreString";
  static std::string columns(CSVFile& f) { return csvColumnRow(f, {"chunk", "timestamp", "value"}); }
  static void line(CSVFile& f, CsvOutput& o, const CoreString& r) {
    f.fields.number(o, r.timestamp), f.fields.separator(o), f.fields.text(o, r.value);
  }
  QX_CSV_SIGNALS(chunkSignal, timestampSignal, {"string", "string", "-"})
};

template <>
struct CsvLayout<CoreTreeChange> {
  static constexpr const char* description = "CoreTreeChange";
  static std::string columns(CSVFile& f) { return csvColumnRow(f, {"chunk", "timestamp", "action", "name"}); }
  static void line(CSVFile& f, CsvOutput& o, const CoreTreeChange& r) {
    const auto s = [&] { f.fields.separator(o); };
    f.fields.number(o, r.timestamp), s(), f.fields.number(o, r.action), s(), f.fields.text(o, r.name);
  }
  QX_CSV_SIGNALS(chunkSignal, timestampSignal, {"action", "uint32", "action"}, {"name", "string", "name"})
};

template <>
struct CsvLayout<CoreTriggerSample> {
  static constexpr const char* description = "trigger sample";
  static std::string columns(CSVFile& f) {
    return csvColumnRow(f, {"chunk", "timeStamp", "sampleTick", "trigger", "missedTriggers", "awgTrigger", "dio",
                            "sequenceIndex"});
  }
  static void line(CSVFile& f, CsvOutput& o, const CoreTriggerSample& r) {
    const auto s = [&] { f.fields.separator(o); };
    f.fields.number(o, r.timestamp), s(), f.fields.number(o, r.sampletick), s(), f.fields.number(o, r.trigger), s();
    f.fields.number(o, r.missedtriggers), s(), f.fields.number(o, r.awgtrigger), s(), f.fields.number(o, r.dio), s();
    f.fields.number(o, r.sequenceindex);
  }
  QX_CSV_SIGNALS(chunkSignal, timestampSignal, {"sample tick", "uint64", "tick"}, {"trigger", "uint32", "trigger"},
                 {"missed triggers", "uint32", "missedtriggers"}, {"awg trigger", "uint32", "awgtrigger"},
                 {"dio", "uint32", "dio"}, {"sequence index", "uint32", "sequenceindex"})
};

template <>
struct CsvLayout<std::string> {
  static constexpr const char* description = "qxData string";
  static std::string columns(CSVFile& f) { return csvColumnRow(f, {"chunk", "value"}); }
  static void line(CSVFile& f, CsvOutput& o, const std::string& r) { f.fields.text(o, r); }
  QX_CSV_SIGNALS(chunkSignal, {"string", "string", "-"})
};

#undef QX_CSV_SIGNALS

}  // namespace qorvex::detail
