/*
 * Runs stages of tasks on a fixed set of threads that sleep between tasks. One mutex guards the
 * current stage, its next task and its count of finished tasks; the thread that finishes a stage's
 * last task moves on to the next stage and wakes the others, or wakes the waiting caller after the
 * last stage. Tasks themselves run without the lock.
 */
#include "map/worker_pool.h"

#include <sched.h>

#include <system_error>
#include <utility>

namespace leemap::tools {

WorkerPool::WorkerPool(int threads) {
  try {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // The system gives no more threads: the work goes on with those it gave, or on the caller.
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  taskReady_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::start(std::vector<Stage> stages) {
  {
    std::lock_guard lock(mutex_);
    stages_ = std::move(stages);
    stage_ = 0;
    nextTask_ = 0;
    doneTasks_ = 0;
    // Passes over empty stages at the front; when no stage has tasks, the run is done at once and
    // wait() need not sleep.
    advance();
  }
  taskReady_.notify_all();
}

void WorkerPool::wait() {
  if (threads_.empty()) {
    for (; stage_ < stages_.size(); ++stage_) {
      for (int task = 0; task < stages_[stage_].tasks; ++task) stages_[stage_].run(task);
    }
    return;
  }
  std::unique_lock lock(mutex_);
  allDone_.wait(lock, [this] { return stage_ == stages_.size(); });
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void WorkerPool::advance() {
  while (stage_ < stages_.size() && doneTasks_ == stages_[stage_].tasks) {
    ++stage_;
    nextTask_ = 0;
    doneTasks_ = 0;
  }
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    taskReady_.wait(lock, [this] { return stopping_ || (stage_ < stages_.size() && nextTask_ < stages_[stage_].tasks); });
    if (stopping_) return;
    // The stage cannot be left before this task is counted as done, so its entry can be used
    // without the lock.
    std::size_t stage = stage_;
    int task = nextTask_++;
    lock.unlock();
    try {
      stages_[stage].run(task);
    } catch (...) {
      std::lock_guard failed(mutex_);
      // Only the first exception is kept, and the failed task still counts as done below;
      // otherwise wait() would never return.
      if (!failure_) failure_ = std::current_exception();
    }
    lock.lock();
    ++doneTasks_;
    std::size_t before = stage_;
    advance();
    if (stage_ == stages_.size()) {
      allDone_.notify_all();
    } else if (stage_ != before) {
      taskReady_.notify_all();
    }
  }
}

int availableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) return CPU_COUNT(&cores);
  unsigned known = std::thread::hardware_concurrency();
  return known > 0 ? static_cast<int>(known) : 1;
}

}  // namespace leemap::tools
