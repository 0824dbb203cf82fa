/* Calls of several threads on one C handle, against a simulated server that
 * runs as a process of its own (argv[1]); argv[2] names the case:
 *   chunks       two threads read chunks of one module's result node and free
 *                them again, while a third moves the read cursor;
 *   transaction  one thread builds transactions of two sets, another sets the
 *                same nodes one at a time;
 *   failures     a module that fails in its thread is cleared right after
 *                execute; the next modules of the handle never see that failure;
 *   double_clear two threads clear one running module at once: one clears
 *                it, the other is told that the handle is gone;
 *   set_queue    the server stands still while one thread queues sets of a
 *                running sweeper and another finishes it, asks how far it is
 *                and executes it: every call returns within the module's set
 *                time-out and some room, done or with its time-out code.
 * Every call's result is checked; a watchdog prints every thread's stack
 * when a case hangs. */
#define _POSIX_C_SOURCE 200809L
#include <qorvex/qxapi.h>

#include <pthread.h>
#include <stdio.h>
#include <time.h>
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

/* ---- connect while another thread is inside a transaction ---- */

enum { kConnectRounds = 20 };

static unsigned short connect_port;
static pthread_barrier_t transaction_begun;

/* Begins a transaction, lets the other thread connect, and goes on with it:
 * its sets and its end return (on the old session or the new one), never
 * wait for the connect that waits for them. */
static void* transaction_across_connect(void* unused) {
  (void)unused;
  for (int i = 0; i < kConnectRounds; ++i) {
    OK(qxAPIBeginTransaction(conn));
    pthread_barrier_wait(&transaction_begun);
    qxAPITransactionalSetDouble(conn, "/dev2345/system/sim/double", (double)i);
    qxAPITransactionalSetInt(conn, "/dev2345/system/sim/integer", i);
    qxAPIEndTransaction(conn);
    pthread_barrier_wait(&transaction_begun);
  }
  return NULL;
}

static void* connect_inside_transaction(void* unused) {
  (void)unused;
  for (int i = 0; i < kConnectRounds; ++i) {
    pthread_barrier_wait(&transaction_begun);
    /* The replaced session's transaction ends with it. */
    OK(qxAPIConnectEx(conn, "127.0.0.1", connect_port, QX_API_LEVEL_6, NULL));
    pthread_barrier_wait(&transaction_begun);
  }
  return NULL;
}

