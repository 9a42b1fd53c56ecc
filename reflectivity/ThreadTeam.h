// The threads behind the resolution folding: a persistent team that runs the
// fixed blocks of a calculation on several cores, and the choice, per size of
// calculation, whether the team pays at all.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kernels {

// Threads that live as long as the program and sleep on a condition variable
// between jobs (no spinning while idle). A job is a number of chunks; the
// caller and the workers take the next chunk from a shared counter until none
// is left, so which thread computes a chunk varies but the chunks themselves
// do not. One job at a time: a second caller meanwhile runs its chunks alone.
class ThreadTeam {
 public:
  using ChunkFn = void (*)(void* context, long chunk);

  static ThreadTeam& Instance();

  // Runs fn(context, c) for every c in [0, chunks) on `threads` threads at
  // most, the calling thread included, and returns when all are done.
  void Run(long chunks, int threads, ChunkFn fn, void* context);

  ~ThreadTeam();

 private:
  ThreadTeam() = default;
  void Grow(int workers);
  void Work(int index);
  void TakeChunks();

  std::mutex job_;  // held by the caller of the job in progress
  std::mutex m_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> workers_;
  bool stop_ = false;
  std::uint64_t generation_ = 0;
  int wanted_ = 0;      // workers that may join the current job
  int active_ = 0;      // workers inside it
  bool closed_ = true;  // every chunk of the current job taken
  long chunks_ = 0;
  long next_ = 0;  // guarded by m_ for simplicity of the sleep protocol
  ChunkFn fn_ = nullptr;
  void* context_ = nullptr;
};

// Serial or parallel, decided per size of calculation from the times of the
// calls themselves: the first calls of a size alternate between the two, the
// faster on average is kept (a parallel call twice as slow as the serial ones
// ends the trial at once), and the choice is tried again after `recheck` calls, or when
// three calls in a row take much longer than their size's usual time (the
// machine got busier). Each trial that keeps the serial way doubles the calls
// until the next one (up to 16 times), so that parallel attempts on a busy
// machine cost little. Only the timing of whole calls enters; results never
// depend on the choice. Thread-safe.
class ParallelChoice {
 public:
  // `trials` calls per trial (alternately serial and parallel); the parallel
  // way must be faster by `margin` (it takes the other cores too).
  explicit ParallelChoice(int trials = 8, int recheck = 400, double slowFactor = 3.0,
                          double margin = 0.9)
      : trials_(trials), recheck_(recheck), slowFactor_(slowFactor), margin_(margin) {}
  // Whether the next call of this size should run in parallel.
  bool Parallel(long sizeKey);
  // The time the call took in the mode Parallel() returned.
  void Record(long sizeKey, bool parallel, double seconds);

 private:
  struct State {
    int trial = 0;                    // calls of the current trial made (trials_: decided)
    double serial = 0, parallel = 0;  // mean times of the trial's calls
    int serialCalls = 0, parallelCalls = 0;
    bool useParallel = false;
    int calls = 0;        // calls since the decision
    int slow = 0;         // slow calls in a row
    int interval = 0;     // calls until the next trial (0: recheck_)
    double expected = 0;  // running mean time of the chosen mode
  };
  void Decide(State& s, bool parallel);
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
