// Background tasks: every task runs once, on a background thread with no pool workers or at
// join with the workers join gives; the lowest failing task's exception reaches join, and a
// set of tasks dropped without join starts no further task.
#include "tarvex_core/background_tasks.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarvex {
namespace {

std::vector<BackgroundTasks::Task> recording_tasks(std::vector<int> &runs,
                                                   std::vector<unsigned> &workers_given) {
  std::vector<BackgroundTasks::Task> tasks;
  for (size_t index = 0; index < runs.size(); ++index)
    tasks.emplace_back([&runs, &workers_given, index](unsigned workers) {
      std::this_thread::sleep_for(std::chrono::microseconds(index * 7919 % 13 * 40));
      ++runs[index];
      workers_given[index] = workers;
    });
  return tasks;
}

TEST(BackgroundTasksTest, RunsEveryTaskOnceOnAnyNumberOfThreads) {
  for (unsigned threads : {0u, 1u, 3u, 64u}) {
    SCOPED_TRACE(threads);
    std::vector<int> runs(40, 0);
    std::vector<unsigned> workers_given(40, 99);
    BackgroundTasks tasks(recording_tasks(runs, workers_given), threads);
    tasks.join(5);
    for (size_t index = 0; index < runs.size(); ++index) {
      EXPECT_EQ(runs[index], 1) << index;
      // A background thread gives none of the pool's; join gives its own.
      EXPECT_TRUE(workers_given[index] == 0 || workers_given[index] == 5) << index;
      if (threads == 0) {
        EXPECT_EQ(workers_given[index], 5u) << index;
      }
    }
  }
}

TEST(BackgroundTasksTest, JoinThrowsTheLowestFailingTaskOnceAllHaveStopped) {
  for (unsigned threads : {0u, 2u}) {
    SCOPED_TRACE(threads);
    std::atomic<int> finished{0};
    std::vector<BackgroundTasks::Task> tasks;
    for (int index = 0; index < 20; ++index)
      tasks.emplace_back([&finished, index](unsigned) {
        if (index == 13 || index == 4)
          throw std::runtime_error("task " + std::to_string(index));
        ++finished;
      });
    BackgroundTasks running(std::move(tasks), threads);
    try {
      running.join(0);
      ADD_FAILURE() << "join did not throw";
    } catch (const std::runtime_error &error) {
      EXPECT_EQ(std::string(error.what()), "task 4");
    }
    EXPECT_EQ(finished.load(), 18);
  }
}

TEST(BackgroundTasksTest, DroppedWithoutJoinStartsNoFurtherTask) {
  std::atomic<int> started{0};
  std::atomic<bool> release{false};
  std::vector<BackgroundTasks::Task> tasks;
  for (int index = 0; index < 10; ++index)
    tasks.emplace_back([&](unsigned) {
      ++started;
      while (!release.load())
        std::this_thread::yield();
    });
  {
    BackgroundTasks running(std::move(tasks), 1);
    while (started.load() == 0)
      std::this_thread::yield();
    std::thread releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      release = true;
    });
    releaser.detach();
  }
  // The one thread had taken the first task; the rest were never started.
  EXPECT_EQ(started.load(), 1);
}

} // namespace
} // namespace tarvex
