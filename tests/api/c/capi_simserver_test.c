/* A C program against libqorvex.so and a simulated data server that it
 * starts itself (argv[1] is the server program). Every result code is
 * checked; the first failure ends the program with status 1. */
#define _POSIX_C_SOURCE 200809L
#include <qorvex/qxapi.h>

#include "support/result_checks.h"
#include "support/sim_server_process.h"

#include <errno.h>
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>


static void test_frame_without_server(void) {
  char* text = NULL;
  int base = -1;
  OK(qxAPIGetError(QX_ERROR_LENGTH, &text, &base));
  CHECK(strcmp(text, "Provided buffer is too small") == 0 && base == 0x8000);
  OK(qxAPIGetError(0x4005, &text, &base));
  CHECK(base == 0x4000);
  OK(qxAPIGetError((QXResult_enum)0x7777, &text, &base));
  CHECK(strcmp(text, "Unknown error code") == 0);
  EXPECT_CODE(QX_ERROR_INVALID_ARGUMENT, qxAPIGetError(QX_SUCCESS, NULL, NULL));

  const char* version = NULL;
  unsigned int revision = 0;
  const char* hash = NULL;
  OK(qxAPIGetVersion(&version));
  CHECK(strcmp(version, "23.02") == 0);
  OK(qxAPIGetRevision(&revision));
  CHECK(revision > 0);
  OK(qxAPIGetCommitHash(&hash));
  CHECK(strlen(hash) == 40);
  CHECK(qxAPISecondsTimeStamp(210000000ULL) == 1.0);

  char names[11];
  OK(qxAPIListImplementations(names, 11));
  CHECK(strcmp(names, "qxAPI_Core") == 0);
  EXPECT_CODE(QX_ERROR_LENGTH, qxAPIListImplementations(names, 10));

  QXEvent* event = qxAPIAllocateEventEx();
  CHECK(event != NULL);
  qxAPIDeallocateEventEx(event);
  QXCompileResult* compiled = qxAPIAllocateCompileResult();
  CHECK(compiled != NULL && compiled->elfData == NULL && compiled->messages == NULL);
  CHECK(qxAPICompileCadl("x", "VarnLI", NULL, 0, NULL, compiled) != 0);
  CHECK(compiled->messages != NULL && strstr(compiled->messages, "\"messages\"") != NULL);
  qxAPIDeallocateCompileResult(compiled);

  EXPECT_CODE(QX_ERROR_INVALID_ARGUMENT, qxAPIInit(NULL));
  EXPECT_CODE(QX_ERROR_INVALID_ARGUMENT, qxAPIDestroy(NULL));
  EXPECT_CODE(QX_ERROR_CONNECTION, qxAPISetValueD(NULL, "/dev2345/oscs/0/freq", 1.0));
}

static void test_connect(unsigned short port) {
  OK(qxAPIInit(&conn));
  /* No session yet: calls fail with a code and leave the handle usable. */
  double d = 0;
  EXPECT_CODE(QX_ERROR_CONNECTION, qxAPIGetValueD(conn, "/qx/clockbase", &d));
  EXPECT_CODE(QX_ERROR_CONNECTION, qxAPIConnectEx(conn, "127.0.0.1", port, QX_API_LEVEL_6, ""));
  EXPECT_CODE(QX_ERROR_INVALID_ARGUMENT, qxAPIConnect(conn, NULL, port));
  OK(qxAPIConnectEx(conn, "127.0.0.1", port, QX_API_LEVEL_6, "qxAPI_Core"));
  char text[16];
  OK(qxAPIGetLastError(conn, text, sizeof text));
  CHECK(text[0] == '\0');
  QXAPIVersion_enum level = QX_API_LEVEL_0;
  OK(qxAPIGetConnectionAPILevel(conn, &level));
  CHECK(level == QX_API_LEVEL_6);
}

