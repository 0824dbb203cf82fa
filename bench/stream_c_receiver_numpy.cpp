// The C receiver of bench/stream_e2e.py that hands each poll to Python the
// way a poll result must look (bench/poll_result.hpp); the last poll's
// result is dropped when the next one is made. What any Python poll of these
// frames must pay at least: the plain receiver, the copy into owned arrays
// and the objects, with nothing else.
//
//   stream_c_receiver_numpy PORT PATHS RATE POLL_MS SECONDS
#include <pybind11/embed.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "poll_result.hpp"

namespace py = pybind11;

int main(int argc, char** argv) try {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s PORT PATHS RATE POLL_MS SECONDS\n", argv[0]);
    return 2;
  }
  py::scoped_interpreter interpreter;
  py::module_::import("numpy");
  const qorvex::bench::PollResultMaker maker;
  qorvex::bench::CReceiverPaths receiver(static_cast<std::uint16_t>(std::atoi(argv[1])), std::atoi(argv[2]),
                                         std::atof(argv[3]));
  py::object last;
  qorvex::bench::measurePolls(receiver, std::chrono::milliseconds(std::atoi(argv[4])), std::atof(argv[5]),
                              [&](const qorvex::bench::CReceiverPaths& r) { last = maker.make(r, true); });
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "stream_c_receiver_numpy: %s\n", e.what());
  return 1;
}
