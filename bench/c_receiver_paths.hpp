#pragma once
// The plain receiver of demodulator streams that the poll benchmarks measure
// against: its own socket to the server, one reused buffer, a hash lookup of
// each event's path and the records copied into that path's columns. What a
// hand-written client of the wire pays per event.
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "raw_client.hpp"
#include "utils/text/text_hash.hpp"

namespace qorvex::bench {

// The base node path of the i-th demodulator of servers of eight-demodulator
// devices numbered from dev2345.
inline std::string demodBasePath(int i) {
  return "/dev" + std::to_string(2345 + i / 8) + "/demods/" + std::to_string(i % 8) + "/";
}

class CReceiverPaths {
public:
  struct Columns {
    std::vector<std::uint64_t> timestamp;
    std::vector<double> x, y, frequency, phase, auxin0, auxin1;
    std::vector<std::uint32_t> dio, trigger;
    void clear() {
      timestamp.clear(), x.clear(), y.clear(), frequency.clear(), phase.clear(), auxin0.clear(), auxin1.clear();
      dio.clear(), trigger.clear();
    }
  };
  struct Received {
    std::uint64_t events = 0;
    std::uint64_t samples = 0;
  };

  // Enables `paths` demodulators at `rate` samples per second and subscribes
  // their samples.
  CReceiverPaths(std::uint16_t port, int paths, double rate) : buffer_(8u << 20), paths_(paths) {
    using qorvex::simserver::test::Body;
    client_ = std::make_unique<qorvex::simserver::test::RawClient>(port);
    client_->hello();
    std::uint16_t ref = 1;
    for (int i = 0; i < paths; ++i) {
      const std::string base = demodBasePath(i);
      client_->send(7, ref, Body().str(base + "enable").i64(1));
      client_->expect(10, ref);
      client_->expect(15, ref++);
      client_->send(8, ref, Body().str(base + "rate").f64(rate));
      client_->expect(10, ref);
      client_->expect(15, ref++);
      client_->send(11, ref, Body().str(base + "sample"));
      client_->expect(12, ref++);
      columns_.try_emplace(base + "sample");
    }
  }
  int paths() const { return paths_; }

  // The records of one event appended to a path's columns.
  static void appendRecords(Columns& c, const std::uint8_t* records, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* r = records + 64u * i;
      std::uint64_t ts;
      double v[6];
      std::uint32_t d[2];
      std::memcpy(&ts, r, 8);
      std::memcpy(v, r + 8, 32);
      std::memcpy(d, r + 40, 8);
      std::memcpy(v + 4, r + 48, 16);
      c.timestamp.push_back(ts), c.x.push_back(v[0]), c.y.push_back(v[1]), c.frequency.push_back(v[2]);
      c.phase.push_back(v[3]), c.dio.push_back(d[0]), c.trigger.push_back(d[1]), c.auxin0.push_back(v[4]);
      c.auxin1.push_back(v[5]);
    }
  }

  // Empties every path's columns (what a caller of a poll would take).
  void clear() {
    for (auto& [path, columns] : columns_) columns.clear();
  }

  template <typename F>
  void forEachPath(F&& f) const {
    for (const auto& [path, columns] : columns_) f(path, columns);
  }

  // Reads until `samples` demodulator samples have arrived; returns the events.
  std::uint64_t receive(std::uint64_t samples) {
    clear();
    return receiveEach(samples, ToColumns{*this});
  }

  // The same with each event's path, records and count handed to `deliver`
  // instead of the columns.
  template <typename Deliver>
  std::uint64_t receiveEach(std::uint64_t samples, Deliver&& deliver) {
    std::uint64_t events = 0;
    while (samples > 0) {
      if (!readable(5000)) throw std::runtime_error("stream stalled");
      const Received got = readOnce(deliver);
      samples -= std::min(samples, got.samples);
      events += got.events;
    }
    return events;
  }

