/* Result checks of a C test program with one connection `conn`: the first
 * failure prints the call, its code and the library's last error, stops the
 * simulated server and ends the program with status 1. */
#ifndef QORVEX_TESTS_RESULT_CHECKS_H
#define QORVEX_TESTS_RESULT_CHECKS_H

#include <qorvex/qxapi.h>

#include "support/sim_server_process.h"

#include <stdio.h>
#include <stdlib.h>

static QXConnectionProxy* conn = NULL;

static void fail(const char* what, int line, int code) {
  char text[1024] = "";
  if (conn != NULL) qxAPIGetLastError(conn, text, sizeof text);
  fprintf(stderr, "line %d: %s: code 0x%x, last error '%s'\n", line, what, (unsigned)code, text);
  stop_server();
  exit(1);
}

/* The call must return `expected`. */
#define EXPECT_CODE(expected, call)                             \
  do {                                                          \
    int code_ = (int)(call);                                    \
    if (code_ != (int)(expected)) fail(#call, __LINE__, code_); \
  } while (0)
#define OK(call) EXPECT_CODE(QX_SUCCESS, call)
#define CHECK(cond)                        \
  do {                                     \
    if (!(cond)) fail(#cond, __LINE__, 0); \
  } while (0)

#endif
