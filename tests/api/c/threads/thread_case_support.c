#define _GNU_SOURCE
#include "thread_case_support.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

static pthread_mutex_t watch_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t watch_changed = PTHREAD_COND_INITIALIZER;
static struct timespec watch_deadline;
static const char* watch_what = NULL;
static int watch_started = 0;

static void print_every_stack(void) {
  char command[64];
  /* eu-stack needs leave to attach to its parent. */
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
  snprintf(command, sizeof command, "eu-stack -p %d 1>&2", (int)getpid());
  if (system(command) != 0) {
    snprintf(command, sizeof command, "gdb -batch -p %d -ex 'thread apply all bt' 1>&2", (int)getpid());
    if (system(command) != 0) fprintf(stderr, "no stack printer worked\n");
  }
}

void report_hang(const char* what) {
  fprintf(stderr, "watchdog: '%s' hangs; the stacks of every thread follow\n", what);
  fflush(stderr);
  print_every_stack();
  stop_server();
  _exit(3);
}

static void* watchdog(void* unused) {
  (void)unused;
  pthread_mutex_lock(&watch_mutex);
  for (;;) {
    if (watch_what == NULL) {
      pthread_cond_wait(&watch_changed, &watch_mutex);
      continue;
    }
    if (pthread_cond_timedwait(&watch_changed, &watch_mutex, &watch_deadline) == 0) continue;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (watch_what != NULL && (now.tv_sec > watch_deadline.tv_sec ||
                               (now.tv_sec == watch_deadline.tv_sec && now.tv_nsec >= watch_deadline.tv_nsec)))
      report_hang(watch_what);
  }
  return NULL;
}

void arm_watchdog(const char* what, unsigned seconds) {
  pthread_mutex_lock(&watch_mutex);
  if (!watch_started) {
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (pthread_create(&thread, &attr, watchdog, NULL) != 0) abort();
    pthread_attr_destroy(&attr);
    watch_started = 1;
  }
  clock_gettime(CLOCK_REALTIME, &watch_deadline);
  watch_deadline.tv_sec += seconds;
  watch_what = what;
  pthread_cond_broadcast(&watch_changed);
  pthread_mutex_unlock(&watch_mutex);
}

void disarm_watchdog(void) {
  pthread_mutex_lock(&watch_mutex);
  watch_what = NULL;
  pthread_cond_broadcast(&watch_changed);
  pthread_mutex_unlock(&watch_mutex);
}

void fail_check(QXConnectionProxy* conn, const char* what, const char* file, int line, int code) {
  char text[1024] = "";
  if (conn != NULL) qxAPIGetLastError(conn, text, sizeof text);
  fprintf(stderr, "%s:%d: %s: code 0x%x, last error '%s'\n", file, line, what, (unsigned)code, text);
  stop_server();
  exit(1);
}