static void test_values(void) {
  double d = 0;
  long long i = 0;
  OK(qxAPISetValueD(conn, "/dev2345/system/sim/double", 2.5));
  OK(qxAPIGetValueD(conn, "/dev2345/system/sim/double", &d));
  CHECK(d == 2.5);
  d = 5e6; /* clamped by the server */
  OK(qxAPISyncSetValueD(conn, "/dev2345/system/sim/double", &d));
  CHECK(d == 1e6);
  OK(qxAPIAsyncSetDoubleData(conn, "/dev2345/system/sim/double", -3.0));
  OK(qxAPISync(conn));
  OK(qxAPIGetValueD(conn, "/dev2345/system/sim/double", &d));
  CHECK(d == -3.0);

  OK(qxAPISetValueI(conn, "/dev2345/system/sim/integer", 7));
  OK(qxAPIGetValueI(conn, "/dev2345/system/sim/integer", &i));
  CHECK(i == 7);
  i = 5000;
  OK(qxAPISyncSetValueI(conn, "/dev2345/system/sim/integer", &i));
  CHECK(i == 1000);
  OK(qxAPIAsyncSetIntegerData(conn, "/dev2345/system/sim/integer", -4));
  OK(qxAPISync(conn));
  OK(qxAPIGetValueI(conn, "/dev2345/system/sim/integer", &i));
  CHECK(i == -4);

  double re = 0, im = 0;
  OK(qxAPISetComplexData(conn, "/dev2345/system/sim/complex", 1.25, -0.5));
  OK(qxAPIGetComplexData(conn, "/dev2345/system/sim/complex", &re, &im));
  CHECK(re == 1.25 && im == -0.5);

  /* 8-bit text with the reported length and the too-small buffer. */
  char buf[64];
  unsigned int length = 0;
  OK(qxAPISetValueString(conn, "/dev2345/system/sim/string", "abc"));
  OK(qxAPIGetValueString(conn, "/dev2345/system/sim/string", buf, &length, sizeof buf));
  CHECK(strcmp(buf, "abc") == 0 && length == 4);
  EXPECT_CODE(QX_ERROR_LENGTH, qxAPIGetValueString(conn, "/dev2345/system/sim/string", buf, &length, 3));
  CHECK(length == 4);
  OK(qxAPISyncSetValueString(conn, "/dev2345/system/sim/string", "sync"));
  OK(qxAPIAsyncSetString(conn, "/dev2345/system/sim/string", "async"));
  OK(qxAPISync(conn));
  OK(qxAPIGetValueString(conn, "/dev2345/system/sim/string", buf, &length, sizeof buf));
  CHECK(strcmp(buf, "async") == 0);

  /* Wide texts are UTF-32: one unit per character, also beyond the BMP. */
  wchar_t wide[16];
  OK(qxAPISetValueStringUnicode(conn, "/dev2345/system/sim/string", L"\u00e9t\U0001F600"));
  OK(qxAPIGetValueString(conn, "/dev2345/system/sim/string", buf, &length, sizeof buf));
  CHECK(strcmp(buf, "\xc3\xa9t\xf0\x9f\x98\x80") == 0);
  OK(qxAPIGetValueStringUnicode(conn, "/dev2345/system/sim/string", wide, &length, 16));
  CHECK(length == 4 && wcscmp(wide, L"\u00e9t\U0001F600") == 0);
  EXPECT_CODE(QX_ERROR_LENGTH, qxAPIGetValueStringUnicode(conn, "/dev2345/system/sim/string", wide, &length, 3));
  OK(qxAPISyncSetValueStringUnicode(conn, "/dev2345/system/sim/string", L"w"));
  OK(qxAPIAsyncSetStringUnicode(conn, "/dev2345/system/sim/string", L"x"));
  OK(qxAPISync(conn));

  /* Byte arrays on the same node. */
  unsigned char bytes[8] = {'h', 'e', 'y'};
  unsigned char got[8];
  OK(qxAPISetValueB(conn, "/dev2345/system/sim/string", bytes, 3));
  OK(qxAPIGetValueB(conn, "/dev2345/system/sim/string", got, &length, 3));
  CHECK(length == 3 && memcmp(got, "hey", 3) == 0);
  EXPECT_CODE(QX_ERROR_LENGTH, qxAPIGetValueB(conn, "/dev2345/system/sim/string", got, &length, 2));
  CHECK(length == 3);
  OK(qxAPIAsyncSetByteArray(conn, "/dev2345/system/sim/string", bytes, 2));
  length = 3;
  OK(qxAPISyncSetValueB(conn, "/dev2345/system/sim/string", bytes, &length, sizeof bytes));
  CHECK(length == 3 && memcmp(bytes, "hey", 3) == 0);

  /* Samples of the three kinds. */
  QXDemodSample demod;
  QXAuxInSample aux;
  QXDIOSample dio;
  memset(&dio, 0xff, sizeof dio);
  OK(qxAPIGetDemodSample(conn, "/dev2345/demods/0/sample", &demod));
  OK(qxAPIGetAuxInSample(conn, "/dev2345/auxins/0/sample", &aux));
  OK(qxAPIGetDIOSample(conn, "/dev2345/dios/0/input", &dio));
  CHECK(dio.reserved == 0);

  /* Transactions and vectors. */
  OK(qxAPIBeginTransaction(conn));
  OK(qxAPITransactionalSetDouble(conn, "/dev2345/system/sim/double", 11.0));
  OK(qxAPITransactionalSetInt(conn, "/dev2345/system/sim/integer", 12));
  OK(qxAPITransactionalSetComplex(conn, "/dev2345/system/sim/complex", 3.0, 4.0));
  OK(qxAPITransactionalSetBytes(conn, "/dev2345/system/sim/string", bytes, 3));
  OK(qxAPIEndTransaction(conn));
  OK(qxAPIGetValueD(conn, "/dev2345/system/sim/double", &d));
  OK(qxAPIGetValueI(conn, "/dev2345/system/sim/integer", &i));
  CHECK(d == 11.0 && i == 12);
  const double wave[4] = {0.0, 0.5, 1.0, -1.0};
  OK(qxAPISetVector(conn, "/dev2345/awgs/0/waveform/waves/0", wave, QX_VECTOR_ELEMENT_DOUBLE, 4));
  CHECK(qxAPISetVector(conn, "/dev2345/awgs/0/waveform/waves/*", wave, 5, 4) != 0);
  {
    char refusal[256];
    OK(qxAPIGetLastError(conn, refusal, sizeof refusal));
    CHECK(strcmp(refusal, "Setting vector to wildcard paths is not supported.") == 0);
  }

  /* Failures arrive as codes with their text. */
  EXPECT_CODE(QX_WARNING_NOTFOUND, qxAPIGetValueD(conn, "/dev2345/no/such/node", &d));
  char text[512];
  OK(qxAPIGetLastError(conn, text, sizeof text));
  CHECK(strlen(text) > 0);
  EXPECT_CODE(QX_ERROR_INVALID_ARGUMENT, qxAPIGetValueD(conn, NULL, &d));
  EXPECT_CODE(QX_ERROR_INVALID_ARGUMENT, qxAPIGetValueD(conn, "/dev2345/system/sim/double", NULL));
}

