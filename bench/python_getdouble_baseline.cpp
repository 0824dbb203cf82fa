// The C++ side of the Python getDouble benchmark: the same round trip through
// ApiSession, timed in the same run by bench/python_bench.py.
//   python_getdouble_baseline HOST PORT PATH COUNT   -> prints microseconds per call
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/common/api_session.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s HOST PORT PATH COUNT\n", argv[0]);
    return 2;
  }
  const int count = std::atoi(argv[4]);
  qorvex::ApiSession session;
  session.initialize(argv[1], static_cast<std::uint16_t>(std::atoi(argv[2])), 6, "");
  const std::string path = argv[3];
  for (int i = 0; i < count / 10 + 1; ++i) session.getDouble(path);  // warm-up
  const auto start = std::chrono::steady_clock::now();
  double sink = 0;
  for (int i = 0; i < count; ++i) sink += session.getDouble(path);
  const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%.3f\n", elapsed.count() / count + 0 * sink);
  return 0;
}
