// Every C call made to fail at its k-th allocation, for k across the whole
// call: the call returns an error code (or succeeds when the allocation was
// not needed for its result), the program goes on, and the same call
// succeeds once memory is back, with its own result. The program replaces
// the global operator new; only the calling thread's allocations fail (the
// simulated server runs on threads of its own).
#include <gtest/gtest.h>

#include <qorvex/qxapi.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "api/c/sim_server_connection.hpp"

namespace {

// Allocations of this thread still to go before the one that fails; < 0: none fails.
thread_local std::int64_t allocationsBeforeFailure = -1;

void* allocate(std::size_t size) {
  if (allocationsBeforeFailure == 0) {
    allocationsBeforeFailure = -1;
    throw std::bad_alloc();
  }
  if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Paths are literals: the test's own allocations would fail in place of the call's.
#define NODE(rest) "/dev2345" rest

struct Call {
  const char* name;
  std::function<QXResult_enum(QXConnectionProxy*, unsigned long long module)> run;
  // Stand-alone calls keep no text on the handle.
  bool textOnHandle = true;
};

void PrintTo(const Call& call, std::ostream* out) { *out << call.name; }

std::vector<Call> calls() {
  static QXEvent* event = qxAPIAllocateEventEx();
  return {
      {"GetValueD", [](auto* c, auto) { double v; return qxAPIGetValueD(c, NODE("/demods/0/rate"), &v); }},
      {"GetValueI", [](auto* c, auto) { long long v; return qxAPIGetValueI(c, NODE("/demods/0/enable"), &v); }},
      {"GetValueString",
       [](auto* c, auto) {
         char text[256];
         unsigned int length = 0;
         return qxAPIGetValueString(c, NODE("/features/devtype"), text, &length, sizeof text);
       }},
      {"GetValueStringUnicode",
       [](auto* c, auto) {
         wchar_t text[256];
         unsigned int length = 0;
         return qxAPIGetValueStringUnicode(c, NODE("/features/devtype"), text, &length, 256);
       }},
      {"SetValueD", [](auto* c, auto) { return qxAPISetValueD(c, NODE("/demods/0/rate"), 1000.0); }},
      {"SyncSetValueD",
       [](auto* c, auto) {
         double v = 1000.0;
         return qxAPISyncSetValueD(c, NODE("/demods/0/rate"), &v);
       }},
      {"SetValueString", [](auto* c, auto) { return qxAPISetValueString(c, NODE("/system/sim/string"), "a"); }},
      {"SetVector",
       [](auto* c, auto) {
         const double values[4] = {1, 2, 3, 4};
         return qxAPISetVector(c, NODE("/awgs/0/waveform/waves/0"), values, QX_VECTOR_ELEMENT_DOUBLE, 4);
       }},
      {"AsyncSetDoubleData", [](auto* c, auto) { return qxAPIAsyncSetDoubleData(c, NODE("/demods/0/rate"), 1000.0); }},
      {"Transaction",
       [](auto* c, auto) {
         if (const auto r = qxAPIBeginTransaction(c); r != QX_SUCCESS) return r;
         // Ended whatever the set gave; the code is the last call's, as the text is.
         (void)qxAPITransactionalSetDouble(c, NODE("/demods/0/rate"), 1000.0);
         return qxAPIEndTransaction(c);
       }},
      {"GetDemodSample",
       [](auto* c, auto) {
         QXDemodSample s;
         return qxAPIGetDemodSample(c, NODE("/demods/0/sample"), &s);
       }},
      {"SubscribePollUnSubscribe",
       [](auto* c, auto) {
         if (const auto r = qxAPISubscribe(c, NODE("/demods/0/sample")); r != QX_SUCCESS) return r;
         (void)qxAPIPollDataEx(c, event, 50);
         return qxAPIUnSubscribe(c, NODE("/demods/0/sample"));
       }},
      {"GetValueAsPollData",
       [](auto* c, auto) {
         if (const auto r = qxAPIGetValueAsPollData(c, NODE("/demods/0/rate")); r != QX_SUCCESS) return r;
         return qxAPIPollDataEx(c, event, 100);
       }},
      {"ListNodes",
       [](auto* c, auto) {
         static char text[1 << 16];
         return qxAPIListNodes(c, NODE(""), text, sizeof text, 1);
       }},
      {"ListNodesJSON",
       [](auto* c, auto) {
         static char text[1 << 20];
         return qxAPIListNodesJSON(c, NODE("/demods/0"), text, sizeof text, 1);
       }},
      {"Sync", [](auto* c, auto) { return qxAPISync(c); }},
      {"GetLastError",
       [](auto* c, auto) {
         char text[1024];
         return qxAPIGetLastError(c, text, sizeof text);
       }},
      {"ModSetGet",
       [](auto* c, unsigned long long m) {
         if (const auto r = qxAPIModSetDoubleData(c, m, "start", 1000.0); r != QX_SUCCESS) return r;
         double v = 0;
         return qxAPIModGetDouble(c, m, "start", &v);
       }},
      {"ModListNodesJSON",
       [](auto* c, unsigned long long m) {
         static char text[1 << 20];
         return qxAPIModListNodesJSON(c, m, "*", text, sizeof text, 1);
       }},
      {"ModReadNextNode",
       [](auto* c, unsigned long long m) {
         if (const auto r = qxAPIModRead(c, m, ""); r != QX_SUCCESS) return r;
         char path[1024];
         QXValueType_enum type;
         unsigned long long chunks = 0;
         const auto next = qxAPIModNextNode(c, m, path, sizeof path, &type, &chunks);
         return next == QX_WARNING_NOTFOUND ? QX_SUCCESS : next;
       }},
      {"ModCreateClear",
       [](auto* c, auto) {
         unsigned long long m = 0;
         if (const auto r = qxAPIModCreate(c, &m, "sweep"); r != QX_SUCCESS) return r;
         return qxAPIModClear(c, m);
       }},
      // Every call that takes a buffer of bytes, text or values: copies of it
      // are made inside the call's barrier.
      {"GetValueB",
       [](auto* c, auto) {
         unsigned char bytes[256];
         unsigned int length = 0;
         return qxAPIGetValueB(c, NODE("/system/sim/string"), bytes, &length, sizeof bytes);
       }},
      {"SetValueB",
       [](auto* c, auto) {
         unsigned char bytes[] = {'a', 'b', 'c'};
         return qxAPISetValueB(c, NODE("/system/sim/string"), bytes, sizeof bytes);
       }},
      {"AsyncSetByteArray",
       [](auto* c, auto) {
         unsigned char bytes[] = {'a', 'b', 'c'};
         return qxAPIAsyncSetByteArray(c, NODE("/system/sim/string"), bytes, sizeof bytes);
       }},
      {"SyncSetValueB",
       [](auto* c, auto) {
         unsigned char bytes[16] = {'a', 'b', 'c'};
         unsigned int length = 3;
         return qxAPISyncSetValueB(c, NODE("/system/sim/string"), bytes, &length, sizeof bytes);
       }},
      {"SetValueStringUnicode",
       [](auto* c, auto) { return qxAPISetValueStringUnicode(c, NODE("/system/sim/string"), L"abc"); }},
      {"AsyncSetStringUnicode",
       [](auto* c, auto) { return qxAPIAsyncSetStringUnicode(c, NODE("/system/sim/string"), L"abc"); }},
      {"SyncSetValueStringUnicode",
       [](auto* c, auto) { return qxAPISyncSetValueStringUnicode(c, NODE("/system/sim/string"), L"abc"); }},
      {"TransactionalSetBytesAndVector",
       [](auto* c, auto) {
         if (const auto r = qxAPIBeginTransaction(c); r != QX_SUCCESS) return r;
         unsigned char bytes[] = {'a', 'b', 'c'};
         const double values[4] = {1, 2, 3, 4};
         (void)qxAPITransactionalSetBytes(c, NODE("/system/sim/string"), bytes, sizeof bytes);
         (void)qxAPITransactionalSetVector(c, NODE("/awgs/0/waveform/waves/0"), values, QX_VECTOR_ELEMENT_DOUBLE, 4);
         return qxAPIEndTransaction(c);
       }},
      {"ConnectDevice", [](auto* c, auto) { return qxAPIConnectDevice(c, "dev2345", "1GbE", "params"); }},
      {"ModSetByteArray",
       [](auto* c, unsigned long long m) {
         // Longer than a string keeps without allocating.
         unsigned char bytes[] = "a_file_name_longer_than_a_short_string";
         return qxAPIModSetByteArray(c, m, "save/filename", bytes, sizeof bytes - 1);
       }},
      {"ModSetStringUnicode", [](auto* c, unsigned long long m) { return qxAPIModSetStringUnicode(c, m, "device", L"dev2345"); }},
      {"ModGetStrings",
       [](auto* c, unsigned long long m) {
         char text[256];
         wchar_t wide[256];
         unsigned int length = 0;
         if (const auto r = qxAPIModGetString(c, m, "device", text, &length, sizeof text); r != QX_SUCCESS) return r;
         return qxAPIModGetStringUnicode(c, m, "device", wide, &length, 256);
       }},
      {"ModListNodes",
       [](auto* c, unsigned long long m) {
         static char text[1 << 16];
         return qxAPIModListNodes(c, m, "*", text, sizeof text, 1);
       }},
      {"CompileCadl",
       [](auto*, auto) {
         QXCompileResult* result = qxAPIAllocateCompileResult();
         const auto r = qxAPICompileCadl("playWave(ones(64));", "VarnLI", "", 0, "{}", result);
         qxAPIDeallocateCompileResult(result);
         return r;
       },
       false},
  };
}

class NoMemory : public qorvex::test::SimServerConnection<::testing::TestWithParam<Call>> {};

TEST_P(NoMemory, EachAllocationFailedAloneGivesAnErrorAndTheCallWorksAgain) {
  const Call call = GetParam();
  unsigned long long module = 0;
  ASSERT_EQ(qxAPIModCreate(conn, &module, "sweep"), QX_SUCCESS);
  ASSERT_EQ(qxAPIModSetString(conn, module, "device", "dev2345"), QX_SUCCESS);
  ASSERT_EQ(call.run(conn, module), QX_SUCCESS) << lastError();

  int reconnects = 0;
  for (std::int64_t k = 0;; ++k) {
    ASSERT_LT(k, 200000) << "the call never ran out of allocations";
    allocationsBeforeFailure = k;
    const QXResult_enum result = call.run(conn, module);
    const bool injected = allocationsBeforeFailure == -1;
    allocationsBeforeFailure = -1;
    if (!injected) {
      // Past the call's last allocation: it ran whole.
      EXPECT_EQ(result, QX_SUCCESS) << lastError();
      break;
    }
    if (result != QX_SUCCESS && call.textOnHandle) {
      EXPECT_NE(lastError(), "") << "allocation " << k;
    }
    // Memory back: the call gives its own result again; or, where the
    // failure cost bytes of what the server sent, the connection says it
    // ended for want of memory, and a connect brings the session back.
    QXResult_enum again = call.run(conn, module);
    if (again == QX_ERROR_CONNECTION && lastError().find("no memory") != std::string::npos) {
      ++reconnects;
      ASSERT_EQ(qxAPIConnectEx(conn, "127.0.0.1", server->port(), QX_API_LEVEL_6, nullptr), QX_SUCCESS);
      ASSERT_EQ(qxAPIModCreate(conn, &module, "sweep"), QX_SUCCESS);
      ASSERT_EQ(qxAPIModSetString(conn, module, "device", "dev2345"), QX_SUCCESS);
      again = call.run(conn, module);
    }
    ASSERT_EQ(again, QX_SUCCESS) << "after allocation " << k << " failed: " << lastError();
  }
  EXPECT_EQ(qxAPIModClear(conn, module), QX_SUCCESS);
  if (reconnects > 0) std::cout << call.name << ": " << reconnects << " connections ended for want of memory\n";
}

INSTANTIATE_TEST_SUITE_P(Calls, NoMemory, ::testing::ValuesIn(calls()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
