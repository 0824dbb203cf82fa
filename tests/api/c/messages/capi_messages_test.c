/* What qxAPIGetLastError says after a failure whose cause the old text left
 * out, over real sockets with the simulated server as a process of its own.
 * Each text starts with the one a program met before.
 *
 *   capi_messages_test <simserver program> reply_timeout | lost_module | arguments */
#define _POSIX_C_SOURCE 200809L
#include <qorvex/qxapi.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "support/sim_server_process.h"

static int failures = 0;

static void check_text(const char* what, int code, int expected_code, const char* text, const char* expected) {
  if (code == expected_code && strcmp(text, expected) == 0) return;
  fprintf(stderr, "%s: code 0x%x (expected 0x%x)\n  said     '%s'\n  expected '%s'\n", what, (unsigned)code,
          (unsigned)expected_code, text, expected);
  ++failures;
}

static void require(int ok, const char* what) {
  if (ok) return;
  fprintf(stderr, "%s failed\n", what);
  exit(1);
}

/* ---- a reply that does not come ---- */

/* The library's own wait for a reply; every call below waits it out. */
#define REPLY_WAIT_MS "15000"
#define TIMED_OUT "Command timed out."

typedef struct {
  const char* name;
  int (*call)(QXConnectionProxy* conn);
  const char* said; /* what follows TIMED_OUT */
} TimeoutCase;

static int get_double(QXConnectionProxy* conn) {
  double value = 0;
  return qxAPIGetValueD(conn, "/dev2345/system/sim/double", &value);
}
static int set_integer(QXConnectionProxy* conn) { return qxAPISetValueI(conn, "/dev2345/system/sim/integer", 7); }
static int sync_set_double(QXConnectionProxy* conn) {
  double value = 2.5;
  return qxAPISyncSetValueD(conn, "/dev2345/system/sim/double", &value);
}
static int get_string(QXConnectionProxy* conn) {
  char buffer[64];
  unsigned int length = 0;
  return qxAPIGetValueString(conn, "/dev2345/system/sim/string", buffer, &length, sizeof buffer);
}
static int list_nodes(QXConnectionProxy* conn) {
  static __thread char buffer[4096];
  return qxAPIListNodes(conn, "/dev2345/demods/0", buffer, sizeof buffer, 0);
}
static int subscribe(QXConnectionProxy* conn) { return qxAPISubscribe(conn, "/dev2345/demods/0/sample"); }

static const TimeoutCase kTimeoutCases[] = {
    {"getDouble", get_double,
     " No reply to getDouble of '/dev2345/system/sim/double' within " REPLY_WAIT_MS " ms."},
    {"setInt", set_integer, " No reply to setInt of '/dev2345/system/sim/integer' within " REPLY_WAIT_MS " ms."},
    {"syncSetDouble", sync_set_double,
     " No reply to syncSetDouble of '/dev2345/system/sim/double' within " REPLY_WAIT_MS " ms."},
    {"getString", get_string,
     " No reply to getString of '/dev2345/system/sim/string' within " REPLY_WAIT_MS " ms."},
    {"listNodes", list_nodes, " No reply to listNodes of '/dev2345/demods/0' within " REPLY_WAIT_MS " ms."},
    {"subscribe", subscribe, " No reply to subscribe of '/dev2345/demods/0/sample' within " REPLY_WAIT_MS " ms."},
};
enum { kTimeoutCount = sizeof kTimeoutCases / sizeof kTimeoutCases[0] };

typedef struct {
  const TimeoutCase* test;
  QXConnectionProxy* conn;
  int code;
  char text[1024];
} TimeoutRun;

static void* run_timeout_case(void* argument) {
  TimeoutRun* run = argument;
  run->code = run->test->call(run->conn);
  if (qxAPIGetLastError(run->conn, run->text, sizeof run->text) != QX_SUCCESS) strcpy(run->text, "(no text)");
  return NULL;
}