static int run_connect_in_transaction(unsigned short port) {
  connect_to(port);
  connect_port = port;
  /* Well below the transaction wait (15 s) that a connect once sat out, twice. */
  arm_watchdog("connect_in_transaction", 25);
  CHECK(pthread_barrier_init(&transaction_begun, NULL, 2) == 0);
  pthread_t threads[2];
  CHECK(pthread_create(&threads[0], NULL, transaction_across_connect, NULL) == 0);
  CHECK(pthread_create(&threads[1], NULL, connect_inside_transaction, NULL) == 0);
  for (int i = 0; i < 2; ++i) CHECK(pthread_join(threads[i], NULL) == 0);
  pthread_barrier_destroy(&transaction_begun);
  double d = 0;
  OK(qxAPISetValueD(conn, "/dev2345/system/sim/double", 2.5));
  OK(qxAPIGetValueD(conn, "/dev2345/system/sim/double", &d));
  CHECK(d == 2.5);
  printf("connect_in_transaction: %d connects inside another thread's transaction\n", kConnectRounds);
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

/* ---- double_clear ---- */

enum { kClearRounds = 20 };
static unsigned long long clear_target;
static pthread_barrier_t clear_start;

static void* clearer(void* result) {
  pthread_barrier_wait(&clear_start);
  *(int*)result = qxAPIModClear(conn, clear_target);
  return NULL;
}

/* A sweep under way, so that clearing it stops and joins work. */
static void start_sweep(unsigned long long* handle) {
  OK(qxAPIModCreate(conn, handle, "sweep"));
  OK(qxAPIModSetString(conn, *handle, "device", "dev2345"));
  OK(qxAPIModSubscribe(conn, *handle, "/dev2345/demods/0/sample"));
  OK(qxAPIModExecute(conn, *handle));
}

static int run_double_clear(unsigned short port) {
  connect_to(port);
  arm_watchdog("double_clear", 300);
  int gone = 0;
  for (int round = 0; round < kClearRounds; ++round) {
    start_sweep(&clear_target);
    int codes[2] = {-1, -1};
    pthread_t threads[2];
    CHECK(pthread_barrier_init(&clear_start, NULL, 2) == 0);
    for (int i = 0; i < 2; ++i) CHECK(pthread_create(&threads[i], NULL, clearer, &codes[i]) == 0);
    for (int i = 0; i < 2; ++i) CHECK(pthread_join(threads[i], NULL) == 0);
    pthread_barrier_destroy(&clear_start);
    /* The one that did not clear it gets what a clear of a handle no longer there gets. */
    const int later = qxAPIModClear(conn, clear_target);
    if (!((codes[0] == QX_SUCCESS) != (codes[1] == QX_SUCCESS) && later != QX_SUCCESS &&
          (codes[0] == later || codes[1] == later))) {
      fprintf(stderr, "round %d: the clears at once gave 0x%x and 0x%x, a clear after them 0x%x\n", round,
              (unsigned)codes[0], (unsigned)codes[1], (unsigned)later);
      fail_check(conn, "one clear at once clears, the other finds the handle gone", __FILE__, __LINE__, later);
    }
    gone = later;
  }
  printf("double_clear: %d rounds, one clear of each pair cleared, the other gave 0x%x\n", kClearRounds,
         (unsigned)gone);
  return 0;
}

/* ---- set_queue ---- */

/* The module's stated set time-out, and room for a busy machine and for the
 * waits of execute (the old loop's join, the worker taking it). */
enum { kSetTimeOutS = 5, kCallRoomS = 40, kQueuedSets = 30 };

/* The call each worker is in and since when: a monitor reports a call that
 * outlives its bound as a hang, with every thread's stack. */
static pthread_mutex_t calls_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t calls_done;
static int calls_over = 0;
static const char* call_name[2];
static struct timespec call_start[2];
static unsigned long long queue_module;
static int sets_timed_out = 0;

static void call_begins(int who, const char* name) {
  pthread_mutex_lock(&calls_mutex);
  call_name[who] = name;
  clock_gettime(CLOCK_MONOTONIC, &call_start[who]);
  pthread_mutex_unlock(&calls_mutex);
}

static void call_ends(int who) {
  pthread_mutex_lock(&calls_mutex);
  call_name[who] = NULL;
  pthread_mutex_unlock(&calls_mutex);
}

static void* call_monitor(void* unused) {
  (void)unused;
  static char what[128];
  pthread_mutex_lock(&calls_mutex);
  while (!calls_over) {
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    next.tv_nsec += 100000000L;
    if (next.tv_nsec >= 1000000000L) {
      next.tv_sec += 1;
      next.tv_nsec -= 1000000000L;
    }
    pthread_cond_timedwait(&calls_done, &calls_mutex, &next);
    for (int who = 0; who < 2; ++who) {
      if (call_name[who] != NULL && next.tv_sec - call_start[who].tv_sec > kSetTimeOutS + kCallRoomS) {
        snprintf(what, sizeof what, "%s (past the set time-out of %d s and %d s of room)", call_name[who],
                 kSetTimeOutS, kCallRoomS);
        report_hang(what);
      }
    }
  }
  pthread_mutex_unlock(&calls_mutex);
  return NULL;
}

/* Runs `call` as worker `who` under the monitor and gives its code. */
#define BOUNDED(who, call) (call_begins(who, #call), bounded_code = (int)(call), call_ends(who), bounded_code)
static __thread int bounded_code;

/* A set with sets in flight is queued (done) or gives its time-out. */
#define QUEUED(call)                                                        \
  do {                                                                      \
    const int code_ = BOUNDED(0, call);                                     \
    if (code_ != QX_SUCCESS && code_ != QX_ERROR_TIMEOUT)                   \
      fail_check(conn, #call, __FILE__, __LINE__, code_);                   \
    sets_timed_out += code_ == QX_ERROR_TIMEOUT;                            \
  } while (0)

static void* queue_setter(void* unused) {
  (void)unused;
  for (int i = 0; i < kQueuedSets; ++i)
    QUEUED(qxAPIModSetDoubleData(conn, queue_module, "start", 1000.0 + i));
  return NULL;
}

static void* queue_runner(void* unused) {
  (void)unused;
  double progress = 0;
  long long finished = 0;
  /* With the server standing still they may fail (a time-out of their own): they must return. */
  (void)BOUNDED(1, qxAPIModFinish(conn, queue_module));
  (void)BOUNDED(1, qxAPIModProgress(conn, queue_module, &progress));
  (void)BOUNDED(1, qxAPIModFinished(conn, queue_module, &finished));
  (void)BOUNDED(1, qxAPIModExecute(conn, queue_module));
  (void)BOUNDED(1, qxAPIModFinish(conn, queue_module));
  return NULL;
}

static int run_set_queue(unsigned short port) {
  connect_to(port);
  arm_watchdog("set_queue", 600);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&calls_done, &attr);
  pthread_condattr_destroy(&attr);
  OK(qxAPIModCreate(conn, &queue_module, "sweep"));
  OK(qxAPIModSetString(conn, queue_module, "device", "dev2345"));
  OK(qxAPIModSetIntegerData(conn, queue_module, "samplecount", 50));
  OK(qxAPIModSetIntegerData(conn, queue_module, "endless", 1));
  OK(qxAPIModSubscribe(conn, queue_module, "/dev2345/demods/0/sample"));
  OK(qxAPIModExecute(conn, queue_module));
  pthread_t monitor, threads[2];
  CHECK(pthread_create(&monitor, NULL, call_monitor, NULL) == 0);
  CHECK(pause_server() == 0);
  CHECK(pthread_create(&threads[0], NULL, queue_setter, NULL) == 0);
  CHECK(pthread_create(&threads[1], NULL, queue_runner, NULL) == 0);
  for (int i = 0; i < 2; ++i) CHECK(pthread_join(threads[i], NULL) == 0);
  pthread_mutex_lock(&calls_mutex);
  calls_over = 1;
  pthread_cond_broadcast(&calls_done);
  pthread_mutex_unlock(&calls_mutex);
  CHECK(pthread_join(monitor, NULL) == 0);
  resume_server();
  /* The sweep ends and goes once the server is back. */
  const int cleared = qxAPIModClear(conn, queue_module);
  CHECK(cleared == QX_SUCCESS || cleared == QX_ERROR_TIMEOUT);
  CHECK(qxAPIModClear(conn, queue_module) != QX_SUCCESS);
  printf("set_queue: %d sets (%d gave the time-out) beside finish, progress, finished, execute and finish, "
         "each within %d s\n", kQueuedSets, sets_timed_out, kSetTimeOutS + kCallRoomS);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s <simserver program> chunks|transaction|failures|double_clear|set_queue|connect_in_transaction\n", argv[0]);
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
  if (strcmp(argv[2], "double_clear") == 0) status = run_double_clear(port);
  if (strcmp(argv[2], "set_queue") == 0) status = run_set_queue(port);
  if (strcmp(argv[2], "connect_in_transaction") == 0) status = run_connect_in_transaction(port);
  disarm_watchdog();
  if (conn != NULL) {
    OK(qxAPIDisconnect(conn));
    OK(qxAPIDestroy(conn));
  }
  stop_server();
  return status;
}
