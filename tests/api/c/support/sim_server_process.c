#define _GNU_SOURCE
#include "sim_server_process.h"

#include <dirent.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static pid_t server_pid = -1;
static int stop_at_exit = 0;

static void end_server(int signal_number) {
  if (server_pid > 0) {
    kill(server_pid, SIGCONT);
    kill(server_pid, signal_number);
    waitpid(server_pid, NULL, 0);
    server_pid = -1;
  }
}

static const char* end_reason = "";

static void on_program_deadline(int signum) {
  (void)signum;
  const ssize_t written = write(2, end_reason, strlen(end_reason));
  (void)written;
  end_server(SIGKILL);
  _exit(3);
}

void end_program_after(unsigned seconds, const char* why) {
  end_reason = why;
  signal(SIGALRM, on_program_deadline);
  alarm(seconds);
}

int start_case(int argc, char** argv, const void* cases, size_t count, size_t stride, unsigned short* port) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s <simserver program> <case>\n", argv[0]);
    exit(2);
  }
  int which = -1;
  for (size_t k = 0; k < count; ++k)
    if (strcmp(*(const char* const*)((const char*)cases + k * stride), argv[2]) == 0) which = (int)k;
  if (which < 0) {
    fprintf(stderr, "no case '%s'\n", argv[2]);
    exit(2);
  }
  *port = start_server(argv[1]);
  if (*port == 0) {
    fprintf(stderr, "the simulated server did not start\n");
    exit(1);
  }
  return which;
}

void stop_server(void) { end_server(SIGTERM); }

void kill_server(void) { end_server(SIGKILL); }

unsigned short start_server_on(const char* program, unsigned short port) {
  char port_text[8];
  snprintf(port_text, sizeof port_text, "%u", (unsigned)port);
  int fds[2];
  if (pipe(fds) != 0) return 0;
  server_pid = fork();
  if (server_pid < 0) return 0;
  if (server_pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execl(program, program, "--port", port_text, (char*)NULL);
    _exit(127);
  }
  if (!stop_at_exit) {
    atexit(stop_server);
    stop_at_exit = 1;
  }
  close(fds[1]);
  char line[64];
  size_t used = 0;
  while (used + 1 < sizeof line) {
    struct pollfd p = {fds[0], POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    ssize_t n = read(fds[0], line + used, 1);
    if (n <= 0) break;
    if (line[used] == '\n') break;
    ++used;
  }
  line[used] = '\0';
  /* The pipe stays open so that the server never writes into a closed one. */
  long given = strtol(line, NULL, 10);
  return (given > 0 && given < 65536) ? (unsigned short)given : 0;
}

unsigned short start_server(const char* program) { return start_server_on(program, 0); }

/* Whether every thread of the server is in the stopped state. */
static int all_threads_stopped(void) {
  char tasks[64];
  snprintf(tasks, sizeof tasks, "/proc/%d/task", (int)server_pid);
  DIR* dir = opendir(tasks);
  if (dir == NULL) return 0;
  int stopped = 1;
  struct dirent* entry;
  while (stopped && (entry = readdir(dir)) != NULL) {
    if (entry->d_name[0] == '.') continue;
    char stat_path[sizeof tasks + sizeof entry->d_name + 8];
    snprintf(stat_path, sizeof stat_path, "%s/%s/stat", tasks, entry->d_name);
    FILE* f = fopen(stat_path, "r");
    if (f == NULL) continue;
    char text[512];
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = '\0';
    const char* close_paren = strrchr(text, ')');
    stopped = close_paren != NULL && (close_paren[2] == 'T' || close_paren[2] == 't');
  }
  closedir(dir);
  return stopped;
}

int pause_server(void) {
  if (server_pid <= 0 || kill(server_pid, SIGSTOP) != 0) return -1;
  /* SIGSTOP takes effect asynchronously: a thread still running could answer. */
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  do {
    if (all_threads_stopped()) return 0;
    sched_yield();
    clock_gettime(CLOCK_MONOTONIC, &now);
  } while (now.tv_sec - start.tv_sec < 10);
  return -1;
}

void resume_server(void) {
  if (server_pid > 0) kill(server_pid, SIGCONT);
}
