#include "utils/static_tables/node_path_expressions.hpp"

namespace qorvex::tables {

// The statics in this file are built once and never destroyed: a thread left
// running at exit may still read them.

namespace {

boost::regex icase(const char* text) { return boost::regex(text, boost::regex::perl | boost::regex::icase); }

}  // namespace

const StreamingPathExpressions& streamingPathExpressions() {
  static const auto& expressions = *new StreamingPathExpressions{
      icase("/dev[0-9]+/auxins/[0-9]+/sample"),
      icase("/dev[0-9]+/boxcars/[0-9]+/sample"),
      icase("/dev[0-9]+/cnts/[0-9]+/sample"),
      icase("/dev[0-9]+/demods/[0-9]+/sample"),
      icase("/dev[0-9]+/imps/[0-9]+/sample"),
      icase("/dev[0-9]+/pids/[0-9]+/stream/(error|shift|value)"),
      icase("/dev[0-9]+/triggers/streams/[0-9]+/sample"),
  };
  return expressions;
}

const boost::regex& demodSampleCaptureRegex() {
  static const auto& re = *new boost::regex(icase(R"((\/dev[0-9]+\/demods\/([0-9]+)\/)sample$)"));
  return re;
}

const boost::regex& boxcarSampleCaptureRegex() {
  static const auto& re = *new boost::regex(icase(R"((\/dev[0-9]+\/boxcars\/([0-9]+)\/)sample$)"));
  return re;
}

const boost::regex& impedanceSampleCaptureRegex() {
  static const auto& re = *new boost::regex(icase(R"((\/dev[0-9]+\/imps\/([0-9]+)\/)sample$)"));
  return re;
}

const boost::regex& oscFrequencyCaptureRegex() {
  static const auto& re = *new boost::regex(icase(R"((\/(dev[0-9]+)\/oscs\/([0-9]+)\/)freq$)"));
  return re;
}

const boost::regex& awgTriggerSweepParamRegex() {
  static const auto& re = *new boost::regex(icase("^awgs/[0-9]/sweep/awgtrigs/([0-3])$"));
  return re;
}

const boost::regex& oscFrequencyParamRegex() {
  static const auto& re = *new boost::regex(icase("oscs/[0-9]/freq"));
  return re;
}

const boost::regex& relativeNodePathRegex() {
  static const auto& re = *new boost::regex(icase(R"(^[a-z0-9\/]+$)"));
  return re;
}

namespace {
[[maybe_unused]] const bool builtAtLoad =
    (streamingPathExpressions(), demodSampleCaptureRegex(), boxcarSampleCaptureRegex(),
     impedanceSampleCaptureRegex(), oscFrequencyCaptureRegex(), awgTriggerSweepParamRegex(),
     oscFrequencyParamRegex(), relativeNodePathRegex(), true);
}

}  // namespace qorvex::tables
