/* The turns and the life of one C handle that several threads use, against a
 * simulated server that runs as a process of its own (argv[1]); argv[2]
 * names the case:
 *   destroy      threads loop gets, sets, syncs, polls, module gets and
 *                failing gets on a shared handle; the main thread destroys
 *                it under them. Every call before gives its own code, every
 *                call after gives the code of a handle that is gone, the
 *                destroy returns once the calls under way ended, and the
 *                handle stays dead (a second destroy, the last error).
 *   connect      one thread polls with a 100 ms time-out, another gets back
 *                to back; the main thread connects again and again, then,
 *                with two more getters, disconnects and connects: each
 *                connect has its turn within a bound a busy machine keeps
 *                (it once never came).
 *   fairness     one thread polls back to back with a time-out of 3 s and
 *                nothing arriving, another gets back to back; the main
 *                thread's sets, gets, syncs and listings, and the getter's
 *                calls, each wait far less than a poll's time-out.
 *   last_error   threads fail on paths and module names of their own on a
 *                shared handle while another succeeds: each reads its own
 *                failure's text.
 * A watchdog prints every thread's stack when a case hangs. */
#define _POSIX_C_SOURCE 200809L
#include <qorvex/qxapi.h>

#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "thread_case_support.h"

static QXConnectionProxy* conn = NULL;
static unsigned short port = 0;

#define OK(call) EXPECT_CODE_ON(conn, QX_SUCCESS, call)
#define CHECK(cond) CHECK_ON(conn, cond)

static double seconds_now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

static void connect_new(void) {
  OK(qxAPIInit(&conn));
  OK(qxAPIConnectEx(conn, "127.0.0.1", port, QX_API_LEVEL_6, NULL));
}

static int stop_flag = 0;
static int stopped(void) { return __atomic_load_n(&stop_flag, __ATOMIC_ACQUIRE); }
static void set_stop(int value) { __atomic_store_n(&stop_flag, value, __ATOMIC_RELEASE); }

/* ---- destroy ---- */

enum { kDestroyRounds = 40, kCallsBeforeDestroy = 5, kLoopers = 6 };
static unsigned long long destroy_module;
static QXConnectionProxy* shared_handle;
static int calls_made;

/* One call of kind `kind` on `h`: its code. */
static int looper_call(int kind, QXConnectionProxy* h, QXEvent* event) {
  double d = 0;
  switch (kind) {
    case 0: return qxAPIGetValueD(h, "/dev2345/demods/0/rate", &d);
    case 1: return qxAPISetValueD(h, "/dev2345/system/sim/double", 1.5);
    case 2: return qxAPISync(h);
    case 3: return qxAPIModGetDouble(h, destroy_module, "start", &d);
    case 4: return qxAPIGetValueD(h, "/dev2345/no/such/node", &d);
    default: return qxAPIPollDataEx(h, event, 100);
  }
}

static void* destroy_looper(void* arg) {
  const int kind = (int)(long)arg;
  QXEvent* event = qxAPIAllocateEventEx();
  QXConnectionProxy* h = __atomic_load_n(&shared_handle, __ATOMIC_ACQUIRE);
  const int expected = kind == 4 ? QX_WARNING_NOTFOUND : QX_SUCCESS;
  for (;;) {
    const int code = looper_call(kind, h, event);
    if (code == QX_ERROR_CONNECTION) break; /* the handle is gone: so are its calls */
    if (code != expected) {
      char text[1024] = "";
      qxAPIGetLastError(h, text, sizeof text);
      fprintf(stderr, "call kind %d gave 0x%x before the destroy: %s\n", kind, (unsigned)code, text);
      fail_check(NULL, "a call beside the destroy gave a code of its own", __FILE__, __LINE__, code);
    }
    __atomic_add_fetch(&calls_made, 1, __ATOMIC_ACQ_REL);
  }
  /* The handle stays dead for every kind of call. */
  for (int again = 0; again < 3; ++again) CHECK_ON(NULL, looper_call(kind, h, event) == QX_ERROR_CONNECTION);
  qxAPIDeallocateEventEx(event);
  return NULL;
}

static int run_destroy(void) {
  arm_watchdog("destroy", 300);
  double longest = 0;
  for (int round = 0; round < kDestroyRounds; ++round) {
    connect_new();
    OK(qxAPIModCreate(conn, &destroy_module, "sweep"));
    OK(qxAPIModSetString(conn, destroy_module, "device", "dev2345"));
    OK(qxAPISubscribe(conn, "/dev2345/demods/0/sample"));
    __atomic_store_n(&shared_handle, conn, __ATOMIC_RELEASE);
    __atomic_store_n(&calls_made, 0, __ATOMIC_RELEASE);
    pthread_t threads[kLoopers];
    for (long i = 0; i < kLoopers; ++i) CHECK(pthread_create(&threads[i], NULL, destroy_looper, (void*)i) == 0);
    /* Calls under way on every thread before the destroy comes. */
    while (__atomic_load_n(&calls_made, __ATOMIC_ACQUIRE) < kCallsBeforeDestroy * kLoopers) sched_yield();
    const double start = seconds_now();
    EXPECT_CODE_ON(NULL, QX_SUCCESS, qxAPIDestroy(conn));
    const double took = seconds_now() - start;
    if (took > longest) longest = took;
    for (int i = 0; i < kLoopers; ++i) CHECK_ON(NULL, pthread_join(threads[i], NULL) == 0);
    char text[256];
    EXPECT_CODE_ON(NULL, QX_ERROR_INVALID_ARGUMENT, qxAPIDestroy(conn));
    EXPECT_CODE_ON(NULL, QX_ERROR_INVALID_ARGUMENT, qxAPIGetLastError(conn, text, sizeof text));
    conn = NULL;
  }
  printf("destroy: %d rounds of a destroy beside %d threads' calls; the longest destroy took %.3f s\n",
         kDestroyRounds, kLoopers, longest);
  return 0;
}