/* Each call on a handle of its own, all at once: each waits the library's
 * whole reply time-out, which the library bounds. */
static void test_reply_timeout(unsigned short port) {
  TimeoutRun runs[kTimeoutCount];
  for (int i = 0; i < kTimeoutCount; ++i) {
    runs[i].test = &kTimeoutCases[i];
    runs[i].code = 0;
    runs[i].text[0] = '\0';
    require(qxAPIInit(&runs[i].conn) == QX_SUCCESS, "qxAPIInit");
    require(qxAPIConnectEx(runs[i].conn, "127.0.0.1", port, QX_API_LEVEL_6, NULL) == QX_SUCCESS, "qxAPIConnectEx");
  }
  require(pause_server() == 0, "stopping the server");
  pthread_t threads[kTimeoutCount];
  for (int i = 0; i < kTimeoutCount; ++i) {
    require(pthread_create(&threads[i], NULL, run_timeout_case, &runs[i]) == 0, "pthread_create");
  }
  for (int i = 0; i < kTimeoutCount; ++i) pthread_join(threads[i], NULL);
  resume_server();
  for (int i = 0; i < kTimeoutCount; ++i) {
    char expected[512];
    snprintf(expected, sizeof expected, "%s%s", TIMED_OUT, runs[i].test->said);
    check_text(runs[i].test->name, runs[i].code, QX_ERROR_TIMEOUT, runs[i].text, expected);
    qxAPIDestroy(runs[i].conn);
  }
}

/* ---- a module of a lost connection ---- */

#define MAKE_A_NEW_MODULE                                                                                       \
  " This module belongs to the lost connection, which connect() does not bring back for it: make a new module " \
  "to go on."
#define GO_ON "). Connect again to go on."
/* A call that meets the loss says "Connection ... lost" once, the next ones
 * that the module is not connected: at most this many calls until then. */
enum { kCallsToSeeTheLoss = 3 };

static const char* const kModuleKinds[] = {"sweep", "dataAcquisitionModule", "scopeModule"};

static void test_lost_module(const char* program, const char* kind) {
  unsigned short port = start_server(program);
  require(port != 0, "starting the server");
  QXConnectionProxy* conn = NULL;
  require(qxAPIInit(&conn) == QX_SUCCESS, "qxAPIInit");
  require(qxAPIConnectEx(conn, "127.0.0.1", port, QX_API_LEVEL_6, NULL) == QX_SUCCESS, "qxAPIConnectEx");
  unsigned long long module = 0;
  require(qxAPIModCreate(conn, &module, kind) == QX_SUCCESS, "qxAPIModCreate");
  kill_server();

  char lost[128];
  snprintf(lost, sizeof lost, "Not connected to the data server at 127.0.0.1:%u: the connection was lost (",
           (unsigned)port);
  char text[1024] = "";
  int code = 0;
  for (int i = 0; i < kCallsToSeeTheLoss; ++i) {
    code = qxAPIModSubscribe(conn, module, "/dev2345/demods/0/sample");
    if (qxAPIGetLastError(conn, text, sizeof text) != QX_SUCCESS) strcpy(text, "(no text)");
    if (strncmp(text, lost, strlen(lost)) == 0) break;
  }
  /* The cause between the parentheses is the socket's; the rest is fixed. */
  char expected[1024];
  const char* cause_end = strstr(text, GO_ON);
  if (strncmp(text, lost, strlen(lost)) == 0 && cause_end != NULL) {
    snprintf(expected, sizeof expected, "%.*s" GO_ON MAKE_A_NEW_MODULE, (int)(cause_end - text), text);
  } else {
    snprintf(expected, sizeof expected, "%s...%s%s", lost, GO_ON, MAKE_A_NEW_MODULE);
  }
  check_text(kind, code, QX_ERROR_CONNECTION, text, expected);
  qxAPIModClear(conn, module);
  qxAPIDestroy(conn);
}

