// The worker-thread pool: one generation counter under a mutex starts the
// workers on a task; a count of running workers tells the caller when all are
// done.
#include "common/thread_pool.h"

#include <sched.h>

#include <system_error>

#include "common/fatal.h"

int AvailableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    return 1;
  }
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

int ThreadsFor(int asked) {
  if (asked != 0) {
    return asked;
  }
  const int cpus = AvailableCpus();
  return cpus < MAX_THREADS ? cpus : MAX_THREADS;
}

thread_pool::thread_pool(int threads) : size_(threads > 1 ? threads : 1) {
  try {
    // Filling a reserved vector does not reallocate, so the only expected failure in the loop is a
    // thread that will not start.
    workers_.reserve(size_ - 1);
    for (int w = 1; w < size_; ++w) {
      workers_.emplace_back([this, w] { WorkerLoop(w); });
    }
  } catch (const std::exception&) {
    // The destructor does not run for an object whose constructor has not finished, and destroying
    // a joinable std::thread calls std::terminate, so the threads already started are joined here
    // first.
    StopWorkers();
    Fail("Error starting worker threads\n");
  }
}

thread_pool::~thread_pool() {
  StopWorkers();
}

void thread_pool::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& t : workers_) {
    t.join();
  }
  workers_.clear();
}

void thread_pool::RunErased(void* task, erased_task call) {
  if (workers_.empty()) {
    call(task, 0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = task;
    call_ = call;
    // Counts the workers but not the caller: with size_ 4 it is 3. It changes under the same lock
    // as generation_, so no worker can wake to a new task and an old count.
    running_ = static_cast<int>(workers_.size());
    ++generation_;
  }
  start_.notify_all();
  call(task, 0);
  std::unique_lock<std::mutex> lock(mutex_);
  // The task is a bare pointer to the caller's object, so returning before running_ is 0 could
  // leave a worker using a dead object.
  done_.wait(lock, [this] { return running_ == 0; });
}

void thread_pool::WorkerLoop(int worker) {
  unsigned long long seen = 0;
  for (;;) {
    void* task = nullptr;
    erased_task call = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) {
        return;
      }
      seen = generation_;
      task = task_;
      call = call_;
    }
    call(task, worker);
    std::lock_guard<std::mutex> lock(mutex_);
    if (--running_ == 0) {
      done_.notify_one();
    }
  }
}
