// matrix_threads.cpp: the host's pool of matrix workers and the split of a matrix's rows over it.
#include "video/matrix_threads.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Below this many bytes a thread is not worth waking.
constexpr long bytes_per_thread = 256 * 1024;
// Pieces per thread: a thread that starts late or is slowed still finds work.
constexpr long pieces_per_thread = 4;

int default_threads() {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n > 8 ? 8
                            : (int)n;
}

class worker_pool {
public:
  explicit worker_pool(int workers) : pid_(getpid()) {
    try {
      for (int i = 0; i < workers; i++) threads_.emplace_back([this] { work(); });
    } catch (...) {
      // Fewer workers than asked for: the ones made still serve.
    }
  }
  ~worker_pool() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_) t.join();
  }
  worker_pool(const worker_pool &) = delete;
  worker_pool &operator=(const worker_pool &) = delete;

  int workers() const { return (int)threads_.size(); }
  bool made_here() const { return pid_ == getpid(); }

  // Runs the pieces on the calling thread and on up to helpers workers.
  void run(long rows, long pieces, int helpers, void (*fn)(void *, long, long), void *context) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      fn_ = fn;
      context_ = context;
      rows_ = rows;
      pieces_ = pieces;
      next_.store(0, std::memory_order_relaxed);
      wanted_ = helpers;
      joined_ = finished_ = 0;
      generation_++;
    }
    wake_.notify_all();
    take_pieces();
    std::unique_lock<std::mutex> hold(mutex_);
    wanted_ = joined_; // a worker that wakes from now on finds the call over
    done_.wait(hold, [this] { return finished_ == joined_; });
    fn_ = nullptr;
  }

private:
  void take_pieces() {
    for (;;) {
      long p = next_.fetch_add(1, std::memory_order_relaxed);
      if (p >= pieces_) return;
      long begin = rows_ * p / pieces_, end = rows_ * (p + 1) / pieces_;
      if (begin < end) fn_(context_, begin, end);
    }
  }

  void work() {
    std::unique_lock<std::mutex> hold(mutex_);
    long seen = generation_;
    for (;;) {
      wake_.wait(hold, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      if (joined_ >= wanted_) continue;
      joined_++;
      hold.unlock();
      take_pieces();
      hold.lock();
      if (++finished_ == joined_) done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  pid_t pid_;
  bool stopping_ = false;
  long generation_ = 0;
  void (*fn_)(void *, long, long) = nullptr;
  void *context_ = nullptr;
  long rows_ = 0, pieces_ = 0;
  std::atomic<long> next_{0};
  int wanted_ = 0, joined_ = 0, finished_ = 0;
};

int thread_setting = 0; // 0: the default
std::unique_ptr<worker_pool> pool;

// The pool of a forked child's parent has no threads here, and its lock may be held for
// ever: it is left alone, never freed.
void leave_parents_pool() {
  static std::vector<worker_pool *> *left = new std::vector<worker_pool *>;
  try {
    left->push_back(pool.get());
  } catch (...) {
  }
  (void)pool.release();
}

worker_pool *pool_of(int workers) {
  if (pool && !pool->made_here()) leave_parents_pool();
  if (!pool || pool->workers() < workers) {
    pool.reset();
    try {
      pool = std::make_unique<worker_pool>(workers);
    } catch (...) {
      return nullptr;
    }
  }
  return pool.get();
}

} // namespace

namespace tavo {

void set_matrix_threads(int count) {
  thread_setting = count > 0 ? count : 0;
  if (pool && pool->made_here() && pool->workers() > matrix_threads() - 1) pool.reset();
}

int matrix_threads() { return thread_setting > 0 ? thread_setting : default_threads(); }

} // namespace tavo

namespace tavo::detail {

void split_rows(long rows, long bytes, void (*fn)(void *, long, long), void *context) {
  if (rows <= 0) return;
  long threads = matrix_threads();
  if (threads > bytes / bytes_per_thread) threads = bytes / bytes_per_thread;
  if (threads > rows) threads = rows;
  worker_pool *p = threads > 1 ? pool_of(matrix_threads() - 1) : nullptr;
  if (!p || p->workers() == 0) {
    fn(context, 0, rows);
    return;
  }
  if (threads > p->workers() + 1) threads = p->workers() + 1;
  long pieces = threads * pieces_per_thread;
  if (pieces > rows) pieces = rows;
  p->run(rows, pieces, (int)threads - 1, fn, context);
}

} // namespace tavo::detail
