// Strict reads of session values, lazy node events, and the filling of poll
// events from values: numbers, strings, vectors split into blocks.
#include "io/protocol/session/capnp/client/api_deserialization.hpp"
#include "io/protocol/session/capnp/client/capnp_lazy_node_event.hpp"
#include "io/protocol/session/capnp/client/event_filler.hpp"
#include "io/protocol/session/client-async/annotated_value_builder.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace qorvex {
namespace {

using test::AnnotatedValues;

template <typename T>
T at(const QXEvent& event, std::size_t offset) {
  T value;
  std::memcpy(&value, event.data + offset, sizeof(T));
  return value;
}

struct StrictReadCase {
  std::string name;
  std::function<AnnotatedValueReader(AnnotatedValues&)> make;
  std::function<void(const AnnotatedValueReader&)> read;
  std::string error;  // empty: accepted
};
void PrintTo(const StrictReadCase& c, std::ostream* os) { *os << c.name; }

class StrictRead : public ::testing::TestWithParam<StrictReadCase> {};

TEST_P(StrictRead, AcceptsOnlyItsOwnMember) {
  AnnotatedValues values;
  const auto& c = GetParam();
  const auto value = c.make(values);
  if (c.error.empty()) {
    EXPECT_NO_THROW(c.read(value));
    return;
  }
  try {
    c.read(value);
    FAIL() << "accepted";
  } catch (const ApiInternalException& e) {
    EXPECT_EQ(e.code(), 0x800F);
    EXPECT_NE(e.message().find(c.error), std::string::npos) << e.message();
  }
}

auto readDouble = [](const AnnotatedValueReader& v) { readTimedDouble(v); };
auto readInt = [](const AnnotatedValueReader& v) { readTimedInt64(v); };
auto readComplexValue = [](const AnnotatedValueReader& v) { readComplex(v); };
auto readBytes = [](const AnnotatedValueReader& v) { readByteArray(v); };

INSTANTIATE_TEST_SUITE_P(
    Members, StrictRead,
    ::testing::Values(
        StrictReadCase{"doubleAsDouble", [](AnnotatedValues& v) { return v.number("/a", 1, 2.5); }, readDouble, ""},
        StrictReadCase{"int64AsDouble", [](AnnotatedValues& v) { return v.integer("/dev1/x", 1, 2); }, readDouble,
                       "Cannot get the value at path '/dev1/x' as a double because it is of type int64_t and the two "
                       "types are incompatible"},
        StrictReadCase{"doubleAsInt64", [](AnnotatedValues& v) { return v.number("/a", 1, 2); }, readInt,
                       "as a int64_t because it is of type double"},
        StrictReadCase{"stringAsComplex", [](AnnotatedValues& v) { return v.text("/a", 1, "x"); }, readComplexValue,
                       "as a class std::complex<double> because it is of type class capnp::Text::Reader"},
        StrictReadCase{"vectorAsBytes",
                       [](AnnotatedValues& v) {
                         return v.vector("/a", 1, 0, {1, 2});
                       },
                       readBytes, "because it is of type class qorvex_capnp::VectorData::Reader"},
        StrictReadCase{"complexAsComplex",
                       [](AnnotatedValues& v) {
                         return v.complex("/a", 1, {1, 2});
                       },
                       readComplexValue, ""},
        StrictReadCase{"stringAsBytes", [](AnnotatedValues& v) { return v.text("/a", 1, "abc"); }, readBytes, ""}),
    test::CaseName());

TEST(StrictRead, UnknownMemberIsRefusedAsSuch) {
  AnnotatedValues values;
  try {
    readTimedDouble(values.unknownMember("/a", 5));
    FAIL();
  } catch (const QXException& e) {
    EXPECT_EQ(e.message(), "Value::Reader contains an unknown union alternative");
  }
}

using ResultEntry = qorvex_capnp::Result<qorvex_capnp::AnnotatedValue, qorvex_capnp::Error>;

// A getValues answer: entries of (path, value) or (error code, message).
struct Answer {
  capnp::MallocMessageBuilder message;
  qorvex_capnp::Session::GetValuesResults::Builder root = message.initRoot<qorvex_capnp::Session::GetValuesResults>();
  explicit Answer(unsigned entries) { root.initResult(entries); }
  void ok(unsigned i, const std::string& path, double value) {
    auto v = root.getResult()[i].initOk();
    v.initMetadata().setPath(path);
    v.getMetadata().setTimestamp(77);
    v.initValue().setDouble(value);
  }
  void err(unsigned i, std::uint32_t code, const std::string& message) {
    auto e = root.getResult()[i].initErr();
    e.setCode(code);
    e.setMessage(message);
  }
};

TEST(FirstValue, ErrorEntryIsTheServersErrorAndMissingListIsNonConformant) {
  Answer answer(1);
  answer.err(0, 0x4003, "gone");
  try {
    firstValueOf(answer.root.asReader());
    FAIL();
  } catch (const ApiServerException& e) {
    EXPECT_EQ(e.code(), 0x4003);
    EXPECT_NE(e.message().find("gone"), std::string::npos);
  }
  capnp::MallocMessageBuilder empty;
  try {
    firstValueOf(empty.initRoot<qorvex_capnp::Session::GetValuesResults>().asReader());
    FAIL();
  } catch (const ApiInternalException& e) {
    EXPECT_NE(e.message().find("Received non-conformant response from server."), std::string::npos);
  }
}

TEST(LazyNodeEvents, ErrorInTheMiddleSurfacesOnlyWhenThatEventIsFilled) {
  std::unique_ptr<QXEvent> event = std::make_unique<QXEvent>();
  LazyNodeEvents events;
  {
    Answer answer(3);
    answer.ok(0, "/dev1/a", 1.5);
    answer.err(1, 0x8001, "refused");
    answer.ok(2, "/dev1/c", 3.5);
    events = lazilyConvertResponse(answer.root.asReader());
  }  // the events keep their own copy of the answer
  ASSERT_EQ(events.size(), 3u);
  events[0]->fillEvent(*event);
  EXPECT_EQ(std::string(event->path), "/DEV1/A");
  EXPECT_EQ(event->valueType, QX_VALUE_TYPE_DOUBLE_TS);
  EXPECT_EQ(at<double>(*event, 8), 1.5);
  event->valueType = 99;
  EXPECT_THROW(events[1]->fillEvent(*event), ApiServerException);
  EXPECT_EQ(event->valueType, 0u);
  events[2]->fillEvent(*event);
  EXPECT_EQ(std::string(event->path), "/DEV1/C");
  EXPECT_EQ(at<std::uint64_t>(*event, 0), 77u);
}

struct Block {
  std::uint32_t index;
  std::uint64_t offset;
  std::uint32_t elements;
};

TEST(VectorBlocks, TenMillionBytesOfUint16InThreeEvents) {
  AnnotatedValues values;
  std::vector<std::uint8_t> data(10000000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  StreamValueView view(values.vector("/dev1/v", 9, 1, data, 67, 0x20001));
  std::unique_ptr<QXEvent> event = std::make_unique<QXEvent>();
  const Block expected[] = {{0, 0, 2097000}, {1, 2097000, 2097000}, {2, 4194000, 806000}};
  for (const Block& b : expected) {
    ASSERT_FALSE(view.fullyDelivered());
    fillEventFromValue(view, *event);
    EXPECT_EQ(event->count, 1u);
    EXPECT_EQ(at<std::uint64_t>(*event, 0), 9u);
    EXPECT_EQ(at<std::uint32_t>(*event, 12), b.index);
    EXPECT_EQ(at<std::uint64_t>(*event, 16), 5000000u);
    EXPECT_EQ(at<std::uint64_t>(*event, 24), b.offset);
    EXPECT_EQ(at<std::uint32_t>(*event, 32), b.elements);
    EXPECT_EQ(event->data[37], 1);
    EXPECT_EQ(at<std::uint32_t>(*event, 40), 0x20001u);
    EXPECT_EQ(std::memcmp(event->data + 296, data.data() + b.offset * 2, b.elements * 2), 0);
  }
  EXPECT_TRUE(view.fullyDelivered());
}

TEST(VectorBlocks, EmptyVectorIsOneEventWithoutElements) {
  AnnotatedValues values;
  StreamValueView view(values.vector("/dev1/v", 1, 5, {}));
  std::unique_ptr<QXEvent> event = std::make_unique<QXEvent>();
  fillEventFromValue(view, *event);
  EXPECT_EQ(event->count, 1u);
  EXPECT_EQ(at<std::uint64_t>(*event, 16), 0u);
  EXPECT_EQ(at<std::uint32_t>(*event, 32), 0u);
  EXPECT_TRUE(view.fullyDelivered());
}

struct LimitCase {
  std::string name;
  std::size_t pathBytes;
  std::size_t textBytes;
  std::string error;  // empty: filled
};
void PrintTo(const LimitCase& c, std::ostream* os) { test::printFields(c, os); }

class EventLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(EventLimits, PathAndStringLengths) {
  const auto& c = GetParam();
  AnnotatedValues values;
  const std::string path = "/" + std::string(c.pathBytes - 1, 'p');
  StreamValueView view(values.text(path, 3, std::string(c.textBytes, 's')));
  std::unique_ptr<QXEvent> event = std::make_unique<QXEvent>();
  if (c.error.empty()) {
    fillEventFromValue(view, *event);
    EXPECT_EQ(std::strlen(event->path), c.pathBytes);
    EXPECT_EQ(at<std::uint32_t>(*event, 8), c.textBytes);
    EXPECT_EQ(event->data[12 + c.textBytes], 0);
    return;
  }
  try {
    fillEventFromValue(view, *event);
    FAIL();
  } catch (const ApiLengthException& e) {
    EXPECT_EQ(e.code(), 0x8010);
    EXPECT_NE(e.message().find(c.error), std::string::npos) << e.message();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, EventLimits,
    ::testing::Values(LimitCase{"longestStringFits", 10, 4194287, ""},
                      LimitCase{"stringOneByteTooLong", 10, 4194288,
                                "Received a message containing 4194288 bytes of data. Currently reception of messages "
                                "longer than 4194304 bytes is not supported."},
                      LimitCase{"path255Fits", 255, 4, ""},
                      LimitCase{"path256TooLong", 256, 4, "is too long (256 bytes, max allowed is 255 bytes)"}),
    test::CaseName());

TEST(EventFilling, ElementTypeAboveEightIsRefused) {
  AnnotatedValues values;
  StreamValueView view(values.vector("/dev1/v", 1, 9, {1, 2, 3, 4}));
  std::unique_ptr<QXEvent> event = std::make_unique<QXEvent>();
  try {
    fillEventFromValue(view, *event);
    FAIL();
  } catch (const ApiInternalException& e) {
    EXPECT_NE(e.message().find("Received vector data with type indentifier '9', which is not a valid identifier "
                               "(expected a value in the range 0-8)."),
              std::string::npos)
        << e.message();
  }
}

}  // namespace
}  // namespace qorvex
