// The generated schemas against the wire contract: ids, sizes and field
// placements, the parameter and result structs of every method, and the
// banners and conversions of the orchestrator's records.
#include "io/protocol/capnp/common/banners.hpp"
#include "io/protocol/capnp/common/uuid.hpp"
#include "io/protocol/capnp/orchestrator/kernel_descriptor.hpp"
#include "qorvex/common/result.capnp.h"
#include "qorvex/orchestrator/orchestrator.capnp.h"
#include "qorvex/session/session_protocol.capnp.h"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <capnp/message.h>
#include <capnp/schema.h>
#include <gtest/gtest.h>

#include <string>

namespace qorvex {
namespace {

using capnp::Schema;

struct StructCase {
  std::string name;
  unsigned dataWords;
  unsigned pointers;
  // "field:ordinal:kind:offset" per field, kind d (data, offset in bits) or p (pointer)
  std::string fields;
  std::uint64_t expectedId;
};

void PrintTo(const StructCase& c, std::ostream* os) { test::printFields(c, os); }

std::string describeFields(capnp::StructSchema schema) {
  std::string out;
  for (auto field : schema.getFields()) {
    auto proto = field.getProto();
    if (!out.empty()) out += " ";
    out += std::string(proto.getName().cStr()) + ":" + std::to_string(proto.getOrdinal().getExplicit()) + ":";
    auto slot = proto.getSlot();
    const auto type = field.getType();
    if (type.isStruct() || type.isList() || type.isText() || type.isData() || type.isInterface() ||
        type.isAnyPointer()) {
      out += "p" + std::to_string(slot.getOffset());
    } else {
      unsigned bits = 0;
      switch (type.which()) {
        case capnp::schema::Type::BOOL: bits = 1; break;
        case capnp::schema::Type::UINT8: bits = 8; break;
        case capnp::schema::Type::UINT16:
        case capnp::schema::Type::ENUM: bits = 16; break;
        case capnp::schema::Type::UINT32: bits = 32; break;
        default: bits = 64;
      }
      out += "d" + std::to_string(slot.getOffset() * bits);
    }
  }
  return out;
}

capnp::StructSchema byName(const std::string& name) {
  using namespace qorvex_capnp;
  const auto session = Schema::from<Session>();
  const auto orchestrator = Schema::from<Orchestrator>();
  if (name == "Value") return Schema::from<Value>();
  if (name == "Complex") return Schema::from<Complex>();
  if (name == "VectorData") return Schema::from<VectorData>();
  if (name == "AnnotatedValue") return Schema::from<AnnotatedValue>();
  if (name == "AnnotatedValue.Metadata") return Schema::from<AnnotatedValue::Metadata>();
  if (name == "Error") return Schema::from<Error>();
  if (name == "Void") return Schema::from<Void>();
  if (name == "Subscription") return Schema::from<Subscription>();
  if (name == "Orchestrator.Error") return Schema::from<Orchestrator::Error>();
  if (name == "DeviceIdentifier") return Schema::from<DeviceIdentifier>();
  if (name == "DeviceConnectionSettings") return Schema::from<DeviceConnectionSettings>();
  if (name == "KernelDescriptor") return Schema::from<qorvex_capnp::KernelDescriptor>();
  if (name == "sendValues.params") return Schema::from<StreamingHandle>().getMethodByName("sendValues").getParamType();
  const auto dot = name.find('.');
  const std::string method = name.substr(0, dot);
  const bool params = name.substr(dot + 1) == "params";
  auto iface = session.findMethodByName(method) != nullptr ? session : orchestrator;
  auto m = iface.getMethodByName(method);
  return params ? m.getParamType() : m.getResultType();
}

class SchemaLayout : public ::testing::TestWithParam<StructCase> {};

TEST_P(SchemaLayout, IdSizeAndPlacements) {
  const StructCase& c = GetParam();
  const auto schema = byName(c.name);
  EXPECT_EQ(schema.getProto().getId(), c.expectedId);
  const auto layout = schema.getProto().getStruct();
  EXPECT_EQ(layout.getDataWordCount(), c.dataWords);
  EXPECT_EQ(layout.getPointerCount(), c.pointers);
  EXPECT_EQ(describeFields(schema), c.fields);
}

INSTANTIATE_TEST_SUITE_P(
    Structs, SchemaLayout,
    ::testing::Values(
        StructCase{"Value", 2, 1, "int64:0:d0 double:1:d0 complex:2:p0 string:3:p0 vectorData:4:p0",
                   0xb1838b4771be75acULL},
        StructCase{"Complex", 2, 0, "real:0:d0 imag:1:d64", 0xaaf1afaf97b4b157ULL},
        StructCase{"VectorData", 1, 1, "valueType:0:d0 vectorElementType:1:d16 extraHeaderInfo:2:d32 data:3:p0",
                   0x994c65b80df38978ULL},
        StructCase{"AnnotatedValue", 0, 2, "metadata:0:p0 value:1:p1", 0xf408ee376e837cdcULL},
        StructCase{"AnnotatedValue.Metadata", 1, 1, "timestamp:0:d0 path:1:p0", 0xad53d8ca57af3018ULL},
        StructCase{"Error", 1, 1, "code:0:d0 message:1:p0", 0xc4e34e4c517d11d9ULL},
        StructCase{"Void", 0, 0, "", 0xf8a8024230d6af2dULL},
        StructCase{"Subscription", 0, 3, "path:0:p0 streamingHandle:1:p1 subscriberId:2:p2", 0xedac21a53de1b1d4ULL},
        StructCase{"sendValues.params", 0, 1, "values:0:p0", 0xa30bad0f967c47b6ULL},
        StructCase{"listNodes.params", 1, 2, "pathExpression:0:p0 flags:1:d0 client:2:p1", 0x92035429255ef5a8ULL},
        StructCase{"listNodes.results", 0, 1, "paths:0:p0", 0xebd34bdb74c961b0ULL},
        StructCase{"getValues.params", 0, 1, "paths:0:p0", 0xcd242e1bb990dfe7ULL},
        StructCase{"getValues.results", 0, 1, "result:0:p0", 0xe948518c129575bbULL},
        StructCase{"setValue.params", 1, 2, "path:0:p0 value:1:p1 mode:2:d0", 0xa8f6fded40f38065ULL},
        StructCase{"setValue.results", 0, 1, "result:0:p0", 0x8aef0146a9595df9ULL},
        StructCase{"subscribe.params", 0, 1, "subscription:0:p0", 0xb9b18be9afb1b3e4ULL},
        StructCase{"subscribe.results", 0, 1, "result:0:p0", 0xa0ca6692df48c93fULL},
        StructCase{"disconnectDevice.params", 0, 0, "", 0xe682e60b2cd90782ULL},
        StructCase{"disconnectDevice.results", 0, 0, "", 0xf8a8024230d6af2dULL},
        StructCase{"listNodesJson.params", 1, 2, "pathExpression:0:p0 flags:1:d0 client:2:p1", 0xcd837fe86531f6c1ULL},
        StructCase{"listNodesJson.results", 0, 1, "nodeProps:0:p0", 0xa8151642645bfa32ULL},
        StructCase{"unsubscribe.params", 0, 2, "subscriberId:0:p0 paths:1:p1", 0xb16a1640db91e61cULL},
        StructCase{"unsubscribe.results", 0, 0, "", 0xf8a8024230d6af2dULL},
        StructCase{"Orchestrator.Error", 1, 1, "code:0:d0 message:1:p0", 0x8e3d8f0587488365ULL},
        StructCase{"DeviceIdentifier", 0, 1, "deviceId:0:p0", 0xad910ed0a4f023e7ULL},
        StructCase{"DeviceConnectionSettings", 1, 0, "interface:0:d0 disableKernelAutoLaunch:1:d16",
                   0x9e93174950a60922ULL},
        StructCase{"KernelDescriptor", 1, 2, "host:0:p0 port:1:d0 protocol:2:d16 sessionProtocolVersion:3:d32 uid:4:p1",
                   0xb16d65575faa88acULL},
        StructCase{"getKernelInfo.params", 0, 2, "device:0:p0 devConnSettings:1:p1", 0xcbd1693fc328df64ULL},
        StructCase{"getKernelInfo.results", 0, 1, "result:0:p0", 0xcb4a5fc6ade29f58ULL},
        StructCase{"getSelfKernelInfo.params", 0, 0, "", 0xab64c1f13848254bULL},
        StructCase{"getSelfKernelInfo.results", 0, 1, "result:0:p0", 0xecf8b39ed4af8d7aULL},
        StructCase{"getTavKernelInfo.params", 0, 0, "", 0xff568f8e2818705fULL},
        StructCase{"getTavKernelInfo.results", 0, 1, "result:0:p0", 0x8dc8e251a374095eULL}),
    test::CaseName());

TEST(SchemaIds, InterfacesEnumsFilesAndOrdinals) {
  using namespace qorvex_capnp;
  EXPECT_EQ(Schema::from<Session>().getProto().getId(), 0xb9d445582da4a55cULL);
  EXPECT_EQ(Schema::from<StreamingHandle>().getProto().getId(), 0xf51e28a7f5b41574ULL);
  EXPECT_EQ(Schema::from<Orchestrator>().getProto().getId(), 0xc4f8eb57ff6a6601ULL);
  EXPECT_EQ(Schema::from<Mode>().getProto().getId(), 0xdd2da53aac55edf9ULL);
  EXPECT_EQ(Schema::from<Orchestrator::ErrorCode>().getProto().getId(), 0xfbae13420614145aULL);
  EXPECT_EQ(Schema::from<DeviceInterface>().getProto().getId(), 0xb2cb5725fb3efecc);
  EXPECT_EQ(Schema::from<ClientWireProtocol>().getProto().getId(), 0xe1f874dc54525678ULL);
  EXPECT_EQ(Schema::from<Session>().getProto().getScopeId(), 0xb6c21289d5437347ULL);
  EXPECT_EQ(Schema::from<Orchestrator>().getProto().getScopeId(), 0x9c2e0a9bb9b48f32ULL);
  using VoidResult = Result<Void, Error>;
  EXPECT_EQ(Schema::from<VoidResult>().getProto().getScopeId(), 0xf7e8e31fdca4abd5ULL);
  EXPECT_EQ(Schema::from<VoidResult>().getProto().getId(), 0xbab0f33e1934323dULL);
  EXPECT_EQ(std::string(Schema::from<StreamingHandle>().getProto().getDisplayName().cStr()),
            "qorvex/session/session_protocol.capnp:StreamingHandle");
  // Ordinals, not the declaration order.
  const auto session = Schema::from<Session>();
  const char* methods[] = {"listNodes",        "getValues",     "setValue",   "subscribe",
                           "disconnectDevice", "listNodesJson", "unsubscribe"};
  for (unsigned ordinal = 0; ordinal < 7; ++ordinal)
    EXPECT_EQ(session.getMethodByName(methods[ordinal]).getIndex(), ordinal) << methods[ordinal];
  EXPECT_TRUE(Schema::from<StreamingHandle>().getMethodByName("sendValues").getProto().getResultStructType() ==
              0x995f9a3377c0b16eULL);
  // Result's union: tag in bits 0-15, both members at pointer 0.
  const auto result = Schema::from<VoidResult>().getProto().getStruct();
  EXPECT_EQ(result.getDiscriminantOffset(), 0u);
  EXPECT_EQ(Schema::from<Value>().getProto().getStruct().getDiscriminantOffset() * 16, 64u);
  EXPECT_EQ(static_cast<int>(Mode::TRANSACTIONAL), 3);
  EXPECT_EQ(static_cast<int>(Orchestrator::ErrorCode::INTERFACE_MISMATCH), 7);
}

TEST(Banners, JsonLineThenSpacesTo256Bytes) {
  for (const auto& [banner, json] :
       {std::pair{kernelBanner(), std::string(R"({"kind": "zol", "protocol": "capnp"})")},
        std::pair{orchestratorBanner(), std::string(R"({"kind": "orchestrator", "protocol": "capnp"})")}}) {
    ASSERT_EQ(banner.size(), 256u);
    EXPECT_EQ(banner.substr(0, json.size()), json);
    EXPECT_EQ(banner[json.size()], '\n');
    EXPECT_EQ(banner.find_first_not_of(' ', json.size() + 1), std::string::npos);
  }
  EXPECT_EQ(kernelReaderOptions().traversalLimitInWords, 125000000u);
  EXPECT_EQ(orchestratorReaderOptions().traversalLimitInWords, 8388608u);
  EXPECT_EQ(orchestratorReaderOptions().nestingLimit, 64);
}

struct DescriptorCase {
  std::string name;
  std::uint16_t protocol;
  unsigned uidBytes;
  std::string error;  // empty: accepted
};
void PrintTo(const DescriptorCase& c, std::ostream* os) { test::printFields(c, os); }

class DescriptorConversion : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(DescriptorConversion, AcceptsOrRefuses) {
  const DescriptorCase& c = GetParam();
  capnp::MallocMessageBuilder message;
  auto builder = message.initRoot<qorvex_capnp::KernelDescriptor>();
  builder.setHost("kernel.example");
  builder.setPort(8100);
  builder.setProtocol(static_cast<qorvex_capnp::ClientWireProtocol>(c.protocol));
  builder.setSessionProtocolVersion(3);
  auto uid = builder.initUid(c.uidBytes);
  for (unsigned i = 0; i < c.uidBytes; ++i) uid[i] = static_cast<std::uint8_t>(i + 1);
  if (c.error.empty()) {
    const KernelDescriptor d = fromCapnp(builder.asReader());
    EXPECT_EQ(d.host, "kernel.example");
    EXPECT_EQ(d.port, 8100);
    EXPECT_EQ(static_cast<int>(d.protocol), c.protocol);
    EXPECT_EQ(d.sessionProtocolVersion, 3);
    EXPECT_EQ(d.uid.data[0], 1);
    EXPECT_EQ(d.uid.data[15], 16);
    return;
  }
  try {
    fromCapnp(builder.asReader());
    FAIL() << "accepted";
  } catch (const QXException& e) {
    EXPECT_EQ(e.message(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Records, DescriptorConversion,
    ::testing::Values(DescriptorCase{"binmsg", 0, 16, ""}, DescriptorCase{"capnp", 1, 16, ""},
                      DescriptorCase{"protocol2", 2, 16, "Unknown client wire protocol"},
                      DescriptorCase{"emptyUid", 1, 0,
                                     "Cannot deserialize UUID from capnp. The capnp data is 0 bytes instead of 16"},
                      DescriptorCase{"uid17Bytes", 1, 17,
                                     "Cannot deserialize UUID from capnp. The capnp data is 17 bytes instead of 16"}),
    test::CaseName());

TEST(DescriptorConversion, ShortDataSectionOfAnOlderPeerGivesDefaults) {
  // An older peer's struct: the two pointers, no data word.
  capnp::MallocMessageBuilder message;
  auto older = message.getRoot<capnp::AnyPointer>().initAsAnyStruct(0, 2);
  older.getPointerSection()[0].setAs<capnp::Text>("old");
  older.getPointerSection()[1].initAs<capnp::Data>(16);
  const KernelDescriptor d = fromCapnp(message.getRoot<qorvex_capnp::KernelDescriptor>().asReader());
  EXPECT_EQ(d.host, "old");
  EXPECT_EQ(d.port, 0);
  EXPECT_EQ(d.protocol, WireProtocol::binmsg);
  EXPECT_EQ(d.sessionProtocolVersion, 0);
}

TEST(DeviceInterfaceConversion, SingleKnownBitsAndUnknown) {
  EXPECT_EQ(toCapnpDeviceInterface(0), qorvex_capnp::DeviceInterface::NONE);
  EXPECT_EQ(toCapnpDeviceInterface(1), qorvex_capnp::DeviceInterface::USB);
  EXPECT_EQ(toCapnpDeviceInterface(2), qorvex_capnp::DeviceInterface::IP);
  EXPECT_EQ(toCapnpDeviceInterface(8), qorvex_capnp::DeviceInterface::PCIE);
  EXPECT_EQ(toCapnpDeviceInterface(3), qorvex_capnp::DeviceInterface::UNKNOWN);
}

TEST(UuidConversion, RoundTripThroughData) {
  boost::uuids::uuid id{};
  for (std::size_t i = 0; i < 16; ++i) id.data[i] = static_cast<std::uint8_t>(0xa0 + i);
  capnp::MallocMessageBuilder message;
  auto data = message.initRoot<qorvex_capnp::Subscription>().initSubscriberId(16);
  uuidToCapnp(id, data);
  EXPECT_EQ(fromCapnp(data.asReader()), id);
}

}  // namespace
}  // namespace qorvex
