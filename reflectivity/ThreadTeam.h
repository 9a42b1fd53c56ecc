// The threads behind the resolution folding: a persistent team that runs the
// fixed blocks of a calculation on several cores, and the choice, per size of
// calculation, whether the team pays at all.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kernels {

// Threads that live as long as the program. After a job a worker watches for
// the next one for a short while (calls of a fit or a scan follow each other
// within microseconds, and a sleeping thread takes tens of microseconds to
// wake), then sleeps on a condition variable until a job comes (no spinning
// while idle). A job is a number of chunks; the caller and the workers take
// the next chunk from a shared counter until none is left, so which thread
// computes a chunk varies but the chunks themselves do not. One job at a
// time: a second caller meanwhile runs its chunks alone.
class ThreadTeam {
 public:
  using ChunkFn = void (*)(void* context, long chunk);

  static ThreadTeam& Instance();

  // Runs fn(context, c) for every c in [0, chunks) on `threads` threads at
  // most, the calling thread included, and returns when all are done.
  void Run(long chunks, int threads, ChunkFn fn, void* context);

  // How long a worker watches for the next job before it sleeps.
  static constexpr double kWatchSeconds = 1e-3;

  ~ThreadTeam();

 private:
  ThreadTeam() = default;
  void Grow(int workers);
  void Work(int index);
  void TakeChunks();
  // Waits until the job word differs from `seen`; returns the new word.
  std::uint64_t AwaitJob(std::uint64_t seen);

  std::mutex job_;  // held by the caller of the job in progress
  std::mutex m_;    // the sleep of idle workers
  std::condition_variable wake_;
  std::vector<std::thread> workers_;
  // Twice the job's number, plus one while its chunks are open to workers: a
  // worker joins only the job whose word it saw, so one that comes late never
  // runs the chunks of the next job.
  std::atomic<std::uint64_t> word_{0};
  std::atomic<int> sleepers_{0};
  std::atomic<int> active_{0};  // workers inside the current job
  std::atomic<long> next_{0};
  std::atomic<bool> stop_{false};
  // Written by the caller before the job's word is published.
  long chunks_ = 0;
  int wanted_ = 0;  // workers that may join the current job
  ChunkFn fn_ = nullptr;
  void* context_ = nullptr;
};

// Serial or parallel, decided per size of calculation from the times of the
// calls themselves. A trial opens with one parallel call that is not timed
// (it may start or wake the team); its timed calls then alternate between the
// two ways, serial first, and the way faster on average (the worst call of
// each left out) is kept; two parallel calls twice as slow as the serial ones
// end the trial at once (after a serial choice, a warm-up that slow counts as
// one). The choice is tried again after `recheck` calls, or
// when five calls in a row on the team take much longer than their size's
// usual time (the machine got busier). Each trial that keeps the way of the trial before
// doubles the calls until the next one (up to 16 times), so that parallel
// attempts on a busy machine and serial calls in the trials of an idle one
// cost little, while a choice made in a passing disturbance is soon checked. Only the timing of whole calls enters;
// results never depend on the choice. Thread-safe.
class ParallelChoice {
 public:
  // `trials` timed calls per trial (alternately serial and parallel); the parallel
  // way must be faster by `margin` (it takes the other cores too).
  explicit ParallelChoice(int trials = 8, int recheck = 400, double slowFactor = 3.0,
                          double margin = 0.9)
      : trials_(trials), recheck_(recheck), slowFactor_(slowFactor), margin_(margin) {}
  // Whether the next call of this size should run in parallel.
  bool Parallel(long sizeKey);
  // The time the call took in the mode Parallel() returned.
  void Record(long sizeKey, bool parallel, double seconds);

 private:
  // The timed calls of one way in a trial.
  struct Way {
    double sum = 0, worst = 0;
    int calls = 0;
    double Mean() const;
  };
  struct State {
    bool warm = false;  // the trial's untimed parallel call made
    int trial = 0;      // timed calls of the current trial (trials_: decided)
    Way serial, parallel;
    int farSlow = 0;  // parallel calls of the trial twice as slow as the serial ones
    bool useParallel = false;
    int calls = 0;        // calls since the decision
    int slow = 0;         // slow calls in a row
    int interval = 0;     // calls from the decision to the next trial
    int previous = -1;    // the last trial's choice (1: parallel, 0: serial)
    double expected = 0;  // running mean time of the chosen mode (kept into the next trial)
  };
  static constexpr int kSlowInARow = 5;
  void Decide(State& s, bool parallel, bool farTooSlow);
  std::mutex m_;
  std::map<long, State> sizes_;
  int trials_, recheck_;
  double slowFactor_, margin_;
};

// How the folding uses the team: as the times say (the default), always
// (every block may go to another thread; for tests of the results' independence
// of the thread count) or never.
enum class ParallelPolicy { Adaptive, Always, Never };
ParallelPolicy SetParallelPolicy(ParallelPolicy policy);  // returns the previous one

}  // namespace kernels
