// The persistent thread team and the serial-or-parallel choice of the folding.
#include "reflectivity/ThreadTeam.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>

#include "platform/ThreadLimit.h"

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

// The processor time this thread has used.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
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
  if (full_ || static_cast<int>(workers_.size()) >= workers) return;
  // Under an address-space limit the team takes no more threads than the
  // limit leaves room for, and a thread that cannot be started ends the
  // growth: the jobs then run on the threads there are.
  const int room = threadlimit::TeamSize(workers + 1) - 1;
  if (room < workers) {
    full_ = true;
    workers = room;
  }
  while (static_cast<int>(workers_.size()) < workers) {
    const int index = static_cast<int>(workers_.size());
    try {
      workers_.emplace_back([this, index] { Work(index); });
    } catch (const std::system_error&) {
      full_ = true;
      return;
    }
  }
}

bool ThreadTeam::Claim(long& chunk) {
  std::uint64_t t = ticket_.load(std::memory_order_acquire);
  for (;;) {
    // A count read from a later job than the ticket means this ticket is
    // closed by now: the exchange below fails and reads the new one.
    const std::uint64_t next = t & 0xFFFFFFFFu;
    if (next == kClosed || static_cast<long>(next) >= chunks_.load(std::memory_order_acquire)) {
      return false;
    }
    if (ticket_.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
      chunk = static_cast<long>(next);
      return true;
    }
  }
}

void ThreadTeam::TakeChunks() {
  long c;
  while (Claim(c)) {
    fn_(context_, c);
    done_.fetch_add(1, std::memory_order_release);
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
  // The watch counts the time this thread ran, not the time that passed: on
  // a busy machine the scheduler may take a watching worker off its core for
  // milliseconds, after which it would otherwise fall asleep while the calls
  // go on, and the next call would have to wake it.
  const double start = ThreadSeconds();
  for (unsigned i = 1;; ++i) {
    if (ready()) return w;
    Pause();
    if ((i & 255) == 0) {
      if (ThreadSeconds() - start > kWatchSeconds) break;
      // A watching worker gives way to any thread waiting for its core (the
      // caller among them, when the scheduler woke this worker beside it).
      std::this_thread::yield();
    }
  }
  std::unique_lock<std::mutex> lock(m_);
  sleepers_.fetch_add(1);
  wake_.wait(lock, ready);
  sleepers_.fetch_sub(1);
  return w;
}

void ThreadTeam::Work(int index) {
  // Named for the system's thread lists (and the tests that count them).
  pthread_setname_np(pthread_self(), kThreadName);
  std::uint64_t seen = 0;
  for (;;) {
    seen = AwaitJob(seen);
    if (stop_.load()) return;
    if (index < wanted_.load(std::memory_order_relaxed)) TakeChunks();
  }
}

void ThreadTeam::Run(long chunks, int threads, ChunkFn fn, void* context) {
  std::unique_lock<std::mutex> job(job_, std::try_to_lock);
  if (threads <= 1 || chunks <= 1 || chunks >= static_cast<long>(kClosed) || !job.owns_lock()) {
    for (long c = 0; c < chunks; ++c) fn(context, c);
    return;
  }
  Grow(static_cast<int>(std::min<long>(threads, chunks)) - 1);
  const int workers = std::min(static_cast<int>(std::min<long>(threads, chunks)) - 1,
                               static_cast<int>(workers_.size()));
  if (workers < 1) {
    for (long c = 0; c < chunks; ++c) fn(context, c);
    return;
  }
  // The ticket is closed here (by the last job or from the start).
  fn_ = fn;
  context_ = context;
  wanted_.store(workers, std::memory_order_relaxed);
  done_.store(0, std::memory_order_relaxed);
  chunks_.store(chunks, std::memory_order_release);
  const std::uint64_t open = (word_.load() / 2 + 1) * 2 + 1;
  ticket_.store(((open / 2) & 0xFFFFFFFFu) << 32, std::memory_order_release);
  word_.store(open);
  if (sleepers_.load() > 0) {
    { std::lock_guard<std::mutex> lock(m_); }
    wake_.notify_all();
  }
  TakeChunks();
  // The chunks claimed by workers finish. A worker the scheduler took off its
  // core may hold one for a while; now and then the caller offers its core,
  // in case that worker waits for this one.
  for (unsigned i = 1; done_.load(std::memory_order_acquire) < chunks; ++i) {
    Pause();
    if ((i & 255) == 0) std::this_thread::yield();
  }
  ticket_.store(kClosed, std::memory_order_release);
  word_.store(open - 1);  // idle workers wait for the next job
}

bool ParallelChoice::Parallel(long sizeKey) {
  std::lock_guard<std::mutex> lock(m_);
  const State& s = sizes_[sizeKey];
  // The first half of a trial serial; then the team's warm-up and the
  // second half on the team.
  if (s.trial < trials_) return s.trial >= trials_ / 2;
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
  s.serialTime = s.serial.Mean();
  s.calls = 0;
  s.slow = 0;
  // A trial that keeps the way of the trial before doubles the calls until
  // the next one; a first or changed choice is checked after `recheck_`, or
  // after four times as many when the team was far too slow (its trial calls
  // are the costly ones then). On the team, the next trial comes late enough
  // for its serial calls to take about 2% of the time until then.
  const bool confirmed = s.previous == (parallel ? 1 : 0);
  int least = farTooSlow ? 4 * recheck_ : recheck_;
  if (parallel && s.expected > 0) {
    const double serialCalls = (trials_ / 2) * s.serial.Mean() / (0.02 * s.expected);
    least = std::max(least, static_cast<int>(std::min(serialCalls, 16.0 * recheck_)));
  }
  s.interval = std::min(std::max(confirmed ? 2 * s.interval : 0, least), 16 * recheck_);
  s.previous = parallel ? 1 : 0;
}

void ParallelChoice::Record(long sizeKey, bool parallel, double seconds) {
  std::lock_guard<std::mutex> lock(m_);
  State& s = sizes_[sizeKey];
  if (s.trial < trials_ && parallel && !s.warm) {
    s.warm = true;  // untimed: it may start or wake the team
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
  // Slow calls start a new trial only on the team, and only calls half as
  // long again as the trial's serial ones (the machine got busier than when
  // the team was chosen; a team call the other cores joined late is no worse
  // than a serial one). A serial choice is checked at its interval.
  const bool slow = seconds > slowFactor_ * s.expected && seconds > 1.5 * s.serialTime;
  s.slow = s.useParallel && slow ? s.slow + 1 : 0;
  if (s.calls >= s.interval || s.slow >= kSlowInARow) {
    const int interval = s.interval, previous = s.previous;
    s = State();  // a new trial
    s.interval = interval;
    s.previous = previous;
    return;
  }
  if (s.slow == 0) s.expected += (seconds - s.expected) / 8.0;
}

}  // namespace kernels