  // Reads what arrives until `deadline`.
  Received receiveUntil(std::chrono::steady_clock::time_point deadline) {
    Received total;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return total;
      if (!readable(static_cast<int>(left))) continue;
      const Received got = readOnce(ToColumns{*this});
      total.events += got.events;
      total.samples += got.samples;
    }
  }

private:
  // The plain receiver's own delivery: the records into the path's columns.
  struct ToColumns {
    CReceiverPaths& receiver;
    void operator()(std::string_view path, const std::uint8_t* records, std::uint32_t count) const {
      const auto found = receiver.columns_.find(path);
      if (found == receiver.columns_.end()) throw std::runtime_error("unknown path");
      appendRecords(found->second, records, count);
    }
  };

  bool readable(int timeoutMs) {
    pollfd p{client_->fd(), POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
  }

  // One recv and the whole frames it completes.
  template <typename Deliver>
  Received readOnce(Deliver&& deliver) {
    const ssize_t n = ::recv(client_->fd(), buffer_.data() + filled_, buffer_.size() - filled_, 0);
    if (n <= 0) throw std::runtime_error("stream closed");
    filled_ += static_cast<std::size_t>(n);
    Received got;
    std::size_t at = 0;
    while (filled_ - at >= 12) {
      std::uint32_t length = 0;
      std::memcpy(&length, buffer_.data() + at + 4, 4);
      if (filled_ - at < length) break;
      const std::uint8_t* body = buffer_.data() + at + 12;
      std::uint16_t type = 0, reference = 0, valueType = 0, pathLength = 0;
      std::uint32_t count = 0;
      std::memcpy(&type, buffer_.data() + at, 2);
      std::memcpy(&reference, buffer_.data() + at + 8, 2);
      std::memcpy(&valueType, body, 2);
      std::memcpy(&count, body + 2, 4);
      std::memcpy(&pathLength, body + 6, 2);
      if (type == 15 && reference == 0 && valueType == 3) {
        deliver(std::string_view(reinterpret_cast<const char*>(body + 8), pathLength), body + 8 + pathLength, count);
        got.samples += count;
        ++got.events;
      }
      at += length;
    }
    std::memmove(buffer_.data(), buffer_.data() + at, filled_ - at);
    filled_ -= at;
    return got;
  }

  std::unique_ptr<qorvex::simserver::test::RawClient> client_;
  std::unordered_map<std::string, Columns, qorvex::TextHash, std::equal_to<>> columns_;
  std::vector<std::uint8_t> buffer_;
  std::size_t filled_ = 0;
  int paths_ = 0;
};

inline double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The measured part of a receiver program: after a warm-up, polls of
// `poll` for `seconds`, each emptying the columns, receiving until the
// poll's end and then calling `take` (what the caller does with a poll's
// columns), all of it on the process's CPU clock; prints CPU time and what
// arrived as one JSON line.
template <typename Take>
void measurePolls(CReceiverPaths& receiver, std::chrono::milliseconds poll, double seconds, Take&& take) {
  using Clock = std::chrono::steady_clock;
  const auto warm = std::max<Clock::duration>(std::chrono::milliseconds(300), 2 * poll);
  receiver.receiveUntil(Clock::now() + warm);
  receiver.clear();
  CReceiverPaths::Received total;
  double cpu = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (auto pollEnd = start + poll; pollEnd <= end; pollEnd += poll) {
    const double cpu0 = processCpuSeconds();
    receiver.clear();
    const auto got = receiver.receiveUntil(pollEnd);
    take(receiver);
    cpu += processCpuSeconds() - cpu0;
    total.events += got.events;
    total.samples += got.samples;
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("{\"samples\": %llu, \"events\": %llu, \"cpu\": %.9f, \"wall\": %.6f}\n",
              static_cast<unsigned long long>(total.samples), static_cast<unsigned long long>(total.events), cpu, wall);
}

}  // namespace qorvex::bench
