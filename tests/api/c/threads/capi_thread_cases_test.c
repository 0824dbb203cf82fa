/* Pairs and triples of threads on one C handle, made from every exported
 * function that takes a handle (the operations are generated from the
 * header). Each thread of a case runs its operation a few rounds at once with
 * the others, under a watchdog that prints every thread's stack when the case
 * hangs. Every result is checked against what the operation returns when it
 * runs alone: the same code, or, beside a call that changes the connection or
 * destroys the handle, or for a call whose result depends on what came before,
 * any code the library knows except a time-out the operation never gives
 * alone.
 *
 * usage: capi_thread_cases_test <simserver> sample <seed> <pairs> <triples>
 *        capi_thread_cases_test <simserver> all <seed> <triples>
 * "all" runs every pair and a sample of triples. The seed is printed so that
 * a failing sample can be run again. */
#define _POSIX_C_SOURCE 200809L
#include <qorvex/qxapi.h>

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wchar.h>

#include "thread_case_support.h"

enum { CASE_TEXT_SIZE = 4096, kRounds = 4, kMaxCodes = 32, kCaseSeconds = 120 };
enum { CASE_DISTURBS = 1, CASE_STATEFUL = 2 };

struct case_context {
  QXConnectionProxy* conn;
  unsigned short port;
  unsigned long long module;
  unsigned long long made;
  double real, imag;
  long long integer;
  unsigned int length, size;
  char text[CASE_TEXT_SIZE];
  wchar_t wide[CASE_TEXT_SIZE];
  unsigned char bytes[CASE_TEXT_SIZE];
  double doubles[4];
  QXDemodSample demod;
  QXAuxInSample auxin;
  QXDIOSample dio;
  QXEvent* event;
  QXAPIVersion_enum level;
  QXValueType_enum valueType;
  unsigned long long chunks;
  QXModuleEvent* chunk;
  QXVectorElementType_enum vectorType;
  const char* found;
  /* The results of the operation's calls, in order. */
  int codes[kMaxCodes];
  int count;
};

struct case_op {
  const char* name;
  void (*run)(struct case_context*);
  unsigned flags;
};

static void record(struct case_context* c, int code) {
  if (c->count < kMaxCodes) c->codes[c->count++] = code;
}
#define RESULT(call) record(c, (int)(call))

#include "thread_cases.inc"

static QXConnectionProxy* conn = NULL;
static unsigned short port = 0;
static unsigned long long module = 0;

#define OK(call) EXPECT_CODE_ON(conn, QX_SUCCESS, call)

/* The codes each operation gave alone, call by call (a set per call). */
struct code_set {
  int codes[8];
  int count;
};
static struct code_set alone[case_op_count][kMaxCodes];

static void add_code(struct code_set* set, int code) {
  for (int i = 0; i < set->count; ++i)
    if (set->codes[i] == code) return;
  if (set->count < 8) set->codes[set->count++] = code;
}
static int has_code(const struct code_set* set, int code) {
  for (int i = 0; i < set->count; ++i)
    if (set->codes[i] == code) return 1;
  return 0;
}

static int known_code(int code) {
  char* text = NULL;
  int base = 0;
  if (code == 0) return 1;
  if (qxAPIGetError((QXResult_enum)code, &text, &base) != QX_SUCCESS) return 0;
  return strcmp(text, "Unknown error code") != 0;
}

static void init_context(struct case_context* c) {
  memset(c, 0, sizeof *c);
  c->conn = conn;
  c->port = port;
  c->module = module;
  c->bytes[0] = 'a';
  c->bytes[1] = 'b';
  c->bytes[2] = 'c';
  for (int i = 0; i < 4; ++i) c->doubles[i] = i * 0.5;
  c->event = qxAPIAllocateEventEx();
  if (c->event == NULL) fail_check(conn, "qxAPIAllocateEventEx", __FILE__, __LINE__, 0);
}

/* The state every case starts from: connected, the shared module made (a
 * data acquisition module whose results are read to a node with chunks). */
static void settle(void) {
  double progress = 0;
  char text[8];
  if (qxAPIGetLastError(conn, text, sizeof text) == QX_ERROR_INVALID_ARGUMENT) {
    /* A case destroyed the shared handle: the next one starts on a new one. */
    OK(qxAPIInit(&conn));
    OK(qxAPIConnectEx(conn, "127.0.0.1", port, QX_API_LEVEL_6, NULL));
    module = 0;
  }
  if (qxAPIGetConnectionAPILevel(conn, &(QXAPIVersion_enum){QX_API_LEVEL_0}) != QX_SUCCESS ||
      qxAPIModProgress(conn, module, &progress) != QX_SUCCESS) {
    OK(qxAPIConnectEx(conn, "127.0.0.1", port, QX_API_LEVEL_6, NULL));
    module = 0;
  }
  qxAPIEndTransaction(conn);
  if (module == 0) {
    OK(qxAPIModCreate(conn, &module, "dataAcquisitionModule"));
    OK(qxAPIModSetString(conn, module, "device", "dev2345"));
    OK(qxAPIModSetDoubleData(conn, module, "duration", 0.2));
    OK(qxAPIModSetString(conn, module, "triggernode", "/dev2345/demods/0/sample.r"));
    OK(qxAPIModSubscribe(conn, module, "/dev2345/demods/0/sample.r"));
    /* Results to read: their codes do not matter, the reads of the cases do. */
    qxAPIModExecute(conn, module);
    qxAPIModTrigger(conn, module);
    qxAPIModFinish(conn, module);
  }
  qxAPIModRead(conn, module, "");
  char path[256];
  QXValueType_enum type;
  unsigned long long chunks = 0;
  while (qxAPIModNextNode(conn, module, path, sizeof path, &type, &chunks) == QX_SUCCESS && chunks == 0) {
  }
}

