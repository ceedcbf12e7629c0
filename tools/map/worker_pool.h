#pragma once
// Threads that run the tasks of a run's stages while the thread that started them goes on with
// its own work (reading and writing rasters):
//
//   WorkerPool pool(threads);
//   pool.start({{directions, sweep}, {rows, combine}});  // every sweep, then every combination
//   ...                                                 // meanwhile: write, read
//   pool.wait();
//
// The tasks of a stage run in no set order, each on one thread; a stage starts when every task
// of the one before it is done. A pool of no threads runs the stages on the caller, in wait().

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace leemap::tools {

class WorkerPool {
 public:
  struct Stage {
    int tasks = 0;
    std::function<void(int task)> run;
  };

  /// A pool of `threads` threads, or of as many as the system gives.
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Starts the stages, one after the other; returns at once. The stages started before must be
  /// waited for first.
  void start(std::vector<Stage> stages);
  /// Waits until every task of the stages started last is done; an exception that a task threw
  /// is thrown again here.
  void wait();

 private:
  void work();
  /// Moves on past the stages whose tasks are all done (or that have none); under the lock.
  void advance();

  std::mutex mutex_;
  std::condition_variable taskReady_;
  std::condition_variable allDone_;
  std::vector<Stage> stages_;
  std::size_t stage_ = 0;  // the stage whose tasks run now; stages_.size() when none
  int nextTask_ = 0;
  int doneTasks_ = 0;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

/// The threads that this process may run on at once.
int availableCores();

}  // namespace leemap::tools
