// The thread team under ThreadSanitizer: jobs of every size handed out in
// quick succession by two callers at once, with pauses that let the workers
// fall asleep, and the serial-or-parallel choice fed from both. Every chunk
// runs exactly once and writes what it should; any data race the sanitizer
// sees fails the run. Built and run by scripts/test-sanitize.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "reflectivity/ThreadTeam.h"

namespace {

struct Job {
  std::vector<std::atomic<int>> hits;
  std::vector<double> out;  // plain memory, written by whichever thread runs the chunk
  explicit Job(long n) : hits(n), out(n) {}
};

void Chunk(void* context, long c) {
  Job& job = *static_cast<Job*>(context);
  job.hits[c].fetch_add(1);
  job.out[c] = 2.0 * static_cast<double>(c);
}

}  // namespace

int main() {
  std::atomic<int> wrong{0};
  kernels::ParallelChoice choice;
  auto caller = [&](int seed) {
    for (int j = 0; j < 3000; ++j) {
      const long chunks = 1 + (j * 7 + seed) % 40;
      Job job(chunks);
      kernels::ThreadTeam::Instance().Run(chunks, 1 + (j + seed) % 8, Chunk, &job);
      for (long c = 0; c < chunks; ++c) {
        wrong += job.hits[c].load() != 1 || job.out[c] != 2.0 * static_cast<double>(c);
      }
      const bool parallel = choice.Parallel(chunks);
      choice.Record(chunks, parallel, 1e-6 * static_cast<double>(chunks));
      if (j % 500 == 499) {
        std::this_thread::sleep_for(std::chrono::duration<double>(
            3 * kernels::ThreadTeam::kWatchSeconds));  // the workers fall asleep
      }
    }
  };
  std::thread other(caller, 3);
  caller(0);
  other.join();
  if (wrong.load() != 0) {
    std::fprintf(stderr, "%d chunks ran wrongly\n", wrong.load());
    return 1;
  }
  std::puts("team_race: every chunk ran once");
  return 0;
}
