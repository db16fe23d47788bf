// matrix_threads.cpp: the host's pool of matrix workers and the split of a matrix's rows over it.
#include "video/matrix_threads.h"

#include <unistd.h>

#include <atomic>
#include <exception>
#include <memory>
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

// A call's rows go out as pieces that the caller and the workers claim one by one. The call
// ends when every piece is done, not when every worker has looked in: a worker that wakes late
// or is held up by the system finds the call over and claims nothing. A claim names its call,
// so a late worker never takes a piece of the next one.
class worker_pool {
public:
  explicit worker_pool(int workers) : pid_(getpid()), slots_((size_t)workers) {
    try {
      for (int i = 0; i < workers; i++) threads_.emplace_back([this, i] { work(i); });
    } catch (...) {
      // Fewer workers than asked for: the ones made still serve.
    }
  }
  ~worker_pool() {
    stopping_.store(true, std::memory_order_release);
    for (size_t i = 0; i < threads_.size(); i++) wake(i, call_ + 1);
    for (std::thread &t : threads_) t.join();
  }
  worker_pool(const worker_pool &) = delete;
  worker_pool &operator=(const worker_pool &) = delete;

  int workers() const { return (int)threads_.size(); }
  bool made_here() const { return pid_ == getpid(); }

  // Runs the pieces on the calling thread and on up to helpers workers.
  void run(long rows, int pieces, int helpers, void (*fn)(void *, long, long), void *context) {
    uint64_t call = ++call_;
    // Closed first: a late worker that reads any of this call's values fails its claim on the
    // last call's word, and none of this call's pieces can be claimed yet.
    claim_.store(call << 32 | closed, std::memory_order_release);
    fn_.store(fn, std::memory_order_release);
    context_.store(context, std::memory_order_release);
    rows_.store(rows, std::memory_order_release);
    pieces_.store(pieces, std::memory_order_release);
    done_.store(0, std::memory_order_relaxed);
    claim_.store(call << 32, std::memory_order_release);
    for (int i = 0; i < helpers && i < workers(); i++) wake((size_t)i, call);
    take_pieces(call);
    // What is left is pieces other threads are in the middle of.
    int done = done_.load(std::memory_order_acquire);
    for (int spin = 0; done < pieces && spin < 4000; spin++) {
      pause();
      done = done_.load(std::memory_order_acquire);
    }
    while (done < pieces) {
      done_.wait(done, std::memory_order_acquire);
      done = done_.load(std::memory_order_acquire);
    }
  }

private:
  static constexpr uint64_t closed = 0xFFFFFFFF; // a next piece no call has

  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  // One a worker, on its own cache line: the call it is asked to join.
  // 32 bits: what the system's wait and wake work on directly.
  struct alignas(64) slot {
    std::atomic<uint32_t> call{0};
  };

  void wake(size_t i, uint64_t call) {
    slots_[i].call.store((uint32_t)call, std::memory_order_release);
    slots_[i].call.notify_one();
  }

  // Claims and runs pieces of call until none is left or another call has begun (the claim
  // word carries the call's low 32 bits in its high half, the next piece in its low).
  void take_pieces(uint64_t call) {
    uint64_t c = claim_.load(std::memory_order_acquire);
    for (;;) {
      if (c >> 32 != (call & 0xFFFFFFFF)) return;
      // Read before the claim; a claim that succeeds proves they are this call's (a value of
      // the next call is written after its closed word, which the claim would then meet).
      auto fn = fn_.load(std::memory_order_acquire);
      void *context = context_.load(std::memory_order_acquire);
      long rows = rows_.load(std::memory_order_acquire);
      int pieces = pieces_.load(std::memory_order_acquire);
      int p = (int)(c & 0xFFFFFFFF);
      if (p >= pieces) return;
      if (!claim_.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
      long begin = rows * p / pieces, end = rows * (p + 1) / pieces;
      if (begin < end) fn(context, begin, end);
      if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == pieces) done_.notify_one();
      c = claim_.load(std::memory_order_acquire);
    }
  }

  void work(int i) {
    std::atomic<uint32_t> &mine = slots_[(size_t)i].call;
    uint32_t seen = 0;
    for (;;) {
      // A call that follows soon after finds the worker still awake.
      uint32_t call = mine.load(std::memory_order_acquire);
      for (int spin = 0; call == seen && spin < 2000; spin++) {
        pause();
        call = mine.load(std::memory_order_acquire);
      }
      if (call == seen) {
        mine.wait(seen, std::memory_order_acquire);
        continue;
      }
      if (stopping_.load(std::memory_order_acquire)) return;
      seen = call;
      take_pieces(call);
    }
  }

  pid_t pid_;
  std::vector<slot> slots_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stopping_{false};
  uint64_t call_ = 0; // the caller's count of calls
  std::atomic<void (*)(void *, long, long)> fn_{nullptr};
  std::atomic<void *> context_{nullptr};
  std::atomic<long> rows_{0};
  std::atomic<int> pieces_{0};
  alignas(64) std::atomic<uint64_t> claim_{0};
  alignas(64) std::atomic<int> done_{0};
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
  p->run(rows, (int)pieces, (int)threads - 1, fn, context);
}

} // namespace tavo::detail