static void test_listing(void) {
  static char list[1 << 20];
  OK(qxAPIListNodes(conn, "/dev2345/system/sim", list, sizeof list, QX_LIST_RECURSIVE | QX_LIST_ABSOLUTE));
  CHECK(strstr(list, "/dev2345/system/sim/double") != NULL || strstr(list, "/DEV2345/SYSTEM/SIM/DOUBLE") != NULL);
  const unsigned int size = (unsigned int)strlen(list);
  EXPECT_CODE(QX_ERROR_LENGTH,
              qxAPIListNodes(conn, "/dev2345/system/sim", list, size, QX_LIST_RECURSIVE | QX_LIST_ABSOLUTE));
  OK(qxAPIListNodes(conn, "/dev2345/system/sim", list, size + 1, QX_LIST_RECURSIVE | QX_LIST_ABSOLUTE));
  OK(qxAPIListNodesJSON(conn, "/dev2345/system/sim/double", list, sizeof list, 0));
  CHECK(list[0] == '{');
  /* The listing flags are the server's: streaming nodes can be left out. */
  OK(qxAPIListNodes(conn, "/dev2345/demods/0", list, sizeof list, QX_LIST_RECURSIVE | QX_LIST_ABSOLUTE));
  CHECK(strstr(list, "/dev2345/demods/0/sample") != NULL || strstr(list, "/DEV2345/DEMODS/0/SAMPLE") != NULL);
  OK(qxAPIListNodes(conn, "/dev2345/demods/0", list, sizeof list,
                    QX_LIST_RECURSIVE | QX_LIST_ABSOLUTE | QX_LIST_EXCLUDESTREAMING));
  CHECK(strstr(list, "/dev2345/demods/0/sample") == NULL && strstr(list, "/DEV2345/DEMODS/0/SAMPLE") == NULL);
  CHECK(strstr(list, "/dev2345/demods/0/rate") != NULL || strstr(list, "/DEV2345/DEMODS/0/RATE") != NULL);
  OK(qxAPIEchoDevice(conn, "dev2345"));
  OK(qxAPIUpdateDevices(conn));
}

