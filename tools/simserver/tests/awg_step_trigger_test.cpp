// The sweep unit's trigger: a value applied by the waveform generator marks
// exactly one sample of each stream, the first one after it, also when the
// device time right after the value is lost (a machine too busy to run the
// server for a while).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "simserver/byte_codec.hpp"
#include "simserver/server_model.hpp"

namespace qorvex::simserver::test {
namespace {

constexpr const char* kCounter = "/dev2345/cnts/0/sample";
constexpr const char* kUnit = "/dev2345/raw/awgs/0/sweeps/0/";
constexpr std::uint32_t kSweepTrigger = 1u << 10;
constexpr std::uint64_t kMs = 1000000;

struct StepCase {
  const char* name;
  std::uint64_t advanceBeforeLossNs;  // device time produced between the value and the loss
  std::uint64_t lostNs;
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

SetValue integer(std::int64_t v) {
  SetValue s;
  s.kind = SetValue::Kind::integer;
  s.integer = v;
  return s;
}
SetValue number(double v) {
  SetValue s;
  s.number = v;
  return s;
}
SetValue text(const std::string& v) {
  SetValue s;
  s.kind = SetValue::Kind::bytes;
  s.bytes = v;
  return s;
}

struct CounterRecord {
  std::uint64_t timestamp;
  std::uint32_t trigger;
};

class AwgStepTrigger : public ::testing::TestWithParam<StepCase> {
protected:
  AwgStepTrigger() : model_([] {
      ModelOptions o;
      o.devices.push_back(makeDevice("VarnLI", "dev2345"));
      return o;
    }()) {}

  void set(const std::string& path, const SetValue& v) {
    ASSERT_EQ(model_.set(path, v).result, SetOutcome::Result::applied) << path;
  }
  void advance(std::uint64_t ns) {
    model_.advance(
        ns, [](const std::string& path) { return path == kCounter; },
        [this](const std::string& path, std::vector<std::uint8_t> body) {
          ASSERT_EQ(path, kCounter);
          ByteReader r(body);
          r.u16();
          const std::uint32_t count = r.u32();
          r.string();
          for (std::uint32_t i = 0; i < count; ++i) {
            CounterRecord c{r.u64(), 0};
            r.u32();  // the count
            c.trigger = r.u32();
            records_.push_back(c);
          }
        });
  }

  ServerModel model_;
  std::vector<CounterRecord> records_;
};

TEST_P(AwgStepTrigger, MarksTheFirstSampleAfterTheValueOnce) {
  const StepCase& c = GetParam();
  set("/dev2345/cnts/0/enable", integer(1));
  set(std::string(kUnit) + "mode", integer(1));
  set(std::string(kUnit) + "node", text("/dev2345/oscs/0/freq"));
  set(std::string(kUnit) + "enable", integer(1));
  advance(100 * kMs);
  const std::size_t before = records_.size();
  ASSERT_GT(before, 0u);
  set(std::string(kUnit) + "value", number(12345.0));
  if (c.advanceBeforeLossNs > 0) advance(c.advanceBeforeLossNs);
  model_.lose(c.lostNs);
  advance(100 * kMs);

  ASSERT_GT(records_.size(), before + 1);
  std::size_t marked = 0;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].trigger & kSweepTrigger) {
      ++marked;
      EXPECT_EQ(i, before) << "sample at " << records_[i].timestamp;
    }
  }
  EXPECT_EQ(marked, 1u);
}

INSTANTIATE_TEST_SUITE_P(Losses, AwgStepTrigger,
                         ::testing::Values(StepCase{"NoLoss", 0, 0}, StepCase{"LossRightAfterTheValue", 0, 1000 * kMs},
                                           StepCase{"LossAfterTheMarkedSample", 50 * kMs, 1000 * kMs}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex::simserver::test
