// The persistent thread team and the serial-or-parallel choice of the folding.
#include "reflectivity/ThreadTeam.h"

#include <algorithm>
#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// A hint to the core that this thread is waiting in a loop.
inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

}  // namespace

namespace kernels {

ThreadTeam& ThreadTeam::Instance() {
  // Never destroyed: workers may still sleep in it when the program ends.
  static ThreadTeam* team = new ThreadTeam();
  return *team;
}

ThreadTeam::~ThreadTeam() {
  stop_.store(true);
  { std::lock_guard<std::mutex> lock(m_); }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void ThreadTeam::Grow(int workers) {
  while (static_cast<int>(workers_.size()) < workers) {
    const int index = static_cast<int>(workers_.size());
    workers_.emplace_back([this, index] { Work(index); });
  }
}

void ThreadTeam::TakeChunks() {
  for (;;) {
    const long c = next_.fetch_add(1, std::memory_order_relaxed);
    if (c >= chunks_) return;
    fn_(context_, c);
  }
}

std::uint64_t ThreadTeam::AwaitJob(std::uint64_t seen) {
  // The open word that ended the wait is the one returned: the word may have
  // moved on since (closed, or the next job), which the worker then sees.
  std::uint64_t w = seen;
  auto ready = [&] {
    w = word_.load();
    return stop_.load(std::memory_order_relaxed) || ((w & 1) != 0 && w != seen);
  };
  const auto start = std::chrono::steady_clock::now();
  for (unsigned i = 1;; ++i) {
    if (ready()) return w;
    Pause();
    if ((i & 255) == 0) {
      const std::chrono::duration<double> watched = std::chrono::steady_clock::now() - start;
      if (watched.count() > kWatchSeconds) break;
    }
  }
  std::unique_lock<std::mutex> lock(m_);
  sleepers_.fetch_add(1);
  wake_.wait(lock, ready);
  sleepers_.fetch_sub(1);
  return w;
}

void ThreadTeam::Work(int index) {
  std::uint64_t seen = 0;
  for (;;) {
    const std::uint64_t w = AwaitJob(seen);
    if (stop_.load()) return;
    seen = w;
    // Counted in before the job's word is read again: the caller closes the
    // word before it waits for the count, so either this worker sees the job
    // closed (and stays out) or the caller waits for it. The job's fields are
    // read only while the word still names the job seen.
    active_.fetch_add(1);
    if (word_.load() == w && index < wanted_) TakeChunks();
    active_.fetch_sub(1, std::memory_order_release);
  }
}

void ThreadTeam::Run(long chunks, int threads, ChunkFn fn, void* context) {
  std::unique_lock<std::mutex> job(job_, std::try_to_lock);
  if (threads <= 1 || chunks <= 1 || !job.owns_lock()) {
    for (long c = 0; c < chunks; ++c) fn(context, c);
    return;
  }
  const int workers = static_cast<int>(std::min<long>(threads, chunks)) - 1;
  Grow(workers);
  fn_ = fn;
  context_ = context;
  chunks_ = chunks;
  wanted_ = workers;
  next_.store(0, std::memory_order_relaxed);
  const std::uint64_t open = (word_.load() / 2 + 1) * 2 + 1;
  word_.store(open);
  if (sleepers_.load() > 0) {
    { std::lock_guard<std::mutex> lock(m_); }
    wake_.notify_all();
  }
  TakeChunks();
  word_.store(open - 1);  // closed: no worker joins any more
  // The workers still inside finish their last chunk.
  for (unsigned i = 1; active_.load(std::memory_order_acquire) != 0; ++i) {
    if (i < 4096) {
      Pause();
    } else {
      std::this_thread::yield();  // a worker the scheduler took off its core
    }
  }
}

bool ParallelChoice::Parallel(long sizeKey) {
  std::lock_guard<std::mutex> lock(m_);
  const State& s = sizes_[sizeKey];
  if (!s.warm) return true;                        // the team's warm-up
  if (s.trial < trials_) return s.trial % 2 == 1;  // serial, parallel, serial, ...
  return s.useParallel;
}

double ParallelChoice::Way::Mean() const {
  if (calls == 0) return 0;
  // The worst call is left out of three or more: one stall (a kernel thread
  // taking a core for a moment) does not decide; stalls on most calls do.
  return calls >= 3 ? (sum - worst) / (calls - 1) : sum / calls;
}

void ParallelChoice::Decide(State& s, bool parallel, bool farTooSlow) {
  s.trial = trials_;
  s.useParallel = parallel;
  s.expected = parallel ? s.parallel.Mean() : s.serial.Mean();
  s.calls = 0;
  s.slow = 0;
  // A trial that keeps the way of the trial before doubles the calls until
  // the next one; a first or changed choice is checked after `recheck_`, or
  // after four times as many when the team was far too slow (its trial calls
  // are the costly ones then).
  const bool confirmed = s.previous == (parallel ? 1 : 0);
  const int least = farTooSlow ? 4 * recheck_ : recheck_;
  s.interval = std::min(std::max(confirmed ? 2 * s.interval : 0, least), 16 * recheck_);
  s.previous = parallel ? 1 : 0;
}

void ParallelChoice::Record(long sizeKey, bool parallel, double seconds) {
  std::lock_guard<std::mutex> lock(m_);
  State& s = sizes_[sizeKey];
  if (!s.warm) {
    s.warm = true;
    // Untimed, but a warm-up far slower than the serial calls of a serial
    // choice counts as the trial's first sign of a busy machine.
    if (s.previous == 0 && seconds > 2.0 * s.expected) s.farSlow = 1;
    return;
  }
  if (s.trial < trials_) {
    Way& way = parallel ? s.parallel : s.serial;
    way.sum += seconds;
    way.worst = std::max(way.worst, seconds);
    ++way.calls;
    ++s.trial;
    if (parallel && s.serial.calls > 0 && seconds > 2.0 * s.serial.Mean()) ++s.farSlow;
    if (s.farSlow >= 2) {
      Decide(s, false, true);  // the team is far too slow here: no more attempts
    } else if (s.trial == trials_) {
      const double p = s.parallel.Mean();
      Decide(s, p > 0 && p < margin_ * s.serial.Mean(), false);
    }
    return;
  }
  ++s.calls;
  // Slow calls matter only on the team: serial calls that slow down mean a
  // busier machine, where the team would do worse still.
  s.slow = s.useParallel && seconds > slowFactor_ * s.expected ? s.slow + 1 : 0;
  if (s.calls >= s.interval || s.slow >= kSlowInARow) {
    const int interval = s.interval, previous = s.previous;
      const double expected = s.expected;
    s = State();  // a new trial
    s.interval = interval;
    s.previous = previous;
    s.expected = expected;
    return;
  }
  if (s.slow == 0) s.expected += (seconds - s.expected) / 8.0;
}

}  // namespace kernels