static void test_poll(void) {
  QXEvent* event = qxAPIAllocateEventEx();
  CHECK(event != NULL);
  OK(qxAPIPollDataEx(conn, event, 0));
  CHECK(event->valueType == 0 && event->count == 0);

  OK(qxAPISetValueI(conn, "/dev2345/demods/0/enable", 1));
  OK(qxAPISubscribe(conn, "/dev2345/demods/0/sample"));
  unsigned int samples = 0;
  uint64_t last = 0;
  int ordered = 1;
  for (int round = 0; round < 200 && samples < 100; ++round) {
    OK(qxAPIPollDataEx(conn, event, 100));
    if (event->valueType != QX_VALUE_TYPE_DEMOD_SAMPLE) continue;
    CHECK(strcmp(event->path, "/DEV2345/DEMODS/0/SAMPLE") == 0);
    CHECK(event->value.demodSample == (QXDemodSample*)event->data);
    for (unsigned int k = 0; k < event->count; ++k) {
      const QXDemodSample* s = &event->value.demodSample[k];
      if (s->timeStamp <= last && last != 0) ordered = 0;
      last = s->timeStamp;
      CHECK(!isnan(s->x) && !isnan(s->y));
    }
    samples += event->count;
  }
  CHECK(samples >= 100);
  CHECK(ordered);
  OK(qxAPIUnSubscribe(conn, "/dev2345/demods/0/sample"));
  OK(qxAPIAsyncSubscribe(conn, "/dev2345/system/sim/double", 5));
  OK(qxAPIAsyncUnSubscribe(conn, "/dev2345/system/sim/double", 6));
  OK(qxAPISync(conn));

  /* Poll data on request: one event with the node's upper-cased path. */
  while (1) { /* drain what the subscription left */
    OK(qxAPIPollDataEx(conn, event, 0));
    if (event->valueType == 0) break;
  }
  OK(qxAPIGetValueAsPollData(conn, "/dev2345/system/sim/integer"));
  int found = 0;
  for (int round = 0; round < 50 && !found; ++round) {
    OK(qxAPIPollDataEx(conn, event, 100));
    if (event->count > 0 && strcmp(event->path, "/DEV2345/SYSTEM/SIM/INTEGER") == 0) found = 1;
  }
  CHECK(found);
  OK(qxAPIAsyncGetValueAsPollData(conn, "/dev2345/system/sim/integer", 9));
  EXPECT_CODE(QX_ERROR_INVALID_ARGUMENT, qxAPIPollDataEx(conn, NULL, 0));
  qxAPIDeallocateEventEx(event);
}

