// Reads an advisor module's "bode" result through the C API and checks it is
// one advisor wave of `points` samples.
#pragma once

#include <gtest/gtest.h>

#include <qorvex/qxapi.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace qorvex::test {

inline void expectAdvisorBodeWave(QXConnectionProxy* conn, unsigned long long handle, std::uint64_t points) {
  ASSERT_EQ(qxAPIModRead(conn, handle, "bode"), QX_SUCCESS);
  char path[256];
  QXValueType_enum type;
  unsigned long long chunks = 0;
  bool found = false;
  while (qxAPIModNextNode(conn, handle, path, sizeof path, &type, &chunks) == QX_SUCCESS) {
    if (std::string(path).find("bode") == std::string::npos) continue;
    found = true;
    EXPECT_EQ(type, QX_VALUE_TYPE_ADVISOR_WAVE);
    ASSERT_GT(chunks, 0u);
    QXModuleEvent* event = nullptr;
    ASSERT_EQ(qxAPIModGetChunk(conn, handle, 0, &event), QX_SUCCESS);
    EXPECT_EQ(event->valueType, static_cast<std::uint32_t>(QX_VALUE_TYPE_ADVISOR_WAVE));
    // The wave's header: timestamp, then the sample count.
    std::uint64_t count = 0;
    std::memcpy(&count, static_cast<const char*>(event->value.untyped) + 8, sizeof count);
    EXPECT_EQ(count, points);
    EXPECT_EQ(qxAPIModEventDeallocate(conn, handle, event), QX_SUCCESS);
  }
  EXPECT_TRUE(found);
}

}  // namespace qorvex::test
