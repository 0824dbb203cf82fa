// The C receiver of bench/stream_e2e.py: subscribes N demodulator paths of a
// running simulated server at a rate, receives for a warm-up, then for the
// measured time in polls of a given length (each poll's columns emptied, as a
// caller would take them), and prints its CPU time and what it received as
// one JSON line.
//
//   stream_c_receiver PORT PATHS RATE POLL_MS SECONDS
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "c_receiver_paths.hpp"

namespace {

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s PORT PATHS RATE POLL_MS SECONDS\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const int paths = std::atoi(argv[2]);
  const double rate = std::atof(argv[3]);
  const std::chrono::milliseconds poll(std::atoi(argv[4]));
  const double seconds = std::atof(argv[5]);
  using Clock = std::chrono::steady_clock;

  qorvex::bench::CReceiverPaths receiver(port, paths, rate);
  const auto warm = std::max<Clock::duration>(std::chrono::milliseconds(300), 2 * poll);
  receiver.receiveUntil(Clock::now() + warm);
  receiver.clear();

  qorvex::bench::CReceiverPaths::Received total;
  double cpu = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (auto pollEnd = start + poll; pollEnd <= end; pollEnd += poll) {
    const double cpu0 = processCpuSeconds();
    receiver.clear();
    const auto got = receiver.receiveUntil(pollEnd);
    cpu += processCpuSeconds() - cpu0;
    total.events += got.events;
    total.samples += got.samples;
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("{\"samples\": %llu, \"events\": %llu, \"cpu\": %.9f, \"wall\": %.6f}\n",
              static_cast<unsigned long long>(total.samples), static_cast<unsigned long long>(total.events), cpu, wall);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "stream_c_receiver: %s\n", e.what());
  return 1;
}
