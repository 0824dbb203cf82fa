/* Calls of several threads on one C handle, against a simulated server that
 * runs as a process of its own (argv[1]); argv[2] names the case:
 *   chunks       two threads read chunks of one module's result node and free
 *                them again, while a third moves the read cursor;
 *   transaction  one thread builds transactions of two sets, another sets the
 *                same nodes one at a time;
 *   failures     a module that fails in its thread is cleared right after
 *                execute; the next modules of the handle never see that failure.
 * Every call's result is checked; a watchdog prints every thread's stack
 * when a case hangs. */
#define _POSIX_C_SOURCE 200809L
#include <qorvex/qxapi.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "thread_case_support.h"

static QXConnectionProxy* conn = NULL;

#define OK(call) EXPECT_CODE_ON(conn, QX_SUCCESS, call)
#define CHECK(cond) CHECK_ON(conn, cond)

static void connect_to(unsigned short port) {
  OK(qxAPIInit(&conn));
  OK(qxAPIConnectEx(conn, "127.0.0.1", port, QX_API_LEVEL_6, NULL));
}

/* ---- chunks ---- */

enum { kChunkRounds = 200000 };
static unsigned long long chunk_module;
static unsigned long long chunk_count;
static char chunk_path[256];
static int chunks_read[2];
static int readers_left = 2;

/* A data acquisition module with results read up to its first node with chunks. */
static void prepare_chunks(void) {
  OK(qxAPIModCreate(conn, &chunk_module, "dataAcquisitionModule"));
  OK(qxAPIModSetString(conn, chunk_module, "device", "dev2345"));
  OK(qxAPIModSetDoubleData(conn, chunk_module, "duration", 0.2));
  OK(qxAPIModSetIntegerData(conn, chunk_module, "grid/cols", 20));
  OK(qxAPIModSetString(conn, chunk_module, "triggernode", "/dev2345/demods/0/sample.r"));
  OK(qxAPIModSubscribe(conn, chunk_module, "/dev2345/demods/0/sample.r"));
  qxAPIModExecute(conn, chunk_module); /* its code does not matter: the reads below do */
  OK(qxAPIModTrigger(conn, chunk_module));
  OK(qxAPIModFinish(conn, chunk_module));
  OK(qxAPIModRead(conn, chunk_module, ""));
  QXValueType_enum type;
  while (qxAPIModNextNode(conn, chunk_module, chunk_path, sizeof chunk_path, &type, &chunk_count) == QX_SUCCESS) {
    QXModuleEvent* event = NULL;
    if (chunk_count > 0 && qxAPIModGetChunk(conn, chunk_module, 0, &event) == QX_SUCCESS) {
      OK(qxAPIModEventDeallocate(conn, chunk_module, event));
      return;
    }
  }
  fprintf(stderr, "no result node with a convertible chunk\n");
  exit(1);
}

/* Between the mover's read and its step to the node the cursor is on no node:
 * a chunk read then says so (not found); otherwise it gets the whole chunk. */
static void* chunk_reader(void* arg) {
  int* read = arg;
  for (int i = 0; i < kChunkRounds; ++i) {
    QXModuleEvent* event = NULL;
    const int code = qxAPIModGetChunk(conn, chunk_module, 0, &event);
    if (code == QX_WARNING_NOTFOUND) continue;
    EXPECT_CODE_ON(conn, QX_SUCCESS, code);
    CHECK(event != NULL && event->header == &event->headerStorage);
    CHECK(strncmp(event->path, chunk_path, sizeof event->path) == 0);
    OK(qxAPIModEventDeallocate(conn, chunk_module, event));
    ++*read;
  }
  __atomic_sub_fetch(&readers_left, 1, __ATOMIC_SEQ_CST);
  return NULL;
}

/* Reads the results again and steps back to the readers' node while they
 * read: they must find a whole node each time, never one replaced under them. */
static void* cursor_mover(void* unused) {
  (void)unused;
  char path[256];
  QXValueType_enum type;
  unsigned long long chunks = 0;
  while (__atomic_load_n(&readers_left, __ATOMIC_SEQ_CST) > 0) {
    OK(qxAPIModRead(conn, chunk_module, ""));
    do {
      OK(qxAPIModNextNode(conn, chunk_module, path, sizeof path, &type, &chunks));
    } while (strcmp(path, chunk_path) != 0);
  }
  return NULL;
}

static int run_chunks(unsigned short port) {
  connect_to(port);
  arm_watchdog("chunks", 300);
  prepare_chunks();
  pthread_t threads[3];
  CHECK(pthread_create(&threads[0], NULL, chunk_reader, &chunks_read[0]) == 0);
  CHECK(pthread_create(&threads[1], NULL, chunk_reader, &chunks_read[1]) == 0);
  CHECK(pthread_create(&threads[2], NULL, cursor_mover, NULL) == 0);
  for (int i = 0; i < 3; ++i) CHECK(pthread_join(threads[i], NULL) == 0);
  CHECK(chunks_read[0] > 0 && chunks_read[1] > 0);
  OK(qxAPIModClear(conn, chunk_module));
  printf("chunks: %d and %d whole chunks of %d reads each on 2 threads beside a cursor mover\n", chunks_read[0],
         chunks_read[1], kChunkRounds);
  return 0;
}

