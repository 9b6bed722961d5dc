// Tests of the worker-thread pool: every worker runs each task once, the
// caller is worker 0, tasks run one after another, and the CPU count.
#include "common/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(thread_pool_test, every_worker_runs_each_task_once) {
  for (int threads : {0, 1, 2, 7}) {
    thread_pool pool(threads);
    ASSERT_EQ(pool.size(), threads < 1 ? 1 : threads);
    std::vector<int> runs(pool.size(), 0);
    for (int task = 0; task < 50; ++task) {
      auto count = [&runs](int w) { ++runs[w]; };
      pool.Run(count);
    }
    for (int w = 0; w < pool.size(); ++w) {
      EXPECT_EQ(runs[w], 50) << "threads " << threads << " worker " << w;
    }
  }
}

TEST(thread_pool_test, worker_zero_is_the_calling_thread) {
  thread_pool pool(3);
  std::thread::id seen[3];
  auto record = [&seen](int w) { seen[w] = std::this_thread::get_id(); };
  pool.Run(record);
  EXPECT_EQ(seen[0], std::this_thread::get_id());
  EXPECT_NE(seen[1], seen[0]);
  EXPECT_NE(seen[2], seen[0]);
  EXPECT_NE(seen[1], seen[2]);
}

// Run returns only when every worker is done: the writes of one task are all
// seen by the next, which reads them without further synchronisation.
TEST(thread_pool_test, each_run_completes_before_the_next_begins) {
  thread_pool pool(4);
  std::vector<long long> cells(4, 0);
  for (int round = 1; round <= 200; ++round) {
    auto step = [&cells, round](int w) { cells[w] += round; };
    pool.Run(step);
    // Each worker reads a cell another worker wrote in the previous task.
    std::vector<long long> seen(4, 0);
    auto check = [&cells, &seen](int w) { seen[w] = cells[(w + 1) % 4]; };
    pool.Run(check);
    for (int w = 0; w < 4; ++w) {
      EXPECT_EQ(seen[w], round * (round + 1LL) / 2);
    }
  }
}

TEST(thread_pool_test, available_cpus_is_at_least_one) {
  EXPECT_GE(AvailableCpus(), 1);
  EXPECT_LE(AvailableCpus(), static_cast<int>(std::thread::hardware_concurrency()) + 1024);
}

}  // namespace
