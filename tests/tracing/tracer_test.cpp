#include "tracing/tracer_provider.hpp"

#include <gtest/gtest.h>

#include "tracing/batch_span_processor.hpp"
#include "tracing/runtime_context.hpp"
#include "tracing/text_span_exporter.hpp"

namespace qorvex::tracing {
namespace {

using namespace std::chrono_literals;

class CollectingExporter final : public SpanExporter {
public:
  explicit CollectingExporter(std::vector<SpanData>* out) : out_(out) {}
  ExportResult exportSpans(const std::vector<std::unique_ptr<SpanData>>& batch) override {
    for (const auto& s : batch) out_->push_back(*s);
    return ExportResult::Success;
  }

private:
  std::vector<SpanData>* out_;
};

class TracerTest : public ::testing::Test {
protected:
  std::vector<SpanData> spans;
  TracerProvider provider{
      std::make_unique<BatchSpanProcessor>(std::make_unique<CollectingExporter>(&spans), BatchSpanProcessorOptions{}),
      Resource::create({})};

  const SpanData& exported(const std::string& name) {
    EXPECT_TRUE(provider.forceFlush(20s));
    for (const auto& s : spans)
      if (s.name == name) return s;
    ADD_FAILURE() << "no span " << name;
    static const SpanData none;
    return none;
  }
};

TEST_F(TracerTest, ActiveSpanIsTheParentUntilItsTokenIsReleased) {
  auto tracer = provider.getTracer("t", "1");
  auto outer = tracer->startSpan("outer");
  auto token = attachSpan(outer);
  tracer->startSpan("child")->end();
  token.release();
  tracer->startSpan("root")->end();
  outer->end();
  EXPECT_EQ(exported("child").parentSpanId, outer->context().spanId);
  EXPECT_EQ(exported("child").context.traceId, outer->context().traceId);
  EXPECT_FALSE(isValidId(exported("root").parentSpanId));
  EXPECT_NE(exported("root").context.traceId, outer->context().traceId);
}

TEST_F(TracerTest, ReleasingATokenDetachesTheSpansAttachedAfterIt) {
  auto tracer = provider.getTracer("t");
  auto first = tracer->startSpan("first");
  auto second = tracer->startSpan("second");
  auto outer = attachSpan(first);
  auto inner = attachSpan(second);
  outer.release();
  EXPECT_EQ(currentSpan(), Span::invalid());
  inner.release();  // already gone: nothing happens
  EXPECT_FALSE(currentSpan()->context().isValid());
}

TEST_F(TracerTest, ExplicitParentWinsOverTheActiveSpan) {
  auto tracer = provider.getTracer("t");
  auto active = tracer->startSpan("active");
  auto explicitParent = tracer->startSpan("explicit");
  auto token = attachSpan(active);
  const auto context = explicitParent->context();
  tracer->startSpan("child", {}, &context)->end();
  SpanContext invalid;
  tracer->startSpan("invalid parent", {}, &invalid)->end();
  EXPECT_EQ(exported("child").parentSpanId, explicitParent->context().spanId);
  EXPECT_EQ(exported("invalid parent").parentSpanId, active->context().spanId);
}

TEST_F(TracerTest, SpanReleasedWithoutEndEndsOnceAndRecordsWhatWasSet) {
  {
    auto span = provider.getTracer("t", "2")->startSpan("s");
    span->setAttribute("a", std::int64_t{1});
    span->setAttribute("a", std::string("replaced"));
    span->addEvent("e");
    span->setStatus(StatusCode::Error, "bad");
  }
  const auto& s = exported("s");
  ASSERT_NE(s.attributes.find("a"), nullptr);
  EXPECT_EQ(std::get<std::string>(*s.attributes.find("a")), "replaced");
  EXPECT_EQ(s.events.size(), 1u);
  EXPECT_EQ(s.status, StatusCode::Error);
  EXPECT_EQ(s.statusDescription, "bad");
  EXPECT_EQ(s.scope->version, "2");
  EXPECT_EQ(s.kind, SpanKind::Internal);
  EXPECT_LE(s.startNs, s.endNs);
  EXPECT_EQ(spans.size(), 1u);
}

TEST(Resource, CreationAddsTheSdkAttributesAndADefaultServiceName) {
  Attributes given;
  given.set("service.name", std::string("mine"));
  const auto withName = Resource::create(given);
  EXPECT_EQ(std::get<std::string>(*withName.attributes.find("service.name")), "mine");
  EXPECT_EQ(std::get<std::string>(*withName.attributes.find("telemetry.sdk.language")), "cpp");
  EXPECT_NE(withName.attributes.find("telemetry.sdk.name"), nullptr);
  EXPECT_NE(withName.attributes.find("telemetry.sdk.version"), nullptr);
  EXPECT_EQ(std::get<std::string>(*Resource::create({}).attributes.find("service.name")), "unknown_service");
}

TEST(Ids, AreRandomNonZeroAndShownAsLowerCaseHex) {
  const auto a = randomTraceId(), b = randomTraceId();
  EXPECT_NE(a, b);
  EXPECT_TRUE(isValidId(a) && isValidId(randomSpanId()));
  const std::array<std::uint8_t, 2> id{0xAB, 0x01};
  EXPECT_EQ(toHex(id), "ab01");
}

}  // namespace
}  // namespace qorvex::tracing