/* ---- connect ---- */

enum { kConnects = 5 };
/* Far above a turn of one call (a poll of 100 ms, a get) on a busy machine;
 * the connect once waited for ever. */
static const double kConnectBound = 10.0;

/* Set once the handle is disconnected on purpose: calls may then fail with
 * the code of a connection that is not there. */
static int disconnected = 0;
static int fine_code(int code) {
  return code == QX_SUCCESS || (__atomic_load_n(&disconnected, __ATOMIC_ACQUIRE) && code == QX_ERROR_CONNECTION);
}

static void* poller(void* arg) {
  const unsigned timeout = (unsigned)(long)arg;
  QXEvent* event = qxAPIAllocateEventEx();
  while (!stopped()) {
    const int code = qxAPIPollDataEx(conn, event, timeout);
    CHECK(fine_code(code));
  }
  qxAPIDeallocateEventEx(event);
  return NULL;
}

static void* getter(void* longest_wait) {
  double* longest = longest_wait;
  while (!stopped()) {
    double d = 0;
    const double start = seconds_now();
    const int code = qxAPIGetValueD(conn, "/dev2345/demods/0/rate", &d);
    const double took = seconds_now() - start;
    CHECK(fine_code(code));
    if (took > *longest) *longest = took;
  }
  return NULL;
}

static int run_connect(void) {
  connect_new();
  OK(qxAPISubscribe(conn, "/dev2345/demods/0/sample"));
  arm_watchdog("connect", 120);
  double getter_longest = 0, longest = 0;
  pthread_t threads[2];
  CHECK(pthread_create(&threads[0], NULL, poller, (void*)100L) == 0);
  CHECK(pthread_create(&threads[1], NULL, getter, &getter_longest) == 0);
  for (int i = 0; i < kConnects; ++i) {
    const double start = seconds_now();
    OK(qxAPIConnectEx(conn, "127.0.0.1", port, QX_API_LEVEL_6, NULL));
    const double took = seconds_now() - start;
    if (took > longest) longest = took;
    if (took > kConnectBound) {
      fprintf(stderr, "connect %d waited %.3f s for its turn\n", i, took);
      fail_check(conn, "a connect waited past its bound beside a poller and a getter", __FILE__, __LINE__, 0);
    }
    OK(qxAPISubscribe(conn, "/dev2345/demods/0/sample"));
  }
  /* Four busy threads, and the connects come after a disconnect, where every
   * call fails at once. */
  double more_longest[2] = {0, 0};
  pthread_t more[2];
  for (int i = 0; i < 2; ++i) CHECK(pthread_create(&more[i], NULL, getter, &more_longest[i]) == 0);
  double after_disconnect = 0;
  __atomic_store_n(&disconnected, 1, __ATOMIC_RELEASE);
  for (int i = 0; i < kConnects; ++i) {
    OK(qxAPIDisconnect(conn));
    const double start = seconds_now();
    OK(qxAPIConnectEx(conn, "127.0.0.1", port, QX_API_LEVEL_6, NULL));
    const double took = seconds_now() - start;
    if (took > after_disconnect) after_disconnect = took;
    if (took > kConnectBound) {
      fprintf(stderr, "connect %d after a disconnect waited %.3f s for its turn\n", i, took);
      fail_check(conn, "a connect waited past its bound beside four busy threads", __FILE__, __LINE__, 0);
    }
    OK(qxAPISubscribe(conn, "/dev2345/demods/0/sample"));
  }
  set_stop(1);
  for (int i = 0; i < 2; ++i) CHECK(pthread_join(threads[i], NULL) == 0);
  for (int i = 0; i < 2; ++i) CHECK(pthread_join(more[i], NULL) == 0);
  printf("connect: %d connects beside a poller (100 ms) and a getter, the longest %.3f s; %d after a disconnect "
         "beside four busy threads, the longest %.3f s\n",
         kConnects, longest, kConnects, after_disconnect);
  return 0;
}

/* ---- fairness ---- */

enum { kFairCalls = 20 };
static const unsigned kLongPollMs = 3000;
/* Half the poll's time-out: a call that waited for whole polls breaks it
 * nearly every time, a call that waits for a slice never does. */
