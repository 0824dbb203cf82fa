#pragma once
// The simulated data server as a process of its own, on 127.0.0.1 and a
// port the system chose; killed and reaped when the object goes.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace qorvex::test {

class SimserverProgram {
public:
  explicit SimserverProgram(std::vector<std::string> args) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    args.insert(args.begin(), {SIMSERVER_PROGRAM, "--port", "0"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, SIMSERVER_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
    if (pid_ > 0) port_ = static_cast<unsigned short>(std::strtoul(firstLine().c_str(), nullptr, 10));
  }
  ~SimserverProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  SimserverProgram(const SimserverProgram&) = delete;
  SimserverProgram& operator=(const SimserverProgram&) = delete;

  // 0 when the program did not start or printed no port within 10 s.
  unsigned short port() const noexcept { return port_; }

private:
  std::string firstLine() {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd p{out_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return text;
      char c;
      if (::read(out_, &c, 1) != 1 || c == '\n') return text;
      text.push_back(c);
    }
  }

  pid_t pid_ = 0;
  int out_ = -1;
  unsigned short port_ = 0;
};

}  // namespace qorvex::test