/* ---- arguments that blamed something else ---- */

#define SIM_DOUBLE "/dev2345/system/sim/double"
#define NO_ELEMENT_TYPE "Unknown vector element type 200: the element types are 0 (uint8) to 8 (complex_double)."
/* 2^61 + 1 doubles: a byte size of 2^64 + 8, which wraps around to 8. */
#define PAST_MEMORY_COUNT 2305843009213693953ULL
#define PAST_MEMORY                                                                                \
  "A vector of 2305843009213693953 double elements (8 bytes each) is larger than any memory: at " \
  "most 1152921504606846975 elements of this type."

typedef struct {
  const char* name;
  int (*call)(QXConnectionProxy* conn, unsigned long long module);
  int code;
  const char* said;
} ArgumentCase;

static const double kTwoValues[2] = {1.0, 2.0};

static int set_vector_unknown_type(QXConnectionProxy* conn, unsigned long long module) {
  (void)module;
  return qxAPISetVector(conn, SIM_DOUBLE, kTwoValues, 200, 2);
}
static int transactional_set_vector_unknown_type(QXConnectionProxy* conn, unsigned long long module) {
  (void)module;
  return qxAPITransactionalSetVector(conn, SIM_DOUBLE, kTwoValues, 200, 2);
}
static int module_set_vector_unknown_type(QXConnectionProxy* conn, unsigned long long module) {
  return qxAPIModSetVector(conn, module, "save/filename", kTwoValues, (QXVectorElementType_enum)200, 2);
}
static int set_vector_to_a_double_node(QXConnectionProxy* conn, unsigned long long module) {
  (void)module;
  return qxAPISetVector(conn, SIM_DOUBLE, kTwoValues, QX_VECTOR_ELEMENT_DOUBLE, 2);
}
static int set_vector_past_memory(QXConnectionProxy* conn, unsigned long long module) {
  (void)module;
  return qxAPISetVector(conn, SIM_DOUBLE, kTwoValues, QX_VECTOR_ELEMENT_DOUBLE, PAST_MEMORY_COUNT);
}
static int transactional_set_vector_past_memory(QXConnectionProxy* conn, unsigned long long module) {
  (void)module;
  return qxAPITransactionalSetVector(conn, SIM_DOUBLE, kTwoValues, QX_VECTOR_ELEMENT_DOUBLE,
                                     PAST_MEMORY_COUNT);
}

static const ArgumentCase kArgumentCases[] = {
    {"qxAPISetVector, element type 200", set_vector_unknown_type, QX_ERROR_INVALID_ARGUMENT, NO_ELEMENT_TYPE},
    {"qxAPITransactionalSetVector, element type 200", transactional_set_vector_unknown_type,
     QX_ERROR_INVALID_ARGUMENT, NO_ELEMENT_TYPE},
    {"qxAPIModSetVector, element type 200", module_set_vector_unknown_type, QX_ERROR_INVALID_ARGUMENT,
     NO_ELEMENT_TYPE},
    {"qxAPISetVector of doubles to a double node", set_vector_to_a_double_node, QX_ERROR_GETDATA_TYPE_MISMATCH,
     "A vector of double elements (element type 5) does not fit node '" SIM_DOUBLE "', a node of type Double."},
    {"qxAPISetVector of 2^61 + 1 doubles", set_vector_past_memory, QX_ERROR_INVALID_ARGUMENT, PAST_MEMORY},
    {"qxAPITransactionalSetVector of 2^61 + 1 doubles", transactional_set_vector_past_memory,
     QX_ERROR_INVALID_ARGUMENT, PAST_MEMORY},
};

typedef struct {
  const char* device_type;
  unsigned int index;
  const char* said;
} CoreIndexCase;

