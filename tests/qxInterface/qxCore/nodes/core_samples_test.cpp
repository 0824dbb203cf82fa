#include "qxInterface/qxCore/nodes/core_samples.hpp"

#include "event_builder.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qorvex {
namespace {

using testing::EventBuilder;
using testing::FixedName;
using testing::Pad4;

TEST(CoreSamples, DefaultsAreZeroOrNaN) {
  auto d = CoreDemodSample::makeDefault();
  EXPECT_EQ(d.timestamp, 0u);
  EXPECT_EQ(d.dio, 0u);
  EXPECT_EQ(d.trigger, 0u);
  for (double v : {d.x, d.y, d.frequency, d.phase, d.auxin0, d.auxin1}) EXPECT_TRUE(std::isnan(v));
  auto z = CoreImpedanceSample::makeDefault();
  EXPECT_TRUE(std::isnan(z.realz) && std::isnan(z.bias));
  EXPECT_EQ(z.flags, 0u);
  auto a = CoreAuxInSample::makeDefault();
  EXPECT_TRUE(std::isnan(a.ch0) && std::isnan(a.ch1));
  auto t = CoreTriggerSample::makeDefault();
  EXPECT_EQ(t.sampletick + t.trigger + t.sequenceindex, 0u);
  EXPECT_TRUE(std::isnan(CoreDouble::makeDefault().value));
  auto c = CoreComplex::makeDefault();
  EXPECT_TRUE(std::isnan(c.real));
  EXPECT_EQ(c.imag, 0.0);
}

TEST(CoreSamples, ReadsEveryRecordLayoutFromAnEvent) {
  EventBuilder demod(QX_VALUE_TYPE_DEMOD_SAMPLE, "/dev1/demods/0/sample");
  demod.record(std::uint64_t{1}, 1.0, 2.0, 3.0, 4.0, std::uint32_t{5}, std::uint32_t{6}, 7.0, 8.0)
      .record(std::uint64_t{9}, 9.0, 10.0, 11.0, 12.0, std::uint32_t{13}, std::uint32_t{14}, 15.0, 16.0);
  const CoreDemodSample d = CoreDemodSample::fromEvent(demod.event(), 1);
  EXPECT_EQ(d.timestamp, 9u);
  EXPECT_EQ(d.x, 9.0);
  EXPECT_EQ(d.phase, 12.0);
  EXPECT_EQ(d.dio, 13u);
  EXPECT_EQ(d.trigger, 14u);
  EXPECT_EQ(d.auxin1, 16.0);

  EventBuilder imp(QX_VALUE_TYPE_IMPEDANCE_SAMPLE, "/dev1/imps/0/sample");
  imp.record(std::uint64_t{2}, 1.0, 2.0, 3.0, 4.0, std::uint32_t{5}, std::uint32_t{6}, 7.0, 8.0, 9.0, 10.0);
  const CoreImpedanceSample z = CoreImpedanceSample::fromEvent(imp.event(), 0);
  EXPECT_EQ(z.imagz, 2.0);
  EXPECT_EQ(z.flags, 5u);
  EXPECT_EQ(z.drive, 9.0);
  EXPECT_EQ(z.bias, 10.0);

  EventBuilder trig(QX_VALUE_TYPE_TRIGGER_SAMPLE, "/dev1/triggers/streams/0/sample");
  trig.record(std::uint64_t{3}, std::uint64_t{4}, std::uint32_t{5}, std::uint32_t{6}, std::uint32_t{7},
              std::uint32_t{8}, std::uint32_t{9}, Pad4{});
  const CoreTriggerSample t = CoreTriggerSample::fromEvent(trig.event(), 0);
  EXPECT_EQ(t.sampletick, 4u);
  EXPECT_EQ(t.missedtriggers, 6u);
  EXPECT_EQ(t.sequenceindex, 9u);

  EventBuilder cnt(QX_VALUE_TYPE_COUNTER_SAMPLE, "/dev1/cnts/0/sample");
  cnt.record(std::uint64_t{3}, std::int32_t{-1}, std::uint32_t{0x10});
  const CoreCounterSample c = CoreCounterSample::fromEvent(cnt.event(), 0);
  EXPECT_EQ(c.counter, -1);
  EXPECT_EQ(selectSignal(c, 0), -1.0);
  EXPECT_EQ(selectSignal(c, 104), 1.0);

  EventBuilder aux(QX_VALUE_TYPE_AUXIN_SAMPLE, "/dev1/auxins/0/sample");
  aux.record(std::uint64_t{5}, 0.5, -0.5);
  EXPECT_EQ(CoreAuxInSample::fromEvent(aux.event(), 0).ch1, -0.5);

  EventBuilder dio(QX_VALUE_TYPE_DIO_SAMPLE, "/dev1/dios/0/input");
  dio.record(std::uint64_t{5}, std::uint32_t{0xABCD}, std::uint32_t{0xFFFFFFFF});
  EXPECT_EQ(CoreDioSample::fromEvent(dio.event(), 0).dio, 0xABCDu);

  EventBuilder cpx(QX_VALUE_TYPE_COMPLEX_TS, "/dev1/x");
  cpx.record(std::uint64_t{5}, 3.0, 4.0);
  const CoreComplex z2 = CoreComplex::fromEvent(cpx.event(), 0);
  EXPECT_EQ(selectSignal(z2, 2), 5.0);

  EventBuilder plain(QX_VALUE_TYPE_DOUBLE, "/dev1/x");
  plain.record(2.5).record(3.5);
  EXPECT_EQ(CoreDouble::fromPlainEvent(plain.event(), 1).value, 3.5);
  EXPECT_EQ(CoreDouble::fromPlainEvent(plain.event(), 1).timestamp, 0u);

  EventBuilder ints(QX_VALUE_TYPE_INTEGER_TS, "/dev1/x");
  ints.record(std::uint64_t{11}, std::int64_t{-5});
  EXPECT_EQ(CoreInteger::fromEvent(ints.event(), 0).value, -5);
}

TEST(CoreSamples, AsyncReplyWidensTheResultCode) {
  EventBuilder b(QX_VALUE_TYPE_ASYNC_REPLY, "/dev1/x");
  b.record(std::uint64_t{1}, std::uint64_t{2}, std::uint16_t{3}, std::uint16_t{0xFFFF}, std::uint32_t{42});
  const CoreAsyncReply r = CoreAsyncReply::fromEvent(b.event(), 0);
  EXPECT_EQ(r.resultcode, 65535u);
  EXPECT_EQ(r.command, 3u);
  EXPECT_EQ(r.tag, 42u);
  EXPECT_EQ(r.sampletimestamp, 2u);
}

TEST(CoreSamples, TreeChangeNamesStopAtTheirField) {
  EventBuilder plain(QX_VALUE_TYPE_TREE_CHANGE_PLAIN, "/zi");
  plain.record(std::uint32_t{1}, FixedName<32>("dev1"));
  const CoreTreeChange a = CoreTreeChange::fromPlainEvent(plain.event(), 0);
  EXPECT_EQ(a.name, "dev1");
  EXPECT_EQ(a.action, 1u);
  EXPECT_EQ(a.timestamp, 0u);

  // A name filling its whole field without terminator is cut at the field.
  EventBuilder ts(QX_VALUE_TYPE_TREE_CHANGE, "/zi");
  ts.record(std::uint64_t{7}, std::uint32_t{2}, FixedName<36>(std::string(40, 'n')));
  ts.field(12 + 35, 'n');
  const CoreTreeChange b = CoreTreeChange::fromEvent(ts.event(), 0);
  EXPECT_EQ(b.name, std::string(36, 'n'));
  EXPECT_EQ(b.timestamp, 7u);
}

TEST(CoreSamples, ByteArraysKeepZeroBytesAndStayInsideTheValueArea) {
  const std::string bytes("a\0b", 3);
  auto plain = testing::byteArrayEvent("/dev1/x", bytes);
  EXPECT_EQ(CoreString::fromPlainEvent(*plain).value, bytes);
  auto empty = testing::byteArrayEvent("/dev1/x", "");
  EXPECT_EQ(byteArrayFromEvent(*empty, false), "");
  auto stamped = testing::byteArrayEvent("/dev1/x", 99, "xyz");
  const CoreString s = CoreString::fromEvent(*stamped);
  EXPECT_EQ(s.timestamp, 99u);
  EXPECT_EQ(s.value, "xyz");

  testing::EventBuilder huge(QX_VALUE_TYPE_BYTE_ARRAY_TS, "/dev1/x");
  huge.field(8, std::uint32_t{0xFFFFFFFF}).count(1);
  EXPECT_EQ(byteArrayFromEvent(huge.event(), true).size(), QX_EVENT_VALUE_AREA_SIZE - 12u);
}

TEST(CoreSamples, RecordsBeyondTheValueAreaAreRefused) {
  testing::EventBuilder b(QX_VALUE_TYPE_DEMOD_SAMPLE, "/dev1/demods/0/sample");
  EXPECT_NO_THROW(CoreDemodSample::fromEvent(b.event(), QX_EVENT_VALUE_AREA_SIZE / 64 - 1));
  EXPECT_THROW(CoreDemodSample::fromEvent(b.event(), QX_EVENT_VALUE_AREA_SIZE / 64), QXOutOfRangeException);
  EXPECT_THROW(CoreDouble::fromEvent(b.event(), ~std::uint64_t{0}), QXOutOfRangeException);
}

struct SignalCase {
  std::uint64_t index;
  double expected;
};
void PrintTo(const SignalCase& c, std::ostream* os) { test::printFields(c, os); }

class DemodSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(DemodSignal, SelectsBySignalIndex) {
  auto s = CoreDemodSample::makeDefault();
  s.x = 3;
  s.y = 4;
  s.frequency = 10;
  s.phase = 11;
  s.auxin0 = 12;
  s.auxin1 = 13;
  s.dio = 14;
  s.trigger = 0x000C0020;
  EXPECT_DOUBLE_EQ(selectSignal(s, GetParam().index), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Indexes, DemodSignal,
                         ::testing::Values(SignalCase{0, 3}, SignalCase{1, 4}, SignalCase{2, 5},
                                           SignalCase{3, std::atan2(4.0, 3.0)}, SignalCase{4, 10}, SignalCase{5, 11},
                                           SignalCase{6, 12}, SignalCase{7, 13}, SignalCase{8, 14},
                                           SignalCase{9, 0x000C0020}, SignalCase{105, 1}, SignalCase{104, 0},
                                           SignalCase{118, 3}), test::CaseName());

TEST(CoreSamples, UnknownSignalIndexesFailWithTheIndex) {
  auto d = CoreDemodSample::makeDefault();
  for (std::uint64_t index : {10u, 99u, 119u}) {
    try {
      selectSignal(d, index);
      FAIL() << index;
    } catch (const QXAPIException& e) {
      EXPECT_EQ(std::string(e.what()), "Illegal signal index " + std::to_string(index) + ".");
    }
  }
  auto t = CoreTriggerSample::makeDefault();
  t.awgtrigger = 0x8;
  EXPECT_EQ(selectSignal(t, 113), 1.0);
  EXPECT_THROW(selectSignal(t, 3), QXAPIException);
  EXPECT_THROW(selectSignal(t, 114), QXAPIException);
  EXPECT_THROW(selectSignal(CoreAuxInSample::makeDefault(), 2), QXAPIException);
  EXPECT_THROW(selectSignal(CoreComplex::makeDefault(), 4), QXAPIException);
  auto z = CoreImpedanceSample::makeDefault();
  z.realz = 3;
  z.imagz = -4;
  EXPECT_EQ(selectSignal(z, 2), 5.0);
  EXPECT_THROW(selectSignal(z, 12), QXAPIException);
  EXPECT_EQ(selectSignal(CoreInteger{0, -7}, 55), -7.0);
}

TEST(CoreSamples, PhaseUnwrapperRemovesFullTurnsOnly) {
  auto unwrap = makePhaseUnwrapper(true);
  EXPECT_DOUBLE_EQ(unwrap(3.0), 3.0);
  EXPECT_DOUBLE_EQ(unwrap(-3.0), 3.2831853071795862);
  EXPECT_DOUBLE_EQ(unwrap(3.0), 3.0);
  auto exact = makePhaseUnwrapper(true);
  EXPECT_EQ(exact(0.0), 0.0);
  EXPECT_EQ(exact(3.141592653589793), 3.141592653589793);
  auto identity = makePhaseUnwrapper(false);
  EXPECT_EQ(identity(-3.0), -3.0);
}

}  // namespace
}  // namespace qorvex
