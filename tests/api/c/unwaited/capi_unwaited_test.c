/* Requests that no call waits for, sent from C by the hundred thousand
 * without a poll in between: every async set, the transactional sets of one
 * long transaction, async (un)subscribes and gets as poll data.
 *
 * The server answers each and stops reading while its answers back up: the
 * library must take them in while it writes. Past 65,535 requests their
 * references come round again, and an answer still on its way must not be
 * taken for the reply of a new request. What answers them must not pile up.
 *
 *   capi_unwaited_test <simserver program> <case>
 */
#define _POSIX_C_SOURCE 200809L
#include <qorvex/qxapi.h>

#include "support/result_checks.h"
#include "support/sim_server_process.h"

#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

#define COUNT 150000L
/* Each request kept would hold at least 200 bytes; what the receive buffers
 * hold from one moment to the next differs by up to about 10 MB. */
#define GROWTH_LIMIT (COUNT * 100)
/* Bounds only: a flood takes a few seconds. */
#define LIMIT_S 240

static const char* const ORDER = "/dev2345/demods/0/order";
static const char* const RATE = "/dev2345/demods/1/rate";
static const char* const TEXT = "/dev2345/system/sim/string";
static const char* const COMPLEX = "/dev2345/system/sim/complex";
static const char* const MISSING = "/dev2345/no/such/node";
static const char* const SAMPLE = "/dev2345/demods/0/sample";

static long resident_bytes(void) {
  long pages = 0, resident = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (f == NULL) return 0;
  if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  fclose(f);
  return resident * sysconf(_SC_PAGE_SIZE);
}

typedef void (*Flood)(long n);

static void async_int(long n) {
  for (long i = 0; i < n; ++i) OK(qxAPIAsyncSetIntegerData(conn, ORDER, 1 + i % 8));
}
static void async_int_missing(long n) {
  for (long i = 0; i < n; ++i) OK(qxAPIAsyncSetIntegerData(conn, MISSING, i));
}
static void async_double(long n) {
  for (long i = 0; i < n; ++i) OK(qxAPIAsyncSetDoubleData(conn, RATE, 1000.0 + (double)(i % 7)));
}
static void async_bytes(long n) {
  unsigned char bytes[3] = {'a', 'b', 'c'};
  for (long i = 0; i < n; ++i) OK(qxAPIAsyncSetByteArray(conn, TEXT, bytes, (unsigned)(i % 4)));
}
static void async_string(long n) {
  for (long i = 0; i < n; ++i) OK(qxAPIAsyncSetString(conn, TEXT, (i % 2) ? "ab" : "c"));
}
static void async_string_unicode(long n) {
  for (long i = 0; i < n; ++i) OK(qxAPIAsyncSetStringUnicode(conn, TEXT, (i % 2) ? L"\u00e9t\u00e9" : L"x"));
}
static void transaction(long n) {
  OK(qxAPIBeginTransaction(conn));
  for (long i = 0; i < n; ++i) {
    switch (i % 4) {
      case 0: OK(qxAPITransactionalSetInt(conn, ORDER, 1 + i % 8)); break;
      case 1: OK(qxAPITransactionalSetDouble(conn, RATE, 1000.0 + (double)(i % 7))); break;
      case 2: OK(qxAPITransactionalSetComplex(conn, COMPLEX, (double)(i % 5), -1.0)); break;
      default: OK(qxAPITransactionalSetBytes(conn, TEXT, (unsigned char*)"abc", (unsigned)(i % 4))); break;
    }
  }
  OK(qxAPIEndTransaction(conn));
}
static void async_subscriptions(long n) {
  for (long i = 0; i < n; ++i) {
    if (i % 2)
      OK(qxAPIAsyncUnSubscribe(conn, ORDER, (unsigned)i));
    else
      OK(qxAPIAsyncSubscribe(conn, ORDER, (unsigned)i));
  }
}
static void async_get_as_poll_data(long n) {
  for (long i = 0; i < n; ++i) OK(qxAPIAsyncGetValueAsPollData(conn, ORDER, (unsigned)i));
}

static const struct {
  const char* name;
  Flood flood;
  int kept_for_polls; /* what it asks for waits for a poll, within the queue's bound */
} CASES[] = {
    {"async_int", async_int, 0},
    {"async_int_missing", async_int_missing, 0},
    {"async_double", async_double, 0},
    {"async_bytes", async_bytes, 0},
    {"async_string", async_string, 0},
    {"async_string_unicode", async_string_unicode, 0},
    {"transaction", transaction, 0},
    {"async_subscriptions", async_subscriptions, 0},
    {"async_get_as_poll_data", async_get_as_poll_data, 1},
};

/* Polls until the stream's path comes (what the flood left comes first). */
static int stream_arrives(void) {
  QXEvent* event = qxAPIAllocateEventEx();
  CHECK(event != NULL);
  int seen = 0;
  long k = 0, others = 0;
  for (; k < 20 * COUNT && !seen; ++k) {
    OK(qxAPIPollDataEx(conn, event, 50));
    if (event->count > 0 && event->valueType == QX_VALUE_TYPE_DEMOD_SAMPLE) seen = 1;
    else if (event->count > 0) ++others;
  }
  if (getenv("QORVEX_SHOW_POLLS")) fprintf(stderr, "%ld polls, %ld other events\n", k, others);
  if (!seen) fprintf(stderr, "no stream in %ld polls (%ld other events, last type %u)\n", k, others, event->valueType);
  qxAPIDeallocateEventEx(event);
  return seen;
}

int main(int argc, char** argv) {
  unsigned short port = 0;
  const int which = START_CASE(argc, argv, CASES, &port);
  end_program_after(LIMIT_S, "the flood did not end in time\n");
  OK(qxAPIInit(&conn));
  OK(qxAPIConnectEx(conn, "127.0.0.1", port, QX_API_LEVEL_6, NULL));
  OK(qxAPISetValueI(conn, "/dev2345/demods/0/enable", 1));

  /* A first round sizes what a steady session holds; the next must add
   * nothing. What the receive buffers hold at a moment swings by megabytes
   * with the timing of the server's replies, a kept answer each time: the
   * least growth of three rounds is what every round keeps. */
  CASES[which].flood(COUNT);
  long long own = 0;
  OK(qxAPIGetValueI(conn, ORDER, &own));
  long grown = LONG_MAX;
  for (int round = 0; round < 3; ++round) {
    const long before = resident_bytes();
    CASES[which].flood(COUNT);
    OK(qxAPISetValueI(conn, ORDER, 5));
    OK(qxAPIGetValueI(conn, ORDER, &own));
    const long round_growth = resident_bytes() - before;
    if (round_growth < grown) grown = round_growth;
  }
  CHECK(own == 5);
  EXPECT_CODE(QX_WARNING_NOTFOUND, qxAPIGetValueI(conn, MISSING, &own));
  if (!CASES[which].kept_for_polls && grown >= GROWTH_LIMIT) {
    fprintf(stderr, "the session grew by %ld bytes over %ld requests\n", grown, COUNT);
    stop_server();
    return 1;
  }
  OK(qxAPISubscribe(conn, SAMPLE));
  CHECK(stream_arrives());

  OK(qxAPIDisconnect(conn));
  OK(qxAPIDestroy(conn));
  conn = NULL;
  stop_server();
  printf("%s: passed (grown %ld bytes)\n", CASES[which].name, grown);
  return 0;
}