static const CoreIndexCase kCoreIndexCases[] = {
    {"Corvan4", 3, "AWG core index 3 is beyond the 2 AWG cores of a Corvan4 (indices 0 to 1)."},
    {"Corvan8", 6, "AWG core index 6 is beyond the 4 AWG cores of a Corvan8 (indices 0 to 3)."},
    {"VarnLI", 4294967295u, "AWG core index 4294967295 is beyond the 1 AWG core of a VarnLI (indices 0 to 0)."},
};

static void test_arguments(unsigned short port) {
  QXConnectionProxy* conn = NULL;
  require(qxAPIInit(&conn) == QX_SUCCESS, "qxAPIInit");
  require(qxAPIConnectEx(conn, "127.0.0.1", port, QX_API_LEVEL_6, NULL) == QX_SUCCESS, "qxAPIConnectEx");
  unsigned long long module = 0;
  require(qxAPIModCreate(conn, &module, "sweep") == QX_SUCCESS, "qxAPIModCreate");
  for (size_t i = 0; i < sizeof kArgumentCases / sizeof kArgumentCases[0]; ++i) {
    const ArgumentCase* c = &kArgumentCases[i];
    char text[1024] = "";
    const int code = c->call(conn, module);
    if (qxAPIGetLastError(conn, text, sizeof text) != QX_SUCCESS) strcpy(text, "(no text)");
    check_text(c->name, code, c->code, text, c->said);
  }
  /* The session goes on after every refusal. */
  double value = 0;
  check_text("qxAPIGetValueD after the refusals", qxAPIGetValueD(conn, SIM_DOUBLE, &value), QX_SUCCESS, "", "");
  qxAPIModClear(conn, module);
  qxAPIDestroy(conn);

  for (size_t i = 0; i < sizeof kCoreIndexCases / sizeof kCoreIndexCases[0]; ++i) {
    const CoreIndexCase* c = &kCoreIndexCases[i];
    QXCompileResult* result = qxAPIAllocateCompileResult();
    require(result != NULL, "qxAPIAllocateCompileResult");
    /* A program that compiles for a core the device has; the wave folder is
     * named so that the compile looks at no user folder. */
    const char* parameters = strncmp(c->device_type, "Corvan", 6) == 0
                                 ? "{\"samplerate\": 2.4e9, \"wavepath\": \"/\"}"
                                 : "{\"wavepath\": \"/\"}";
    const int code = qxAPICompileCadl("var a;\nconst b = 1;\n", c->device_type, "", c->index, parameters, result);
    char expected[512];
    snprintf(expected, sizeof expected, "{\"messages\":\"Error: %s\"}", c->said);
    char name[64];
    snprintf(name, sizeof name, "qxAPICompileCadl for %s core %u", c->device_type, c->index);
    check_text(name, code, QX_ERROR_INVALID_ARGUMENT, result->messages ? result->messages : "(none)", expected);
    if (result->elfData != NULL || result->elfSize != 0) {
      fprintf(stderr, "%s: an image of %u bytes\n", name, result->elfSize);
      ++failures;
    }
    qxAPIDeallocateCompileResult(result);
  }
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s <simserver program> reply_timeout|lost_module|arguments\n", argv[0]);
    return 2;
  }
  if (strcmp(argv[2], "reply_timeout") == 0) {
    unsigned short port = start_server(argv[1]);
    require(port != 0, "starting the server");
    test_reply_timeout(port);
    stop_server();
  } else if (strcmp(argv[2], "lost_module") == 0) {
    for (size_t i = 0; i < sizeof kModuleKinds / sizeof kModuleKinds[0]; ++i) {
      test_lost_module(argv[1], kModuleKinds[i]);
    }
  } else if (strcmp(argv[2], "arguments") == 0) {
    unsigned short port = start_server(argv[1]);
    require(port != 0, "starting the server");
    test_arguments(port);
    stop_server();
  } else {
    fprintf(stderr, "unknown case '%s'\n", argv[2]);
    return 2;
  }
  if (failures != 0) return 1;
  printf("%s passed\n", argv[2]);
  return 0;
}
