/* What the C thread programs share: the simulated server as a process of
 * its own, a watchdog that prints every thread's stack when a case hangs,
 * and result checks that name the call and the handle's last error. */
#ifndef QORVEX_TESTS_THREAD_CASE_SUPPORT_H
#define QORVEX_TESTS_THREAD_CASE_SUPPORT_H

#include <qorvex/qxapi.h>

#include <stdio.h>

#include "support/sim_server_process.h"

/* Arms the watchdog for `seconds`: when it runs out, every thread's stack
 * is printed, the server stopped and the program ends with status 3. A
 * second call re-arms it; disarm_watchdog stops it. */
void arm_watchdog(const char* what, unsigned seconds);
void disarm_watchdog(void);

/* Reports `what` as a hang: every thread's stack, the server stopped, the
 * program ends with status 3 (as the watchdog does). */
void report_hang(const char* what);

/* Reports a failed check (with the handle's last error) and ends the
 * program with status 1. */
void fail_check(QXConnectionProxy* conn, const char* what, const char* file, int line, int code);

#define EXPECT_CODE_ON(conn, expected, call)                                  \
  do {                                                                        \
    int code_ = (int)(call);                                                  \
    if (code_ != (int)(expected)) fail_check(conn, #call, __FILE__, __LINE__, code_); \
  } while (0)
#define CHECK_ON(conn, cond)                                                  \
  do {                                                                        \
    if (!(cond)) fail_check(conn, #cond, __FILE__, __LINE__, 0);              \
  } while (0)

#endif
