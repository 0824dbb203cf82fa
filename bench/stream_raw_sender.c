/* The raw side of bench/stream_e2e.py: sends TOTAL bytes of zeros to 127.0.0.1:PORT
 * at RATE bytes per second, in one write per 10 ms tick (the simulated server's
 * own pace), so that the plain receiver waits for data the way a poll does.
 *
 *   stream_raw_sender PORT TOTAL RATE
 */
#define _POSIX_C_SOURCE 200809L
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static void addNs(struct timespec* t, long ns) {
  t->tv_nsec += ns;
  while (t->tv_nsec >= 1000000000L) {
    t->tv_nsec -= 1000000000L;
    ++t->tv_sec;
  }
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s PORT TOTAL RATE\n", argv[0]);
    return 2;
  }
  const int port = atoi(argv[1]);
  const uint64_t total = strtoull(argv[2], NULL, 10);
  const double rate = strtod(argv[3], NULL);
  const long tickNs = 10000000L;
  const size_t perTick = rate > 0 ? (size_t)(rate * 0.01) + 1 : (size_t)total;
  char* payload = calloc(perTick ? perTick : 1, 1);
  if (!payload) return 1;

  const int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons((uint16_t)port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s < 0 || connect(s, (struct sockaddr*)&addr, sizeof addr) != 0) {
    perror("connect");
    return 1;
  }
  struct timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  uint64_t sent = 0;
  while (sent < total) {
    size_t n = perTick;
    if (n > total - sent) n = (size_t)(total - sent);
    size_t off = 0;
    while (off < n) {
      const ssize_t w = send(s, payload + off, n - off, MSG_NOSIGNAL);
      if (w <= 0) {
        perror("send");
        return 1;
      }
      off += (size_t)w;
    }
    sent += n;
    addNs(&next, tickNs);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
  }
  close(s);
  free(payload);
  return 0;
}
