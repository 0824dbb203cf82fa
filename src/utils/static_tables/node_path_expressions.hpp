#pragma once
// Regular expressions over node paths shared by the data, session and module
// code. Perl syntax, case-insensitive, built when the library is loaded.
#include <boost/regex.hpp>

namespace qorvex::tables {

// Paths of nodes that deliver sample streams.
struct StreamingPathExpressions {
  boost::regex auxinSample;      // /dev[0-9]+/auxins/[0-9]+/sample
  boost::regex boxcarSample;     // /dev[0-9]+/boxcars/[0-9]+/sample
  boost::regex counterSample;    // /dev[0-9]+/cnts/[0-9]+/sample
  boost::regex demodSample;      // /dev[0-9]+/demods/[0-9]+/sample
  boost::regex impedanceSample;  // /dev[0-9]+/imps/[0-9]+/sample
  boost::regex pidStream;        // /dev[0-9]+/pids/[0-9]+/stream/(error|shift|value)
  boost::regex triggerSample;    // /dev[0-9]+/triggers/streams/[0-9]+/sample
};
const StreamingPathExpressions& streamingPathExpressions();

// Sample paths capturing the channel's path prefix (1) and its index (2).
const boost::regex& demodSampleCaptureRegex();
const boost::regex& boxcarSampleCaptureRegex();
const boost::regex& impedanceSampleCaptureRegex();
// Oscillator frequency: path prefix (1), device id (2), oscillator index (3).
const boost::regex& oscFrequencyCaptureRegex();
// Sweep parameters: the AWG trigger (capturing 0 to 3), an oscillator frequency,
// and a plain relative node path.
const boost::regex& awgTriggerSweepParamRegex();
const boost::regex& oscFrequencyParamRegex();
const boost::regex& relativeNodePathRegex();

}  // namespace qorvex::tables
