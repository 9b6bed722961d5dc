// A small fixed pool of worker threads that runs one task on every worker at
// once and returns when all have finished. The calling thread is worker 0.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// The most threads a program starts: a larger count asked for is refused,
// and "as many as the CPUs" takes at most this many.
constexpr int MAX_THREADS = 1024;

// The number of CPUs this process may run on, from its affinity mask (at
// least 1).
int AvailableCpus();

// The threads for a count asked for: 0 means the CPUs this process may run
// on, at most MAX_THREADS; any other count is taken as it is.
int ThreadsFor(int asked);

class thread_pool {
 public:
  // Starts `threads` - 1 worker threads (none for 1 or less). A thread that
  // cannot be started ends the process with "Error starting worker threads\n"
  // after the ones already started have been stopped.
  explicit thread_pool(int threads);
  ~thread_pool();
  thread_pool(const thread_pool&) = delete;
  thread_pool& operator=(const thread_pool&) = delete;

  int size() const { return size_; }

  // Calls task(w) for every worker w in [0, size()), worker 0 on the calling
  // thread, and returns when every call has returned. The task must not end
  // the process or write to the report stream, and must not throw.
  template <class Task>
  void Run(Task& task) {
    RunErased(&task, [](void* t, int w) { (*static_cast<Task*>(t))(w); });
  }

 private:
  using erased_task = void (*)(void*, int);
  void RunErased(void* task, erased_task call);
  void WorkerLoop(int worker);
  void StopWorkers();

  int size_ = 1;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  // Guarded by mutex_. Waits have no timeout, so nothing depends on the clock.
  unsigned long long generation_ = 0;
  int running_ = 0;
  bool stopping_ = false;
  void* task_ = nullptr;
  erased_task call_ = nullptr;
};