static void test_module(void) {
  unsigned long long handle = 0, untouched = 77;
  EXPECT_CODE(QX_WARNING_NOTFOUND, qxAPIModCreate(conn, &untouched, "noSuchModule"));
  CHECK(untouched == 77);
  OK(qxAPIModCreate(conn, &handle, "dataAcquisitionModule"));

  /* Configure. */
  double d = 0;
  long long i = 0;
  OK(qxAPIModSetStringUnicode(conn, handle, "device", L"dev2345"));
  OK(qxAPIModSetDoubleData(conn, handle, "duration", 0.5));
  OK(qxAPIModSetIntegerData(conn, handle, "/grid/cols", 40));
  OK(qxAPIModSetString(conn, handle, "triggernode", "/dev2345/demods/0/sample.r"));
  OK(qxAPIModGetDouble(conn, handle, "duration", &d));
  CHECK(d == 0.5);
  OK(qxAPIModGetInteger(conn, handle, "grid/cols", &i));
  CHECK(i == 40);
  char buf[256];
  unsigned int length = 0;
  OK(qxAPIModGetString(conn, handle, "device", buf, &length, sizeof buf));
  CHECK(strcmp(buf, "dev2345") == 0 && length == 8);
  wchar_t wide[64];
  OK(qxAPIModGetStringUnicode(conn, handle, "device", wide, &length, 64));
  CHECK(wcscmp(wide, L"dev2345") == 0 && length == 8);
  unsigned char raw[3] = {'d', 'e', 'v'};
  OK(qxAPIModSetByteArray(conn, handle, "triggernode", raw, 3));
  OK(qxAPIModGetString(conn, handle, "triggernode", buf, &length, sizeof buf));
  CHECK(strcmp(buf, "dev") == 0);

  static char list[1 << 18];
  OK(qxAPIModListNodes(conn, handle, "*", list, sizeof list, QX_LIST_RECURSIVE | QX_LIST_ABSOLUTE));
  CHECK(strstr(list, "duration") != NULL);
  OK(qxAPIModListNodesJSON(conn, handle, "duration", list, sizeof list, 0));
  CHECK(list[0] == '{');
  EXPECT_CODE(QX_ERROR_LENGTH, qxAPIModListNodesJSON(conn, handle, "duration", list, 1, 0));

  /* Run. The module answers execute with its own code; progress and state
   * stay readable. */
  const int executed = qxAPIModExecute(conn, handle);
  if (executed != 0) {
    char text[512];
    OK(qxAPIGetLastError(conn, text, sizeof text));
    CHECK(strlen(text) > 0);
  }
  OK(qxAPIModSubscribe(conn, handle, "/dev2345/demods/0/sample.r"));
  long long finished = -1;
  double progress = -1;
  OK(qxAPIModFinished(conn, handle, &finished));
  CHECK(finished == 0 || finished == 1);
  OK(qxAPIModProgress(conn, handle, &progress));
  CHECK(progress >= 0.0 && progress <= 1.0);
  OK(qxAPIModTrigger(conn, handle));
  OK(qxAPIModFinish(conn, handle));

  /* Read the results node by node. */
  OK(qxAPIModRead(conn, handle, ""));
  char path[256];
  QXValueType_enum type = QX_VALUE_TYPE_NONE;
  unsigned long long chunks = 0;
  QXModuleEvent* event = NULL;
  int code;
  /* A path that does not fit is cut, and type and chunk count still arrive. */
  {
    char small[4] = "xyz";
    QXValueType_enum cutType = (QXValueType_enum)999;
    unsigned long long cutChunks = 999;
    EXPECT_CODE(QX_ERROR_LENGTH, qxAPIModNextNode(conn, handle, small, sizeof small, &cutType, &cutChunks));
    CHECK(strlen(small) == 3 && small[0] == '/');
    CHECK(cutType != (QXValueType_enum)999 && cutChunks != 999);
    EXPECT_CODE(QX_ERROR_LENGTH, qxAPIModNextNode(conn, handle, small, 0, &cutType, &cutChunks));
    OK(qxAPIModRead(conn, handle, ""));
  }
  int nodes = 0, converted = 0;
  while ((code = qxAPIModNextNode(conn, handle, path, sizeof path, &type, &chunks)) == 0) {
    ++nodes;
    for (unsigned long long c = 0; c < chunks; ++c) {
      code = qxAPIModGetChunk(conn, handle, c, &event);
      CHECK(code == 0 || code == QX_ERROR_NOT_SUPPORTED);
      if (code == 0) {
        CHECK(event->header == &event->headerStorage);
        CHECK(strncmp(event->path, path, sizeof event->path) == 0 || strlen(path) >= 255);
        CHECK(event->value.untyped == (char*)event + 472 && event->allocatedSize >= 1024);
        ++converted;
      }
    }
    /* An index beyond the node's chunks is refused. */
    CHECK(qxAPIModGetChunk(conn, handle, chunks, &event) != 0);
  }
  CHECK(code == QX_WARNING_NOTFOUND);
  printf("module: execute gave 0x%x, %d result nodes read, %d chunks converted\n", (unsigned)executed, nodes, converted);
  CHECK(converted > 0);
  if (event != NULL) OK(qxAPIModEventDeallocate(conn, handle, event));
  OK(qxAPIModUnSubscribe(conn, handle, "/dev2345/demods/0/sample.r"));
  EXPECT_CODE(QX_ERROR_INVALID_ARGUMENT, qxAPIModGetChunk(conn, handle, 0, NULL));
  EXPECT_CODE(QX_ERROR_INVALID_ARGUMENT, qxAPIModFinished(conn, handle, NULL));

  OK(qxAPIModClear(conn, handle));
  EXPECT_CODE(QX_ERROR_GENERAL, qxAPIModExecute(conn, handle));
  char text[256];
  OK(qxAPIGetLastError(conn, text, sizeof text));
  CHECK(strcmp(text, "No module found for the handle specified.") == 0);
}

