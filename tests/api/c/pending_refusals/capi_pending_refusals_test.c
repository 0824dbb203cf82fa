/* A refusal of an async set (a read-only node) reaches exactly one C call:
 * the next one that waits, whatever took it in before (polls, the wait for a
 * reference to come free); no step leaves a transaction open on either side,
 * so that every later set is applied. Against the simulated server as a
 * process of its own.
 *
 *   capi_pending_refusals_test <simserver program> <case>
 */
#define _POSIX_C_SOURCE 200809L
#include <qorvex/qxapi.h>

#include "support/result_checks.h"
#include "support/sim_server_process.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#define LIMIT_S 120
/* More requests than the references go. */
#define REFERENCES 65536L

static const char* const READ_ONLY = "/dev2345/demods/0/sample";
static const char* const ORDER = "/dev2345/demods/0/order";
static const char* const FREQ = "/dev2345/oscs/0/freq";
static const char* const SAMPLE = "/dev2345/demods/0/sample";

/* Polls take the refusal in: the async get's value comes after it (the
 * server answers in order), and one more poll passes over it. */
static void take_in_by_polls(void) {
  QXEvent* event = qxAPIAllocateEventEx();
  CHECK(event != NULL);
  OK(qxAPIAsyncGetValueAsPollData(conn, ORDER, 1));
  int seen = 0;
  for (int k = 0; k < 200 && !seen; ++k) {
    OK(qxAPIPollDataEx(conn, event, 20));
    seen = event->count > 0 && strcasecmp(event->path, ORDER) == 0;
  }
  CHECK(seen);
  OK(qxAPIPollDataEx(conn, event, 20));
  qxAPIDeallocateEventEx(event);
}

static void take_in_by_reference_reuse(void) {
  for (long k = 0; k < REFERENCES; ++k) OK(qxAPIAsyncSetIntegerData(conn, ORDER, 1 + k % 8));
}

static int streams(const char* path) {
  QXEvent* event = qxAPIAllocateEventEx();
  CHECK(event != NULL);
  int seen = 0;
  for (int k = 0; k < 200 && !seen; ++k) {
    OK(qxAPIPollDataEx(conn, event, 20));
    seen = event->count > 0 && strcasecmp(event->path, path) == 0;
  }
  qxAPIDeallocateEventEx(event);
  return seen;
}

/* The steps of a transaction raise nothing from before; its end does, with
 * the transaction's sets applied. */
static void transaction(void) {
  OK(qxAPIBeginTransaction(conn));
  OK(qxAPITransactionalSetDouble(conn, FREQ, 1234.5));
  OK(qxAPITransactionalSetInt(conn, ORDER, 5));
  EXPECT_CODE(QX_ERROR_READONLY, qxAPIEndTransaction(conn));
  double rate = 0;
  long long order = 0;
  OK(qxAPIGetValueD(conn, FREQ, &rate));
  OK(qxAPIGetValueI(conn, ORDER, &order));
  CHECK(rate == 1234.5 && order == 5);
}

static void polls_then_transaction(void) {
  take_in_by_polls();
  transaction();
}

static void reuse_then_transaction(void) {
  take_in_by_reference_reuse();
  transaction();
}

/* The first subscribe of the device reads its information with the
 * subscription: the refusal is the call's, not a failed read's. */
static void first_subscribe(void) {
  EXPECT_CODE(QX_ERROR_READONLY, qxAPISubscribe(conn, SAMPLE));
  long long order = 0;
  OK(qxAPIGetValueI(conn, ORDER, &order));
  CHECK(streams(SAMPLE));
}

static void polls_then_first_subscribe(void) {
  take_in_by_polls();
  first_subscribe();
}

static void polls_then_get(void) {
  take_in_by_polls();
  long long order = 0;
  EXPECT_CODE(QX_ERROR_READONLY, qxAPIGetValueI(conn, ORDER, &order));
}

static const struct {
  const char* name;
  void (*run)(void);
} CASES[] = {
    {"transaction", transaction},
    {"polls_then_transaction", polls_then_transaction},
    {"reuse_then_transaction", reuse_then_transaction},
    {"first_subscribe", first_subscribe},
    {"polls_then_first_subscribe", polls_then_first_subscribe},
    {"polls_then_get", polls_then_get},
};

int main(int argc, char** argv) {
  unsigned short port = 0;
  const int which = START_CASE(argc, argv, CASES, &port);
  end_program_after(LIMIT_S, "a call did not end in time\n");
  OK(qxAPIInit(&conn));
  OK(qxAPIConnectEx(conn, "127.0.0.1", port, QX_API_LEVEL_6, NULL));
  OK(qxAPISetValueI(conn, "/dev2345/demods/0/enable", 1));
  OK(qxAPISetValueD(conn, FREQ, 1000.0));
  OK(qxAPIAsyncSetDoubleData(conn, READ_ONLY, 1.0));
  CASES[which].run();

  /* Raised once, nothing left open: later sets of every kind are applied
   * at once (one held in an open transaction would time out). */
  long long order = 0;
  OK(qxAPIAsyncSetIntegerData(conn, ORDER, 7));
  OK(qxAPIGetValueI(conn, ORDER, &order));
  CHECK(order == 7);
  OK(qxAPISetValueI(conn, ORDER, 6));
  OK(qxAPIGetValueI(conn, ORDER, &order));
  CHECK(order == 6);

  OK(qxAPIDisconnect(conn));
  OK(qxAPIDestroy(conn));
  conn = NULL;
  stop_server();
  printf("%s: passed\n", CASES[which].name);
  return 0;
}
