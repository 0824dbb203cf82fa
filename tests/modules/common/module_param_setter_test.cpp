#include "modules/common/module_param_factory.hpp"
#include "modules/common/module_param_setter.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace qorvex {
namespace {

struct Setters : ::testing::Test {
  ModuleParamMap map;
  std::mutex mutex;
  ModuleParamFactory factory{&map, &mutex};

  template <class V>
  void run(std::shared_ptr<ModuleParam> p, V value) {
    makeModuleParamSetter(std::move(p), std::move(value))->execute();
  }
};

template <class T>
CoreVectorData vectorOf(std::uint32_t type, std::vector<T> values) {
  CoreVectorData data;
  data.elementType = type;
  auto bytes = std::make_shared<ByteBuffer>(values.size() * sizeof(T));
  if (!values.empty()) std::memcpy(bytes->data(), values.data(), bytes->size());
  data.setData(bytes);
  return data;
}

TEST_F(Setters, NumbersConvertBetweenIntegerAndDouble) {
  auto i = factory.makeUnboundIntParam("i", makeValueRange(-10, 10), 0, 1);
  auto d = factory.makeUnboundDoubleParam("d", makeDoubleRange(-1, 1), 0, 1);
  run(i, 3.9);
  EXPECT_EQ(i->getInt(), 3);
  run(i, -3.9);
  EXPECT_EQ(i->getInt(), -3);
  run(d, std::int64_t{7});
  EXPECT_EQ(d->getDouble(), 1.0);  // clamped to the double range
}

TEST_F(Setters, RefusalsNameTheKinds) {
  auto i = factory.makeUnboundIntParam("i", makeValueRange(-10, 10), 0, 1);
  auto d = factory.makeUnboundDoubleParam("start", unlimitedDoubleRange(), 0, 1);
  auto v = factory.makeDoubleVectorParam("v", {}, nullptr, 1);
  auto s = factory.makeUnboundStringParam("s", "", 1);
  const auto message = [&](auto p, auto value) {
    try {
      run(p, value);
    } catch (const QXTypeMismatchException& e) {
      EXPECT_EQ(e.code(), 0x8000);
      return std::string(e.what());
    }
    return std::string("no refusal");
  };
  EXPECT_EQ(message(d, std::complex<double>(1, 2)),
            "Cannot set a Complex to a Double module parameter for the node /start.");
  EXPECT_EQ(message(i, std::complex<double>(1, 2)),
            "Cannot set a Complex to a Integer (64 bit) module parameter for the node /i.");
  EXPECT_EQ(message(v, 1.0), "Cannot set a Double to a QXVectorData module parameter for the node /v.");
  EXPECT_EQ(message(v, std::int64_t{1}), "Cannot set a Integer to a QXVectorData module parameter for the node /v.");
  EXPECT_EQ(message(s, 1.0), "Cannot set a Double to a String module parameter for the node /s.");
  EXPECT_EQ(message(i, std::string("x")), "Cannot set a String to a Integer (64 bit) module parameter for the node /i.");
}

TEST_F(Setters, SameTextRunsNoCallback) {
  int calls = 0;
  auto s = factory.makeStringParam("s", "a", makeVoidStringValueRef(), [&] { ++calls; }, 1);
  run(s, std::string("a"));
  EXPECT_EQ(calls, 0);
  run(s, std::string("b"));
  EXPECT_EQ(calls, 1);
}

TEST_F(Setters, VectorsConvertElementTypes) {
  auto v = factory.makeDoubleVectorParam("v", {}, nullptr, 1);
  run(v, vectorOf<std::uint8_t>(0, {0, 128, 255}));
  EXPECT_EQ(v->getVector(), (std::vector<double>{0, 128, 255}));
  run(v, vectorOf<std::int8_t>(6, {static_cast<std::int8_t>(0x80), static_cast<std::int8_t>(0xFF)}));
  EXPECT_EQ(v->getVector(), (std::vector<double>{-128, -1}));
}

TEST_F(Setters, ComplexVectorEmptiesTheParameterAndRunsCallback) {
  int calls = 0;
  auto v = factory.makeDoubleVectorParam("v", {1.0}, [&] { ++calls; }, 1);
  run(v, vectorOf<float>(7, {1.0f, 2.0f}));
  EXPECT_TRUE(v->getVector().empty());
  EXPECT_EQ(calls, 1);
}

TEST(VectorConversion, IntegerTargetsTruncateOrWrap) {
  const auto doubles = vectorOf<double>(5, {-1.5, 300.7, 4294967296.0 + 5, 9223372036854775808.0 * 1.5});
  EXPECT_EQ(convertVectorData<std::uint8_t>(doubles)[1], 44);         // 300 low byte
  EXPECT_EQ(convertVectorData<std::uint16_t>(doubles)[0], 0xFFFF);     // -1
  EXPECT_EQ(convertVectorData<std::uint32_t>(doubles)[2], 5u);         // low 32 bits
  EXPECT_EQ(convertVectorData<std::uint64_t>(doubles)[3], 13835058055282163712ull);  // top bit kept
  EXPECT_EQ(convertVectorData<std::uint64_t>(doubles)[0], std::uint64_t(-1));
  EXPECT_EQ(convertVectorData<std::uint16_t>(vectorOf<std::int8_t>(6, {-1}))[0], 0xFFFF);
  CoreVectorData none;
  none.elementType = 5;
  EXPECT_TRUE(convertVectorData<double>(none).empty());
}

}  // namespace
}  // namespace qorvex
