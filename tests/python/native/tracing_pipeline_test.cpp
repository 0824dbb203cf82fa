// Pipelines made from the script's exporter and processor objects outlive
// those objects: a replaced provider's last export, or the API-call
// pipeline, still writes after the script and the state let them go.
#include <gtest/gtest.h>

#include "qxInterface/qxPython/tracing/exporters.hpp"
#include "tracing/tracer_provider.hpp"

namespace qorvex::tracing::python {
namespace {

using namespace std::chrono_literals;

TEST(TracingPipeline, ExportsAfterItsOstreamExporterIsGone) {
  auto exporter = OstreamExporter::makeShared();
  auto processor = BatchSpanProcessor::makeShared(exporter, 64, 60000, 64);
  TracerProvider provider(processor->makeProcessor(), Resource::create({}));
  provider.getTracer("t")->startSpan("queued")->end();
  std::weak_ptr<OstreamExporter> watch = exporter;
  exporter.reset();
  processor.reset();
  ASSERT_TRUE(watch.expired());
  provider.getTracer("t")->startSpan("late")->end();
  EXPECT_TRUE(provider.shutdown(20s));  // exports both into the shared text
}

TEST(TracingPipeline, TwoPipelinesOfOneExporterWriteIntoOneText) {
  auto exporter = OstreamExporter::makeShared();
  auto processor = BatchSpanProcessor::makeShared(exporter, 64, 0, 64);
  {
    TracerProvider first(processor->makeProcessor(), Resource::create({}));
    TracerProvider second(processor->makeProcessor(), Resource::create({}));
    first.getTracer("t")->startSpan("first")->end();
    second.getTracer("t")->startSpan("second")->end();
  }
  const auto text = exporter->read_traces();
  EXPECT_NE(text.find("name          : first\n"), std::string::npos);
  EXPECT_NE(text.find("name          : second\n"), std::string::npos);
}

TEST(TracingPipeline, ProcessorRefusesZeroSizesAndAMissingExporter) {
  auto exporter = OstreamExporter::makeShared();
  EXPECT_THROW(BatchSpanProcessor(exporter, 0, 1, 1), std::invalid_argument);
  EXPECT_THROW(BatchSpanProcessor(exporter, 1, 1, 0), std::invalid_argument);
  EXPECT_THROW(BatchSpanProcessor(nullptr, 1, 1, 1), std::invalid_argument);
  EXPECT_NO_THROW(BatchSpanProcessor(exporter, 1, 0, 1));
}

TEST(TracingPipeline, GrpcEndpointBracketsABareIpv6Host) {
  EXPECT_EQ(GrpcExporter("::1", 4317).endpoint(), "[::1]:4317");
  EXPECT_EQ(GrpcExporter("127.0.0.1", 4317).endpoint(), "127.0.0.1:4317");
}

}  // namespace
}  // namespace qorvex::tracing::python