static const double kWaitBound = 1.5;

static int run_fairness(void) {
  connect_new();
  arm_watchdog("fairness", 180);
  double getter_longest = 0, longest = 0;
  const char* longest_name = "";
  pthread_t threads[2];
  CHECK(pthread_create(&threads[0], NULL, poller, (void*)(long)kLongPollMs) == 0);
  CHECK(pthread_create(&threads[1], NULL, getter, &getter_longest) == 0);
  static char listing[1 << 16];
  for (int i = 0; i < kFairCalls; ++i) {
    const char* names[] = {"set", "get", "sync", "listNodes"};
    double d = 0;
    const double start = seconds_now();
    switch (i % 4) {
      case 0: OK(qxAPISetValueD(conn, "/dev2345/system/sim/double", (double)i)); break;
      case 1: OK(qxAPIGetValueD(conn, "/dev2345/system/sim/double", &d)); break;
      case 2: OK(qxAPISync(conn)); break;
      default: OK(qxAPIListNodes(conn, "/dev2345/demods/0", listing, sizeof listing, 1)); break;
    }
    const double took = seconds_now() - start;
    if (took > longest) {
      longest = took;
      longest_name = names[i % 4];
    }
    if (took > kWaitBound) {
      fprintf(stderr, "a %s waited %.3f s beside a poller of %u ms\n", names[i % 4], took, kLongPollMs);
      fail_check(conn, "a call waited for the poller's whole time-out", __FILE__, __LINE__, 0);
    }
  }
  set_stop(1);
  for (int i = 0; i < 2; ++i) CHECK(pthread_join(threads[i], NULL) == 0);
  if (getter_longest > kWaitBound) {
    fprintf(stderr, "the getter waited %.3f s beside a poller of %u ms\n", getter_longest, kLongPollMs);
    fail_check(conn, "the getter waited for the poller's whole time-out", __FILE__, __LINE__, 0);
  }
  printf("fairness: beside a poller of %u ms and a getter, the longest of %d calls (%s) took %.3f s, the "
         "getter's longest %.3f s\n",
         kLongPollMs, kFairCalls, longest_name, longest, getter_longest);
  return 0;
}

/* ---- last_error ---- */

enum { kFailures = 3000, kFailers = 3 };

/* Fails on a path (at the server) or a module name (in the library) of its
 * own, and reads the text right after. */
static void* failer(void* arg) {
  const int who = (int)(long)arg;
  char path[64], name[64], text[1024];
  snprintf(path, sizeof path, "/dev2345/nothere%d/x", who);
  snprintf(name, sizeof name, "nosuchmodule%d", who);
  for (int i = 0; i < kFailures; ++i) {
    double d = 0;
    unsigned long long made = 0;
    const int code = i % 2 == 0 ? qxAPIGetValueD(conn, path, &d) : qxAPIModCreate(conn, &made, name);
    const char* own = i % 2 == 0 ? path + 1 : name;
    CHECK(code != QX_SUCCESS);
    OK(qxAPIGetLastError(conn, text, sizeof text));
    if (strstr(text, own) == NULL) {
      fprintf(stderr, "thread %d failed on %s and read '%s'\n", who, own, text);
      fail_check(conn, "a thread read a last error not of its own call", __FILE__, __LINE__, code);
    }
  }
  return NULL;
}

/* Succeeds back to back, without the server: its empty text comes often. */
static void* succeeder(void* unused) {
  (void)unused;
  while (!stopped()) {
    QXAPIVersion_enum level;
    OK(qxAPIGetConnectionAPILevel(conn, &level));
  }
  return NULL;
}

static int run_last_error(void) {
  connect_new();
  arm_watchdog("last_error", 300);
  pthread_t threads[kFailers + 1];
  CHECK(pthread_create(&threads[kFailers], NULL, succeeder, NULL) == 0);
  for (long i = 0; i < kFailers; ++i) CHECK(pthread_create(&threads[i], NULL, failer, (void*)i) == 0);
  for (int i = 0; i < kFailers; ++i) CHECK(pthread_join(threads[i], NULL) == 0);
  set_stop(1);
  CHECK(pthread_join(threads[kFailers], NULL) == 0);
  printf("last_error: %d threads each read their own text after %d failures beside a succeeding thread\n",
         kFailers, kFailures);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s <simserver program> destroy|connect|fairness|last_error\n", argv[0]);
    return 2;
  }
  port = start_server(argv[1]);
  if (port == 0) {
    fprintf(stderr, "the simulated server did not start\n");
    return 1;
  }
  int status = 2;
  if (strcmp(argv[2], "destroy") == 0) status = run_destroy();
  if (strcmp(argv[2], "connect") == 0) status = run_connect();
  if (strcmp(argv[2], "fairness") == 0) status = run_fairness();
  if (strcmp(argv[2], "last_error") == 0) status = run_last_error();
  disarm_watchdog();
  if (conn != NULL) {
    OK(qxAPIDisconnect(conn));
    OK(qxAPIDestroy(conn));
  }
  stop_server();
  return status;
}
