// The persistent thread team and the serial-or-parallel choice of the folding.
#include "reflectivity/ThreadTeam.h"

#include <algorithm>

namespace kernels {

ThreadTeam& ThreadTeam::Instance() {
  // Never destroyed: workers may still sleep in it when the program ends.
  static ThreadTeam* team = new ThreadTeam();
  return *team;
}

ThreadTeam::~ThreadTeam() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
  }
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
    long c;
    {
      std::lock_guard<std::mutex> lock(m_);
      if (next_ >= chunks_) return;
      c = next_++;
    }
    fn_(context_, c);
  }
}

void ThreadTeam::Work(int index) {
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_);
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      // A worker that wakes after the caller has taken the last chunk stays
      // out: the caller does not wait for threads the scheduler kept away.
      if (index >= wanted_ || closed_) continue;
      ++active_;
    }
    TakeChunks();
    std::lock_guard<std::mutex> lock(m_);
    if (--active_ == 0 && closed_) done_.notify_one();
  }
}

void ThreadTeam::Run(long chunks, int threads, ChunkFn fn, void* context) {
  std::unique_lock<std::mutex> job(job_, std::try_to_lock);
  if (threads <= 1 || chunks <= 1 || !job.owns_lock()) {
    for (long c = 0; c < chunks; ++c) fn(context, c);
    return;
  }
  const int workers = static_cast<int>(std::min<long>(threads, chunks)) - 1;
  {
    std::lock_guard<std::mutex> lock(m_);
    Grow(workers);
    fn_ = fn;
    context_ = context;
    chunks_ = chunks;
    next_ = 0;
    wanted_ = workers;
    closed_ = false;
    ++generation_;
  }
  wake_.notify_all();
  TakeChunks();
  std::unique_lock<std::mutex> lock(m_);
  closed_ = true;
  done_.wait(lock, [&] { return active_ == 0; });
}

bool ParallelChoice::Parallel(long sizeKey) {
  std::lock_guard<std::mutex> lock(m_);
  const State& s = sizes_[sizeKey];
  if (s.trial < trials_) return s.trial % 2 == 1;  // serial, parallel, serial, ...
  return s.useParallel;
}

void ParallelChoice::Decide(State& s, bool parallel) {
  s.trial = trials_;
  s.useParallel = parallel;
  s.expected = parallel ? s.parallel : s.serial;
  s.calls = 0;
  s.slow = 0;
  const int interval = s.interval > 0 ? s.interval : recheck_;
  s.interval = parallel ? recheck_ : std::min(2 * interval, 16 * recheck_);
}

void ParallelChoice::Record(long sizeKey, bool parallel, double seconds) {
  std::lock_guard<std::mutex> lock(m_);
  State& s = sizes_[sizeKey];
  if (s.trial < trials_) {
    // Mean times: a way that stalls now and then (a worker the scheduler
    // keeps waiting on a busy machine) pays for it here.
    double& mean = parallel ? s.parallel : s.serial;
    int& count = parallel ? s.parallelCalls : s.serialCalls;
    mean += (seconds - mean) / ++count;
    ++s.trial;
    if (parallel && s.serial > 0 && seconds > 2.0 * s.serial) {
      Decide(s, false);  // the team is far too slow here: no more attempts
    } else if (s.trial == trials_) {
      Decide(s, s.parallel > 0 && s.parallel < margin_ * s.serial);
    }
    return;
  }
  ++s.calls;
  s.slow = seconds > slowFactor_ * s.expected ? s.slow + 1 : 0;
  if (s.calls >= s.interval || s.slow >= 3) {
    const int interval = s.interval;
    s = State();  // a new trial
    s.interval = interval;
    return;
  }
  if (s.slow == 0) s.expected += (seconds - s.expected) / 8.0;
}

}  // namespace kernels
