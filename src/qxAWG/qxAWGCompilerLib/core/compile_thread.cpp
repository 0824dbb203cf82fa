#include "qxAWG/qxAWGCompilerLib/core/compile_thread.hpp"

#include "utils/mem/thread_start.hpp"

#include <pthread.h>

#include <exception>
#include <new>

namespace qorvex::awg {
namespace {

struct Job {
  const std::function<void()>* work;
  std::exception_ptr error;
  bool outOfMemory = false;
};

void* runJob(void* argument) {
  auto* job = static_cast<Job*>(argument);
  // Before the compile can use the memory up: its first exception must find
  // the thread's exception storage in place, or the process is ended.
  if (!prepareThreadForWork()) {
    job->outOfMemory = true;
    return nullptr;
  }
  try {
    (*job->work)();
  } catch (...) {
    job->error = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void runOnCompileThread(const std::function<void()>& work, std::size_t stackBytes) {
  Job job{&work, nullptr, false};
  pthread_attr_t attributes;
  bool started = false;
  pthread_t thread;
  if (pthread_attr_init(&attributes) == 0) {
    started = pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
              pthread_create(&thread, &attributes, runJob, &job) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (!started) {
    work();
    return;
  }
  pthread_join(thread, nullptr);
  if (job.outOfMemory) throw std::bad_alloc();
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace qorvex::awg