/* Threads sharing the handle: reads and their error texts, disconnects and
 * connects, and connects to a port nothing listens on (each replaces the
 * session) all at once. No call may crash the program or return a code it
 * could not return alone; afterwards the handle connects and works. */
enum { kShareRounds = 300 };
static unsigned short shared_port;
static int unexpected_code;

static void note_unexpected(int code) {
  if (code != 0 && (code & 0x8000) == 0) __atomic_store_n(&unexpected_code, code, __ATOMIC_RELAXED);
}

static void* share_reader(void* unused) {
  (void)unused;
  for (int i = 0; i < kShareRounds; ++i) {
    double d = 0;
    char text[1024];
    note_unexpected(qxAPIGetValueD(conn, "/dev2345/system/sim/double", &d));
    note_unexpected(qxAPIGetLastError(conn, text, sizeof text));
  }
  return NULL;
}

static void* share_reconnecter(void* unused) {
  (void)unused;
  for (int i = 0; i < kShareRounds; ++i) {
    note_unexpected(qxAPIDisconnect(conn));
    note_unexpected(qxAPIConnectEx(conn, "127.0.0.1", shared_port, QX_API_LEVEL_6, NULL));
  }
  return NULL;
}

static void* share_refused(void* unused) {
  (void)unused;
  for (int i = 0; i < kShareRounds; ++i) note_unexpected(qxAPIConnectEx(conn, "127.0.0.1", 1, QX_API_LEVEL_6, NULL));
  return NULL;
}

static void test_threads_share_the_handle(unsigned short port) {
  shared_port = port;
  void* (*bodies[])(void*) = {share_reader, share_reader, share_reconnecter, share_refused};
  enum { kThreads = sizeof bodies / sizeof bodies[0] };
  pthread_t threads[kThreads];
  for (int i = 0; i < kThreads; ++i) CHECK(pthread_create(&threads[i], NULL, bodies[i], NULL) == 0);
  for (int i = 0; i < kThreads; ++i) CHECK(pthread_join(threads[i], NULL) == 0);
  CHECK(unexpected_code == 0);
  OK(qxAPIConnectEx(conn, "127.0.0.1", port, QX_API_LEVEL_6, NULL));
  double d = 0;
  OK(qxAPISetValueD(conn, "/dev2345/system/sim/double", 4.5));
  OK(qxAPIGetValueD(conn, "/dev2345/system/sim/double", &d));
  CHECK(d == 4.5);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <simserver program>\n", argv[0]);
    return 2;
  }
  test_frame_without_server();
  const unsigned short port = start_server(argv[1]);
  if (port == 0) {
    fprintf(stderr, "the simulated server did not start\n");
    stop_server();
    return 1;
  }
  test_connect(port);
  test_values();
  test_listing();
  test_poll();
  test_module();
  test_threads_share_the_handle(port);
  OK(qxAPIDisconnect(conn));
  OK(qxAPIDestroy(conn));
  conn = NULL;
  stop_server();
  printf("C API test passed\n");
  return 0;
}
