#pragma once
// Builds AnnotatedValue messages for the tests of the value decoding and the
// fair queue: one message per value, alive as long as the builder.
#include "qorvex/session/session_protocol.capnp.h"

#include <capnp/message.h>

#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qorvex::test {

class AnnotatedValues {
public:
  using Value = qorvex_capnp::AnnotatedValue;

  Value::Reader number(const std::string& path, std::uint64_t timestamp, double value) {
    auto v = start(path, timestamp);
    v.initValue().setDouble(value);
    return v.asReader();
  }
  Value::Reader integer(const std::string& path, std::uint64_t timestamp, std::int64_t value) {
    auto v = start(path, timestamp);
    v.initValue().setInt64(value);
    return v.asReader();
  }
  Value::Reader complex(const std::string& path, std::uint64_t timestamp, std::complex<double> value) {
    auto v = start(path, timestamp);
    auto c = v.initValue().initComplex();
    c.setReal(value.real());
    c.setImag(value.imag());
    return v.asReader();
  }
  Value::Reader text(const std::string& path, std::uint64_t timestamp, const std::string& value) {
    auto v = start(path, timestamp);
    v.initValue().setString(value);
    return v.asReader();
  }
  Value::Reader vector(const std::string& path, std::uint64_t timestamp, std::uint8_t elementType,
                       const std::vector<std::uint8_t>& data, std::uint16_t valueType = 67,
                       std::uint32_t extraHeaderInfo = 0) {
    auto v = start(path, timestamp);
    auto d = v.initValue().initVectorData();
    d.setValueType(valueType);
    d.setVectorElementType(elementType);
    d.setExtraHeaderInfo(extraHeaderInfo);
    d.setData(kj::arrayPtr(data.data(), data.size()));
    return v.asReader();
  }
  // A value whose union discriminant is `member` (5 or more: unknown to us).
  Value::Reader unknownMember(const std::string& path, std::uint16_t member) {
    auto v = start(path, 0);
    auto value = v.initValue();
    capnp::AnyStruct::Builder raw = capnp::toAny(value);
    raw.getDataSection()[8] = static_cast<kj::byte>(member & 0xff);
    raw.getDataSection()[9] = static_cast<kj::byte>(member >> 8);
    return v.asReader();
  }
  Value::Reader withoutValue(const std::string& path) { return start(path, 0).asReader(); }

private:
  // Room for a value with its metadata; larger ones grow. The default of 8 KB
  // a message made a test of 300,000 values allocate and clear gigabytes.
  static constexpr unsigned kFirstSegmentWords = 32;

  Value::Builder start(const std::string& path, std::uint64_t timestamp) {
    messages_.push_back(std::make_unique<capnp::MallocMessageBuilder>(kFirstSegmentWords));
    auto v = messages_.back()->initRoot<Value>();
    auto metadata = v.initMetadata();
    metadata.setTimestamp(timestamp);
    metadata.setPath(path);
    return v;
  }
  std::vector<std::unique_ptr<capnp::MallocMessageBuilder>> messages_;
};

}  // namespace qorvex::test
