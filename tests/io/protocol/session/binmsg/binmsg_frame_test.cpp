#include "io/protocol/session/binmsg/binmsg_frame.hpp"

#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qorvex {
namespace {

using binmsg::Bytes;

TEST(BinmsgFrame, GetRequestIsByteExact) {
  Bytes body;
  appendStringToMessage(body, "/dev1/a");
  Bytes frame;
  binmsg::appendHeader(frame, {kMsgGet, static_cast<std::uint32_t>(12 + body.size()), 7});
  frame.insert(frame.end(), body.begin(), body.end());
  const Bytes expected{0x04, 0x00, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,
                       0x07, 0x00, '/',  'd',  'e',  'v',  '1',  '/',  'a'};
  EXPECT_EQ(frame, expected);
}

TEST(BinmsgFrame, DecodeHeaderReadsTypeLengthAndReference) {
  const Bytes bytes{0x0F, 0x00, 0x00, 0x00, 0x34, 0x12, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};
  const auto h = binmsg::decodeHeader(bytes.data());
  EXPECT_EQ(h.type, 15);
  EXPECT_EQ(h.length, 0x1234u);
  EXPECT_EQ(h.reference, 0xFFFF);
}

TEST(BinmsgFrame, StringOfMaximumLengthIsSentAndLongerIsRefused) {
  Bytes body;
  appendStringToMessage(body, std::string(65535, 'x'));
  ASSERT_EQ(body.size(), 2u + 65535u);
  EXPECT_EQ(body[0], 0xFF);
  EXPECT_EQ(body[1], 0xFF);
  Bytes other{0x42};
  EXPECT_THROW(appendStringToMessage(other, std::string(65536, 'x')), ApiLengthException);
  EXPECT_EQ(other, Bytes{0x42});
}

TEST(BinmsgFrame, ReferencesSkipZero) {
  std::uint16_t counter = 0;
  EXPECT_EQ(binmsg::nextReference(counter), 1);
  EXPECT_EQ(binmsg::nextReference(counter), 2);
  counter = 65535;
  EXPECT_EQ(binmsg::nextReference(counter), 65535);
  EXPECT_EQ(counter, 0);
  EXPECT_EQ(binmsg::nextReference(counter), 1);
}

TEST(BinmsgFrame, ScalarsAreLittleEndian) {
  Bytes b;
  binmsg::appendU32(b, 0x01020304);
  binmsg::appendU64(b, 0x1122334455667788ull);
  binmsg::appendF64(b, 1.0);
  EXPECT_EQ(b[0], 0x04);
  EXPECT_EQ(b[3], 0x01);
  EXPECT_EQ(b[4], 0x88);
  EXPECT_EQ(b[11], 0x11);
  EXPECT_EQ(b[18], 0xF0);
  EXPECT_EQ(b[19], 0x3F);
  BodyReader r(b.data(), b.size());
  EXPECT_EQ(r.u32(), 0x01020304u);
  EXPECT_EQ(r.u64(), 0x1122334455667788ull);
  EXPECT_EQ(r.f64(), 1.0);
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(BinmsgFrame, BodyReaderRefusesToReadPastTheEnd) {
  const Bytes b{0x05, 0x00, 'a', 'b'};  // string of 5 bytes with only 2 present
  BodyReader r(b.data(), b.size());
  try {
    r.string();
    FAIL() << "no exception";
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(),
                 "Corrupted data detected in the communication between an API session and the data server.");
  }
  BodyReader empty(b.data(), std::size_t{0});
  EXPECT_THROW(empty.u8(), QXException);
}

}  // namespace
}  // namespace qorvex
