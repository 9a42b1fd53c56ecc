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
// wake), giving way to any other thread that wants its core now and then,
// then sleeps on a condition variable until a job comes (no spinning while
// idle). A job is a number of chunks; the caller and the workers claim
// the next chunk from a shared ticket until none is left, so which thread
// computes a chunk varies but the chunks themselves do not. The caller waits
// only for the chunks claimed: a worker the scheduler takes off its core
// before it claims one, or after its last, delays nobody. One job at a time:
// a second caller meanwhile runs its chunks alone.
class ThreadTeam {
 public:
  using ChunkFn = void (*)(void* context, long chunk);

  static ThreadTeam& Instance();

  // Runs fn(context, c) for every c in [0, chunks) on `threads` threads at
  // most, the calling thread included, and returns when all are done. Under
  // an address-space limit the team has no more threads than
  // threadlimit::TeamSize allows, and no more than could be started: the
  // chunks then run on fewer (the results are the same).
  void Run(long chunks, int threads, ChunkFn fn, void* context);

  // How long a worker watches for the next job before it sleeps, in
  // processor time of its own.
  static constexpr double kWatchSeconds = 1e-3;

  // The name of the team's threads (at most 15 bytes).
  static constexpr const char* kThreadName = "folding team";

  ~ThreadTeam();

 private:
  ThreadTeam() = default;
  void Grow(int workers);
  void Work(int index);
  // Claims the next chunk of the open job into `chunk`; false when none is left.
  bool Claim(long& chunk);
  void TakeChunks();
  // Waits until a job word other than `seen` is open; returns it.
  std::uint64_t AwaitJob(std::uint64_t seen);

  static constexpr std::uint64_t kClosed = 0xFFFFFFFFu;

  std::mutex job_;  // held by the caller of the job in progress
  std::mutex m_;    // the sleep of idle workers
  std::condition_variable wake_;
  std::vector<std::thread> workers_;
  // Twice the job's number, plus one while its chunks are open: what idle
  // workers watch and sleep on.
  std::atomic<std::uint64_t> word_{0};
  // The job's number (low 32 bits) times 2^32 plus the next chunk to claim,
  // or kClosed when the job is over. A chunk is claimed by advancing the
  // ticket of the job seen, so a worker that saw a job late can never claim
  // a chunk of another: the caller closes the ticket before it writes the
  // next job's fields.
  std::atomic<std::uint64_t> ticket_{kClosed};
  std::atomic<long> chunks_{0};
  std::atomic<long> done_{0};   // chunks of the job completed
  std::atomic<int> wanted_{0};  // workers that may join the job
  std::atomic<int> sleepers_{0};
  std::atomic<bool> stop_{false};
  bool full_ = false;  // the team may not grow further (under an address-space limit)
  // Written by the caller before the ticket opens; read after a claim.
  ChunkFn fn_ = nullptr;
  void* context_ = nullptr;
};

// Serial or parallel, decided per size of calculation from the times of the
// calls themselves. A trial times its first half of calls serially, then,
// after one untimed call that may start or wake the team, its second half on
// the team (in a row, as the team would then run); the way faster on average
// (the worst call of each left out) is kept, and two team calls twice as slow
// as the serial ones end the trial at once. The choice is tried again after
// `recheck` calls (on the team, after at least as many as make the next
// trial's serial calls about 2% of the time until then), or when five calls in a row on the team
// take much longer than their size's usual time and half as long again as the trial's serial calls
// (the machine got busier). Each trial that keeps the way of the trial before doubles the calls
// until the next one (up to 16 times), so that team attempts where the team does not pay and serial
// calls in the trials where it does cost little, while a choice made in a
// passing disturbance is soon checked. Only the timing of whole calls enters;
// results never depend on the choice. Thread-safe.
class ParallelChoice {
 public:
  // `trials` timed calls per trial (half serial, half parallel); the parallel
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
    bool warm = false;  // the trial's untimed team call made
    int trial = 0;      // timed calls of the current trial (trials_: decided)
    Way serial, parallel;
    int farSlow = 0;  // parallel calls of the trial twice as slow as the serial ones
    bool useParallel = false;
    int calls = 0;          // calls since the decision
    int slow = 0;           // slow calls in a row
    int interval = 0;       // calls from the decision to the next trial
    int previous = -1;      // the last trial's choice (1: parallel, 0: serial)
    double expected = 0;    // running mean time of the chosen mode
    double serialTime = 0;  // the mean serial time of the last trial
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
