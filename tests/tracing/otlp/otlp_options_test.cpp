#include "tracing/otlp/otlp_options.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/param_names.hpp"
#include "support/turkish_locale.hpp"
#include "tracing/otlp/utf8.hpp"

namespace qorvex::tracing::otlp {
namespace {

struct EndpointCase {
  const char* name;
  const char* host;
  std::uint16_t port;
  const char* endpoint;
};
void PrintTo(const EndpointCase& c, std::ostream* os) { *os << c.name; }

class Endpoint : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(Endpoint, IsHostColonPort) {
  EXPECT_EQ(formatEndpoint(GetParam().host, GetParam().port), GetParam().endpoint);
}

INSTANTIATE_TEST_SUITE_P(Cases, Endpoint,
                         ::testing::Values(EndpointCase{"Ipv4", "127.0.0.1", 4317, "127.0.0.1:4317"},
                                           EndpointCase{"Name", "localhost", 4317, "localhost:4317"},
                                           EndpointCase{"Ipv6Loopback", "::1", 4317, "[::1]:4317"},
                                           EndpointCase{"Ipv6Bracketed", "[::1]", 4317, "[::1]:4317"},
                                           EndpointCase{"Ipv6Full", "fe80::1:2", 1, "[fe80::1:2]:1"},
                                           EndpointCase{"EmptyHostPortZero", "", 0, ":0"},
                                           EndpointCase{"LargestPort", "h", 65535, "h:65535"}),
                         test::CaseName());

struct Utf8Case {
  const char* name;
  std::string in;
  std::string out;
};
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, IllFormedSequencesBecomeReplacementCharacters) {
  EXPECT_EQ(toValidUtf8(GetParam().in), GetParam().out);
}

const std::string kFffd = "\xEF\xBF\xBD";
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8,
    ::testing::Values(Utf8Case{"Ascii", "plain", "plain"}, Utf8Case{"Empty", "", ""},
                      Utf8Case{"ValidMultiByte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
                      Utf8Case{"LoneContinuation", "a\x80z", "a" + kFffd + "z"},
                      Utf8Case{"InvalidLeadByte", "\xFF", kFffd},
                      Utf8Case{"TruncatedAtEnd", "x\xE2\x82", "x" + kFffd},
                      Utf8Case{"TruncatedBeforeAscii", "\xF0\x9F\x98" "A", kFffd + "A"},
                      Utf8Case{"Overlong", "\xC0\xAF", kFffd + kFffd},
                      Utf8Case{"Surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
                      Utf8Case{"BeyondUnicode", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
                      Utf8Case{"NulKept", std::string("a\0b", 3), std::string("a\0b", 3)}),
    test::CaseName());

struct HeadersCase {
  const char* name;
  const char* text;
  std::multimap<std::string, std::string> headers;
};
void PrintTo(const HeadersCase& c, std::ostream* os) { *os << c.name; }

class Headers : public ::testing::TestWithParam<HeadersCase> {};

TEST_P(Headers, ParseIntoLowerCaseKeys) { EXPECT_EQ(parseHeaders(GetParam().text), GetParam().headers); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Headers,
    ::testing::Values(HeadersCase{"One", "api-key=secret", {{"api-key", "secret"}}},
                      HeadersCase{"TwoWithSpaces", " a = 1 , B=2", {{"a", "1"}, {"b", "2"}}},
                      HeadersCase{"PercentEscapes", "k=a%20b%3Dc", {{"k", "a b=c"}}},
                      HeadersCase{"MalformedSkipped", "novalue,=x,k=v", {{"k", "v"}}},
                      HeadersCase{"Empty", "", {}}),
    test::CaseName());

class HeadersInTurkishLocale : public test::TurkishLocaleTest {};

TEST_F(HeadersInTurkishLocale, KeysAreLowerCasedByAsciiRules) {
  EXPECT_EQ(parseHeaders("AUTHORIZATION=Bearer Ii"),
            (std::multimap<std::string, std::string>{{"authorization", "Bearer Ii"}}));
}

struct TimeoutCase {
  const char* name;
  const char* text;
  bool valid;
  long long ms;
};
void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.name; }

class Timeout : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(Timeout, ParsesMillisecondsOrAUnit) {
  std::chrono::milliseconds ms{-1};
  EXPECT_EQ(parseTimeout(GetParam().text, ms), GetParam().valid);
  if (GetParam().valid) {
    EXPECT_EQ(ms.count(), GetParam().ms);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Timeout,
                         ::testing::Values(TimeoutCase{"PlainMilliseconds", "2500", true, 2500},
                                           TimeoutCase{"Milliseconds", "20ms", true, 20},
                                           TimeoutCase{"Seconds", "3s", true, 3000},
                                           TimeoutCase{"Minutes", "1m", true, 60000},
                                           TimeoutCase{"Negative", "-5", false, 0},
                                           TimeoutCase{"UnknownUnit", "5h", false, 0},
                                           TimeoutCase{"NotANumber", "soon", false, 0}),
                         test::CaseName());

TEST(OtlpEnvironment, TracesFormsWinAndTheTimeOutDefaultsToTenSeconds) {
  ::unsetenv("OTEL_EXPORTER_OTLP_TIMEOUT");
  ::unsetenv("OTEL_EXPORTER_OTLP_TRACES_TIMEOUT");
  ::unsetenv("OTEL_EXPORTER_OTLP_CERTIFICATE");
  ::unsetenv("OTEL_EXPORTER_OTLP_TRACES_CERTIFICATE");
  ::setenv("OTEL_EXPORTER_OTLP_HEADERS", "a=generic", 1);
  ::setenv("OTEL_EXPORTER_OTLP_TRACES_HEADERS", "a=traces", 1);
  auto options = optionsFromEnvironment("h:1");
  EXPECT_EQ(options.timeout, std::chrono::seconds(10));
  EXPECT_FALSE(options.useTls);
  EXPECT_EQ(options.headers, (std::multimap<std::string, std::string>{{"a", "traces"}}));
  ::setenv("OTEL_EXPORTER_OTLP_TIMEOUT", "1500", 1);
  ::setenv("OTEL_EXPORTER_OTLP_CERTIFICATE", "/nonexistent/ca.pem", 1);
  options = optionsFromEnvironment("h:1");
  EXPECT_EQ(options.timeout, std::chrono::milliseconds(1500));
  EXPECT_TRUE(options.useTls);
  ::unsetenv("OTEL_EXPORTER_OTLP_HEADERS");
  ::unsetenv("OTEL_EXPORTER_OTLP_TRACES_HEADERS");
  ::unsetenv("OTEL_EXPORTER_OTLP_TIMEOUT");
  ::unsetenv("OTEL_EXPORTER_OTLP_CERTIFICATE");
}

}  // namespace
}  // namespace qorvex::tracing::otlp
