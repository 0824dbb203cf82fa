#pragma once
// A unit of work queued for a worker's loop thread.
namespace qorvex::threading {

class Task {
public:
  virtual ~Task() = default;
  // Marks the task as started, then runs it.
  void execute() {
    started = true;
    run();
  }

  bool started = false;

protected:
  virtual void run() = 0;
};

}  // namespace qorvex::threading
