#include "utils/path/path_expressions.hpp"
#include "utils/static_tables/awg_upload_paths.hpp"
#include "utils/static_tables/build_identity.hpp"
#include "utils/static_tables/file_texts.hpp"
#include "utils/static_tables/module_parameter_names.hpp"
#include "utils/static_tables/name_lists.hpp"
#include "utils/static_tables/node_path_expressions.hpp"
#include "utils/static_tables/protocol_constants.hpp"
#include "utils/static_tables/severity_names.hpp"
#include "utils/static_tables/text_expressions.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qorvex::tables {
namespace {

bool matches(const std::string& text, const boost::regex& re) { return boost::regex_match(text, re); }

TEST(StaticTables, StreamingPathsCaseInsensitive) {
  const auto& s = streamingPathExpressions();
  EXPECT_TRUE(matches("/dev8000/demods/0/sample", s.demodSample));
  EXPECT_TRUE(matches("/DEV8000/DEMODS/12/SAMPLE", s.demodSample));
  EXPECT_FALSE(matches("/dev8000/demods/x/sample", s.demodSample));
  EXPECT_TRUE(matches("/dev1/pids/3/stream/shift", s.pidStream));
  EXPECT_FALSE(matches("/dev1/pids/3/stream/other", s.pidStream));
  EXPECT_TRUE(matches("/dev1/triggers/streams/0/sample", s.triggerSample));
  EXPECT_TRUE(matches("/dev1/auxins/0/sample", s.auxinSample));
  EXPECT_TRUE(matches("/dev1/boxcars/1/sample", s.boxcarSample));
  EXPECT_TRUE(matches("/dev1/cnts/1/sample", s.counterSample));
  EXPECT_TRUE(matches("/dev1/imps/0/sample", s.impedanceSample));
}

TEST(StaticTables, CapturingExpressions) {
  boost::smatch m;
  std::string demod = "/dev8000/demods/3/sample";
  ASSERT_TRUE(boost::regex_search(demod, m, demodSampleCaptureRegex()));
  EXPECT_EQ(m[1], "/dev8000/demods/3/");
  EXPECT_EQ(m[2], "3");
  std::string osc = "/DEV8000/oscs/1/freq";
  ASSERT_TRUE(boost::regex_search(osc, m, oscFrequencyCaptureRegex()));
  EXPECT_EQ(m[2], "DEV8000");
  EXPECT_EQ(m[3], "1");
  std::string trig = "awgs/0/sweep/awgtrigs/3";
  ASSERT_TRUE(boost::regex_search(trig, m, awgTriggerSweepParamRegex()));
  EXPECT_EQ(m[1], "3");
  EXPECT_FALSE(matches("awgs/0/sweep/awgtrigs/4", awgTriggerSweepParamRegex()));
  EXPECT_TRUE(matches("oscs/0/freq", oscFrequencyParamRegex()));
  EXPECT_TRUE(matches("demods/0/Rate", relativeNodePathRegex()));
  EXPECT_FALSE(matches("demods/0/rate.x", relativeNodePathRegex()));
  EXPECT_TRUE(matches("/dev1/imps/0/sample", impedanceSampleCaptureRegex()));
  EXPECT_TRUE(matches("/dev1/boxcars/0/sample", boxcarSampleCaptureRegex()));
}

TEST(StaticTables, CaseSensitiveTextExpressions) {
  EXPECT_EQ(boost::regex_replace(std::string("m&#178;/s^2"), unitSuperscriptRegex(), "#"), "m#/s#2");
  boost::smatch m;
  std::string text = "v1.5";
  ASSERT_TRUE(boost::regex_search(text, m, dotDigitRegex()));
  EXPECT_EQ(m[1], "5");
}

TEST(StaticTables, RootExpressions) {
  EXPECT_TRUE(boost::regex_search(std::string("/DEV12/x"), deviceRootRegex()));
  EXPECT_FALSE(boost::regex_search(std::string("/qx/x"), deviceRootRegex()));
  EXPECT_TRUE(boost::regex_search(std::string("/QX/x"), deviceOrServerRootRegex()));
}

TEST(StaticTables, NamesAndConstants) {
  EXPECT_EQ(gridFieldNames(), (std::vector<std::string>{"grid", "x", "y"}));
  EXPECT_EQ(spectrumFieldNames(), (std::vector<std::string>{"grid", "filter", "x", "y", "r"}));
  const auto& severities = severityNames();
  EXPECT_EQ(severities.size(), 7u);
  EXPECT_EQ(severities.at("trace"), logging::Severity::trace);
  EXPECT_EQ(severities.at("fatal"), logging::Severity::fatal);
  EXPECT_EQ(severities.count("Fatal"), 0u);
  EXPECT_EQ(binmsgHelloReply(), "proto bin r386048378\n");
  EXPECT_EQ(binmsgHelloReplyV4(), "proto bin v4 r386048378\n");
  EXPECT_EQ(discoveryPorts(), (std::vector<std::uint16_t>{8019, 8017, 8018}));
  EXPECT_EQ(discoveryPortsLegacy(), (std::vector<std::uint16_t>{8017, 8018}));
  EXPECT_TRUE(std::is_sorted(sweeperParameterNames.begin(), sweeperParameterNames.end()));
  EXPECT_EQ(save_parameter::saveOnRead, "save/saveonread");
  EXPECT_EQ(sgAwgUploadPaths.enable, "/$device$/sgchannels/$index$/awg/enable");
  EXPECT_EQ(matFileHeader, "MATLAB 5.0 MAT-file, Created by qxHTTP");
}

TEST(StaticTables, CommitHashIsFortyHexDigits) {
  const std::string_view hash = commitHash();
  ASSERT_EQ(hash.size(), 40u);
  EXPECT_TRUE(std::all_of(hash.begin(), hash.end(),
                          [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
}

}  // namespace
}  // namespace qorvex::tables