/* ---- transaction ---- */

enum { kTransactionRounds = 300 };

static void* transaction_builder(void* unused) {
  (void)unused;
  for (int i = 0; i < kTransactionRounds; ++i) {
    OK(qxAPIBeginTransaction(conn));
    OK(qxAPITransactionalSetDouble(conn, "/dev2345/system/sim/double", (double)i));
    OK(qxAPITransactionalSetInt(conn, "/dev2345/system/sim/integer", i));
    OK(qxAPIEndTransaction(conn));
  }
  return NULL;
}

static void* single_setter(void* unused) {
  (void)unused;
  for (int i = 0; i < kTransactionRounds; ++i) {
    OK(qxAPISetValueD(conn, "/dev2345/system/sim/double", -1.0));
    OK(qxAPISetValueI(conn, "/dev2345/system/sim/integer", -1));
  }
  return NULL;
}

static int run_transaction(unsigned short port) {
  connect_to(port);
  arm_watchdog("transaction", 120);
  pthread_t threads[2];
  CHECK(pthread_create(&threads[0], NULL, transaction_builder, NULL) == 0);
  CHECK(pthread_create(&threads[1], NULL, single_setter, NULL) == 0);
  for (int i = 0; i < 2; ++i) CHECK(pthread_join(threads[i], NULL) == 0);
  /* The handle works on as before. */
  double d = 0;
  OK(qxAPISetValueD(conn, "/dev2345/system/sim/double", 4.5));
  OK(qxAPIGetValueD(conn, "/dev2345/system/sim/double", &d));
  CHECK(d == 4.5);
  printf("transaction: %d transactions beside %d single sets\n", kTransactionRounds, 2 * kTransactionRounds);
  return 0;
}

/* ---- failures ---- */

enum { kFailureRounds = 30 };

/* The next module's calls either succeed or fail with a text of their own. */
static void check_not_the_impedance_failure(int code) {
  if (code == QX_SUCCESS) return;
  char text[1024] = "";
  OK(qxAPIGetLastError(conn, text, sizeof text));
  if (strstr(text, "imps") != NULL) fail_check(conn, "a fresh module raised the cleared module's failure", __FILE__, __LINE__, code);
}

static int run_failures(unsigned short port) {
  connect_to(port);
  arm_watchdog("failures", 600);
  const char* next_modules[] = {"sweep", "dataAcquisitionModule", "awgModule"};
  for (int round = 0; round < kFailureRounds; ++round) {
    unsigned long long impedance = 0, next = 0;
    OK(qxAPIModCreate(conn, &impedance, "impedanceModule"));
    OK(qxAPIModSetString(conn, impedance, "device", "dev2345"));
    qxAPIModExecute(conn, impedance); /* fails in its thread: dev2345 has no impedance unit */
    const int cleared = qxAPIModClear(conn, impedance);
    if (cleared != QX_SUCCESS) {
      /* The failure came first and was raised by its own module's clear. */
      char text[1024] = "";
      OK(qxAPIGetLastError(conn, text, sizeof text));
      CHECK(strstr(text, "imps") != NULL);
      OK(qxAPIModClear(conn, impedance));
    }
    OK(qxAPIModCreate(conn, &next, next_modules[round % 3]));
    check_not_the_impedance_failure(qxAPIModSetString(conn, next, "device", "dev2345"));
    check_not_the_impedance_failure(qxAPIModExecute(conn, next));
    double progress = 0;
    check_not_the_impedance_failure(qxAPIModProgress(conn, next, &progress));
    check_not_the_impedance_failure(qxAPIModFinish(conn, next));
    check_not_the_impedance_failure(qxAPIModClear(conn, next));
  }
  printf("failures: %d rounds, no module raised another's failure\n", kFailureRounds);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s <simserver program> chunks|transaction|failures\n", argv[0]);
    return 2;
  }
  const unsigned short port = start_server(argv[1]);
  if (port == 0) {
    fprintf(stderr, "the simulated server did not start\n");
    return 1;
  }
  int status = 2;
  if (strcmp(argv[2], "chunks") == 0) status = run_chunks(port);
  if (strcmp(argv[2], "transaction") == 0) status = run_transaction(port);
  if (strcmp(argv[2], "failures") == 0) status = run_failures(port);
  disarm_watchdog();
  if (conn != NULL) {
    OK(qxAPIDisconnect(conn));
    OK(qxAPIDestroy(conn));
  }
  stop_server();
  return status;
}
