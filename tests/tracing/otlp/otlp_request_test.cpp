#include "tracing/otlp/otlp_request.hpp"

#include <gtest/gtest.h>

namespace qorvex::tracing::otlp {
namespace {

std::unique_ptr<SpanData> span(const char* name, std::shared_ptr<const Resource> resource,
                               std::shared_ptr<const InstrumentationScope> scope) {
  auto data = std::make_unique<SpanData>();
  data->name = name;
  data->context = {randomTraceId(), randomSpanId()};
  data->resource = std::move(resource);
  data->scope = std::move(scope);
  data->startNs = 10;
  data->endNs = 20;
  return data;
}

TEST(OtlpRequest, OneResourceSpansPerResourceAndOneScopeSpansPerTracerNameAndVersion) {
  auto user = std::make_shared<const Resource>(Resource::create({}));
  auto api = std::make_shared<const Resource>(Resource::create({}));
  auto a1 = std::make_shared<const InstrumentationScope>(InstrumentationScope{"a", "1", ""});
  auto a1Again = std::make_shared<const InstrumentationScope>(InstrumentationScope{"a", "1", ""});
  auto a2 = std::make_shared<const InstrumentationScope>(InstrumentationScope{"a", "2", ""});
  std::vector<std::unique_ptr<SpanData>> batch;
  batch.push_back(span("u1", user, a1));
  batch.push_back(span("api", api, a1));
  batch.push_back(span("u2", user, a1Again));
  batch.push_back(span("u3", user, a2));
  const auto request = makeExportRequest(batch);
  ASSERT_EQ(request.resource_spans_size(), 2);
  const auto& userSpans = request.resource_spans(0);
  ASSERT_EQ(userSpans.scope_spans_size(), 2);
  EXPECT_EQ(userSpans.scope_spans(0).scope().version(), "1");
  EXPECT_EQ(userSpans.scope_spans(0).spans_size(), 2);
  EXPECT_EQ(userSpans.scope_spans(1).scope().version(), "2");
  EXPECT_EQ(request.resource_spans(1).scope_spans(0).spans(0).name(), "api");
  const auto& s = userSpans.scope_spans(0).spans(0);
  EXPECT_EQ(s.trace_id().size(), 16u);
  EXPECT_EQ(s.span_id().size(), 8u);
  EXPECT_TRUE(s.parent_span_id().empty());
  EXPECT_EQ(s.kind(), opentelemetry::proto::trace::v1::Span::SPAN_KIND_INTERNAL);
  EXPECT_EQ(s.start_time_unix_nano(), 10u);
  EXPECT_EQ(s.end_time_unix_nano(), 20u);
  EXPECT_FALSE(s.has_status());
}

TEST(OtlpRequest, AttributeKindsAndErrorStatus) {
  auto data = span("s", nullptr, nullptr);
  data->attributes.set("b", true);
  data->attributes.set("i", std::int64_t{-7});
  data->attributes.set("d", 0.5);
  data->attributes.set("t", std::string("x\xff"));
  data->status = StatusCode::Error;
  data->statusDescription = "bad";
  std::vector<std::unique_ptr<SpanData>> batch;
  batch.push_back(std::move(data));
  const auto request = makeExportRequest(batch);
  const auto& s = request.resource_spans(0).scope_spans(0).spans(0);
  ASSERT_EQ(s.attributes_size(), 4);
  EXPECT_TRUE(s.attributes(0).value().bool_value());
  EXPECT_EQ(s.attributes(1).value().int_value(), -7);
  EXPECT_EQ(s.attributes(2).value().double_value(), 0.5);
  EXPECT_EQ(s.attributes(3).value().string_value(), "x\xEF\xBF\xBD");
  EXPECT_EQ(s.status().code(), opentelemetry::proto::trace::v1::Status::STATUS_CODE_ERROR);
  EXPECT_EQ(s.status().message(), "bad");
}

}  // namespace
}  // namespace qorvex::tracing::otlp
