#pragma once
// A program run as a child process with its standard output on a pipe,
// killed and reaped when the object goes if it has not ended by then.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace qorvex::test {

class ChildProgram {
public:
  ChildProgram(const char* program, std::vector<std::string> args) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;
  ~ChildProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  pid_t pid() const noexcept { return pid_; }
  // Standard output up to the first line feed (or its end), waiting at most 10 s.
  std::string readLine() { return read(true); }
  std::string readAll() { return read(false); }
  int terminate() {
    ::kill(pid_, SIGTERM);
    return wait();
  }
  // Exit code; the end of standard output tells that the child has gone.
  int wait() {
    read(false);
    if (!eof_) return -1;  // still running: the destructor kills it
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

private:
  std::string read(bool oneLine) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd p{out_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return text;
      char c;
      if (::read(out_, &c, 1) != 1) {
        eof_ = true;
        return text;
      }
      if (oneLine && c == '\n') return text;
      text.push_back(c);
    }
  }
  pid_t pid_ = 0;
  int out_ = -1;
  bool eof_ = false;
};

}  // namespace qorvex::test
