/* A C program whose threads are inside the library when it ends: threads
 * loop one kind of call on one handle while main returns (or calls exit)
 * after a while. The program must end with its own status and print nothing.
 *
 * Arguments: port of the simulated server, the call (see kCalls), "return"
 * or "exit", and the milliseconds main waits before it ends. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "qorvex/qxapi.h"

#define DEV "/dev2345"
enum { kThreads = 3 };

static unsigned short port;
static QXConnectionProxy* shared;

static const char* const kCadl =
    "cvar i;\ncvar s = 0;\nfor (i = 0; i < 2000; i++) {\n  s = s + 1;\n  s = s + 2;\n}\nwait(s);\n";

static void compileLoop(void) {
  for (;;) {
    QXCompileResult* result = qxAPIAllocateCompileResult();
    qxAPICompileCadl(kCadl, "VarnLI", "", 0, "{}", result);
    qxAPIDeallocateCompileResult(result);
  }
}

static void pollLoop(void) {
  QXEvent* event = qxAPIAllocateEventEx();
  qxAPISubscribe(shared, DEV "/demods/0/sample");
  for (;;) qxAPIPollDataEx(shared, event, 20);
}

static void getLoop(void) {
  for (;;) {
    double value = 0;
    qxAPIGetValueD(shared, DEV "/auxouts/0/offset", &value);
  }
}

static void setLoop(void) {
  for (;;) qxAPISetValueD(shared, DEV "/auxouts/1/offset", 0.25);
}

static void syncLoop(void) {
  for (;;) qxAPISync(shared);
}

/* Modules made, started and cleared again and again: their worker threads
 * start and end while the program does. */
static void sweepLoop(void) {
  for (;;) {
    unsigned long long handle = 0;
    if (qxAPIModCreate(shared, &handle, "sweep") != QX_SUCCESS) continue;
    qxAPIModSetString(shared, handle, "device", "dev2345");
    qxAPIModSetIntegerData(shared, handle, "samplecount", 5);
    qxAPIModSubscribe(shared, handle, DEV "/demods/0/sample");
    qxAPIModExecute(shared, handle);
    qxAPIModClear(shared, handle);
  }
}

struct Call {
  const char* name;
  void (*loop)(void);
};

static const struct Call kCalls[] = {{"compile", compileLoop}, {"poll", pollLoop}, {"get", getLoop},
                                     {"set", setLoop},         {"sync", syncLoop}, {"sweep", sweepLoop}};

static void* run(void* loop) {
  ((void (*)(void))loop)();
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s PORT CALL return|exit MILLISECONDS\n", argv[0]);
    return 2;
  }
  port = (unsigned short)atoi(argv[1]);
  void (*loop)(void) = NULL;
  for (size_t i = 0; i < sizeof kCalls / sizeof kCalls[0]; ++i)
    if (strcmp(kCalls[i].name, argv[2]) == 0) loop = kCalls[i].loop;
  if (loop == NULL) {
    fprintf(stderr, "unknown call %s\n", argv[2]);
    return 2;
  }
  if (qxAPIInit(&shared) != QX_SUCCESS || qxAPIConnect(shared, "127.0.0.1", port) != QX_SUCCESS) {
    fprintf(stderr, "no connection to port %u\n", port);
    return 2;
  }
  qxAPISetValueI(shared, DEV "/demods/0/enable", 1);
  pthread_t threads[kThreads];
  for (int i = 0; i < kThreads; ++i) pthread_create(&threads[i], NULL, run, (void*)loop);
  const long ms = atol(argv[4]);
  const struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&wait, NULL);
  if (strcmp(argv[3], "exit") == 0) exit(5);
  return 0;
}
