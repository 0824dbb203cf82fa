/* The simulated data server as a process of a C test program's own: one at
 * a time, stopped at the latest when the program exits. */
#ifndef QORVEX_TESTS_SIM_SERVER_PROCESS_H
#define QORVEX_TESTS_SIM_SERVER_PROCESS_H

#include <stddef.h>

/* Starts `program --port 0` and returns its port (0 when it did not start
 * within 10 s). */
unsigned short start_server(const char* program);
/* The same on a given port, e.g. the one of a server that was killed. */
unsigned short start_server_on(const char* program, unsigned short port);
/* Ends the server (SIGTERM) and waits for it; nothing when none runs. */
void stop_server(void);
/* Kills the server (SIGKILL), as a crash would, and waits for it. */
void kill_server(void);
/* Stops the server's process (SIGSTOP) so that it answers nothing, and
 * waits until every thread of it has stopped (10 s at most). 0 when it has. */
int pause_server(void);
void resume_server(void);
/* A bound on the whole program: after `seconds` it writes `why` (a line) to
 * stderr, kills the server and exits with status 3, so that a hang is a
 * failure with its cause and no server is left behind. */
void end_program_after(unsigned seconds, const char* why);
/* The start of a program of cases: `argv` is <simserver program> <case>.
 * Returns the index of the case named among `count` structs of `stride`
 * bytes whose first member is the name, with its server started on `*port`;
 * on a bad command line or a server that did not start it says so and exits
 * (2 or 1). */
int start_case(int argc, char** argv, const void* cases, size_t count, size_t stride, unsigned short* port);
#define START_CASE(argc, argv, cases, port) \
  start_case((argc), (argv), (cases), sizeof(cases) / sizeof((cases)[0]), sizeof((cases)[0]), (port))

#endif
