/* A request larger than the socket buffers of both sides, sent to a server
 * whose process is stopped: the write takes nothing more, and the call must
 * end with the time-out error after the reply wait. Part of its frame went
 * out, so the connection is lost: the next call says so, and a connect to
 * the server started again on the same port goes on.
 *
 *   capi_write_stall_test <simserver program> set_vector | set_bytes */
#define _POSIX_C_SOURCE 200809L
#include <qorvex/qxapi.h>

#include "support/result_checks.h"
#include "support/sim_server_process.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Far more than the send and receive buffers of both sides take. */
#define SIZE (48u * 1024u * 1024u)
/* Bounds only: the call waits the library's reply time-out (15 s). */
#define LIMIT_S 120

static const char* const WAVE = "/dev2345/awgs/0/waveform/waves/0";
static const char* const TEXT = "/dev2345/system/sim/string";
static const char* const ORDER = "/dev2345/demods/0/order";

static unsigned char* payload;

static int set_vector(void) { return qxAPISetVector(conn, WAVE, payload, QX_VECTOR_ELEMENT_UINT16, SIZE / 2); }
static int set_bytes(void) { return qxAPISetValueB(conn, TEXT, payload, SIZE); }

static const struct {
  const char* name;
  int (*call)(void);
  const char* said; /* how the time-out names the call */
} CASES[] = {
    {"set_vector", set_vector, "setVector of '/dev2345/awgs/0/waveform/waves/0'"},
    {"set_bytes", set_bytes, "setByte of '/dev2345/system/sim/string'"},
};

static void expect_text(const char* start, const char* part) {
  char text[1024] = "";
  qxAPIGetLastError(conn, text, sizeof text);
  if (strncmp(text, start, strlen(start)) == 0 && strstr(text, part) != NULL) return;
  fprintf(stderr, "last error '%s'\n  expected to start with '%s' and hold '%s'\n", text, start, part);
  stop_server();
  exit(1);
}

int main(int argc, char** argv) {
  payload = calloc(SIZE, 1);
  CHECK(payload != NULL);
  memset(payload, 'a', SIZE);
  unsigned short port = 0;
  const int which = START_CASE(argc, argv, CASES, &port);
  end_program_after(LIMIT_S, "the stalled call did not end in time\n");
  OK(qxAPIInit(&conn));
  OK(qxAPIConnectEx(conn, "127.0.0.1", port, QX_API_LEVEL_6, NULL));
  long long order = 0;
  OK(qxAPIGetValueI(conn, ORDER, &order));

  CHECK(pause_server() == 0);
  EXPECT_CODE(QX_ERROR_TIMEOUT, CASES[which].call());
  char start[512];
  snprintf(start, sizeof start, "Command timed out. The data server read nothing of the request of %s for ",
           CASES[which].said);
  expect_text(start, " ms; it went out only in part, so the connection was closed. Connect again to go on.");
  /* Nothing of it is left for the next call: the connection is gone. */
  EXPECT_CODE(QX_ERROR_CONNECTION, qxAPIGetValueI(conn, ORDER, &order));
  snprintf(start, sizeof start,
           "Not connected to the data server at 127.0.0.1:%u: the connection was lost (the server read nothing of "
           "a request for ",
           (unsigned)port);
  expect_text(start, " ms). Connect again to go on.");

  kill_server();
  CHECK(start_server_on(argv[1], port) == port);
  OK(qxAPIConnectEx(conn, "127.0.0.1", port, QX_API_LEVEL_6, NULL));
  OK(qxAPISetValueI(conn, ORDER, 5));
  OK(qxAPIGetValueI(conn, ORDER, &order));
  CHECK(order == 5);

  OK(qxAPIDisconnect(conn));
  OK(qxAPIDestroy(conn));
  conn = NULL;
  stop_server();
  free(payload);
  printf("%s: passed\n", CASES[which].name);
  return 0;
}