static void learn_alone(void) {
  for (int op = 0; op < case_op_count; ++op) {
    for (int round = 0; round < 2; ++round) {
      settle();
      struct case_context c;
      init_context(&c);
      arm_watchdog(case_ops[op].name, kCaseSeconds);
      for (int r = 0; r < kRounds; ++r) case_ops[op].run(&c);
      for (int i = 0; i < c.count; ++i) add_code(&alone[op][i], c.codes[i]);
      qxAPIDeallocateEventEx(c.event);
    }
  }
  disarm_watchdog();
}

struct runner {
  int op;
  struct case_context context;
  pthread_barrier_t* start;
};

static void* run_thread(void* arg) {
  struct runner* r = arg;
  pthread_barrier_wait(r->start);
  for (int round = 0; round < kRounds; ++round) case_ops[r->op].run(&r->context);
  return NULL;
}

static char case_name[512];

static void run_case(const int* ops, int threads) {
  settle();
  case_name[0] = '\0';
  unsigned flags = 0;
  for (int i = 0; i < threads; ++i) {
    if (i > 0) strcat(case_name, " | ");
    strncat(case_name, case_ops[ops[i]].name, 120);
    flags |= case_ops[ops[i]].flags;
  }
  arm_watchdog(case_name, kCaseSeconds);
  struct runner runners[3];
  pthread_t ids[3];
  pthread_barrier_t start;
  pthread_barrier_init(&start, NULL, (unsigned)threads);
  for (int i = 0; i < threads; ++i) {
    runners[i].op = ops[i];
    runners[i].start = &start;
    init_context(&runners[i].context);
    if (pthread_create(&ids[i], NULL, run_thread, &runners[i]) != 0) fail_check(conn, "pthread_create", __FILE__, __LINE__, 0);
  }
  for (int i = 0; i < threads; ++i) pthread_join(ids[i], NULL);
  pthread_barrier_destroy(&start);
  for (int i = 0; i < threads; ++i) {
    const struct case_op* op = &case_ops[ops[i]];
    const struct case_context* c = &runners[i].context;
    for (int k = 0; k < c->count; ++k) {
      const int code = c->codes[k];
      const struct code_set* expected = &alone[ops[i]][k];
      const int loose = (flags & CASE_DISTURBS) || (op->flags & CASE_STATEFUL) || k >= kMaxCodes;
      const int timeout_alone = has_code(expected, QX_ERROR_TIMEOUT);
      int fine = has_code(expected, code);
      if (!fine && loose) fine = known_code(code) && (code != QX_ERROR_TIMEOUT || timeout_alone);
      if (!fine) {
        fprintf(stderr, "case '%s': call %d of '%s' gave 0x%x (alone:", case_name, k, op->name, (unsigned)code);
        for (int e = 0; e < expected->count; ++e) fprintf(stderr, " 0x%x", (unsigned)expected->codes[e]);
        fprintf(stderr, ")\n");
        fail_check(conn, "a call gave a result it does not give alone", __FILE__, __LINE__, code);
      }
    }
    qxAPIDeallocateEventEx(runners[i].context.event);
  }
}

static uint64_t rng_state;
static uint64_t next_random(void) {
  rng_state ^= rng_state << 13;
  rng_state ^= rng_state >> 7;
  rng_state ^= rng_state << 17;
  return rng_state;
}

static void run_random(int threads, long cases) {
  for (long n = 0; n < cases; ++n) {
    int ops[3];
    for (int i = 0; i < threads; ++i) ops[i] = (int)(next_random() % case_op_count);
    run_case(ops, threads);
  }
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s <simserver> sample <seed> <pairs> <triples> | all <seed> <triples>\n", argv[0]);
    return 2;
  }
  const int all = strcmp(argv[2], "all") == 0;
  const unsigned long long seed = strtoull(argv[3], NULL, 0);
  const long pairs = all ? 0 : strtol(argv[4], NULL, 10);
  const long triples = strtol(argv[all ? 4 : 5], NULL, 10);
  rng_state = seed * 0x9E3779B97F4A7C15ULL + 1;
  printf("thread cases: %d operations, seed %llu\n", case_op_count, seed);
  fflush(stdout);

  port = start_server(argv[1]);
  if (port == 0) {
    fprintf(stderr, "the simulated server did not start\n");
    return 1;
  }
  OK(qxAPIInit(&conn));
  OK(qxAPIConnectEx(conn, "127.0.0.1", port, QX_API_LEVEL_6, NULL));
  const time_t began = time(NULL);
  learn_alone();
  long ran = 0;
  if (all) {
    for (int a = 0; a < case_op_count; ++a)
      for (int b = a; b < case_op_count; ++b, ++ran) run_case((int[]){a, b}, 2);
  } else {
    run_random(2, pairs);
    ran += pairs;
  }
  run_random(3, triples);
  ran += triples;
  settle();
  disarm_watchdog();
  OK(qxAPIDisconnect(conn));
  OK(qxAPIDestroy(conn));
  stop_server();
  printf("thread cases: %ld cases passed (seed %llu) in %ld s\n", ran, seed, (long)(time(NULL) - began));
  return 0;
}
