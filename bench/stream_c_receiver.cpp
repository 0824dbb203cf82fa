// The C receiver of bench/stream_e2e.py: subscribes N demodulator paths of a
// running simulated server at a rate, receives for a warm-up, then for the
// measured time in polls of a given length (each poll's columns emptied, as a
// caller would take them), and prints its CPU time and what it received as
// one JSON line.
//
//   stream_c_receiver PORT PATHS RATE POLL_MS SECONDS
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "c_receiver_paths.hpp"

int main(int argc, char** argv) try {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s PORT PATHS RATE POLL_MS SECONDS\n", argv[0]);
    return 2;
  }
  qorvex::bench::CReceiverPaths receiver(static_cast<std::uint16_t>(std::atoi(argv[1])), std::atoi(argv[2]),
                                         std::atof(argv[3]));
  qorvex::bench::measurePolls(receiver, std::chrono::milliseconds(std::atoi(argv[4])), std::atof(argv[5]),
                              [](const qorvex::bench::CReceiverPaths&) {});
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "stream_c_receiver: %s\n", e.what());
  return 1;
}
