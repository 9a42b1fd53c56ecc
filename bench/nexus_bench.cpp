// Saves of a small spectrum onto existing HDF files through the checker
// process (the copy, the save, the two descriptions, the update in place),
// each beside a plain copy of the same file with read and write, as `cp`
// does, measured in the same run:
// - files with one large data item, of each size on the curve (16 MiB to
//   2 GiB by default; VELTRANE_NEXUS_BENCH_MB=64,1024 for some of them, in
//   MiB), each removed once measured; a table at the end gives the median
//   copy and save of each size, their ratio and whether the save is within
//   three copies or 0.5 s;
// - files of a few HDF5 items followed by bytes that are no part of them,
//   which a save cuts off (16 MiB to 2 GiB by default;
//   VELTRANE_NEXUS_BENCH_CUT_MB=1024 for some of them): the save, the tail
//   appended again before each, beside the copy of the file with its tail;
//   a table at the end gives them as the first one does;
// - a file with many small data items (2 000 by default;
//   VELTRANE_NEXUS_BENCH_ITEMS=80000), in groups of 1000
//   (VELTRANE_NEXUS_BENCH_GROUP=1000000 puts a million in one group);
// - a file with one data item of many attributes (1 000 by default;
//   VELTRANE_NEXUS_BENCH_ATTRIBUTES=10000).
// The files are made in the temporary folder and removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <hdf5.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Services.h"
#include "spectra/Spectrum.h"
#include "spectra/nexus/NexusFiles.h"
#include "spectra/nexus/program/CheckProcess.h"

namespace {

namespace fs = std::filesystem;

unsigned long long Setting(const char* name, unsigned long long fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

fs::path Folder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("veltrane_nexus_bench_" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

spectre Curve(double scale) {
  spectre s;
  s.Allocate(64, 1, 1);
  for (int i = 0; i < 64; ++i) {
    s.Points(i, 0, 0).X = i;
    s.Points(i, 0, 0).Value = scale * i;
  }
  return s;
}

// A file of `items` small data items in groups of `inGroup`, one data item of
// `bytes` bytes and one small item with `attributes` attributes, with the
// spectrum's items at its top level.
std::string MakeFile(const std::string& name, unsigned long long bytes, unsigned long long items,
                     unsigned long long inGroup = 1000, unsigned long long attributes = 0) {
  const std::string file = (Folder() / name).string();
  if (fs::exists(file)) return file;
  const hid_t fid = H5Fcreate(file.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  if (bytes > 0) {
    const hsize_t n = bytes / 8, slab = 1 << 20;
    const hid_t space = H5Screate_simple(1, &n, nullptr);
    const hid_t ds =
        H5Dcreate2(fid, "/detector", H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    std::vector<double> values(slab);
    for (hsize_t first = 0; first < n; first += slab) {
      const hsize_t count = std::min(slab, n - first);
      for (hsize_t i = 0; i < count; ++i) values[i] = static_cast<double>(first + i);
      const hid_t mem = H5Screate_simple(1, &count, nullptr);
      H5Sselect_hyperslab(space, H5S_SELECT_SET, &first, nullptr, &count, nullptr);
      H5Dwrite(ds, H5T_NATIVE_DOUBLE, mem, space, H5P_DEFAULT, values.data());
      H5Sclose(mem);
    }
    H5Dclose(ds);
    H5Sclose(space);
  }
  const hsize_t three = 3;
  const hid_t small = H5Screate_simple(1, &three, nullptr);
  const double v[3] = {1, 2, 3};
  hid_t group = -1;
  const unsigned long long perGroup = std::max(inGroup, 1ULL);
  for (unsigned long long k = 0; k < items; ++k) {
    if (k % perGroup == 0) {
      if (group >= 0) H5Gclose(group);
      const std::string g = "/g" + std::to_string(k / perGroup);
      group = H5Gcreate2(fid, g.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    }
    const std::string item = "i" + std::to_string(k);
    const hid_t ds = H5Dcreate2(group, item.c_str(), H5T_IEEE_F64LE, small, H5P_DEFAULT,
                                H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(ds, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v);
    H5Dclose(ds);
  }
  if (group >= 0) H5Gclose(group);
  if (attributes > 0) {
    const hid_t ds = H5Dcreate2(fid, "/attributes", H5T_IEEE_F64LE, small, H5P_DEFAULT, H5P_DEFAULT,
                                H5P_DEFAULT);
    const hid_t scalar = H5Screate(H5S_SCALAR);
    for (unsigned long long a = 0; a < attributes; ++a) {
      const std::string attr = "attribute" + std::to_string(a);
      const hid_t id =
          H5Acreate2(ds, attr.c_str(), H5T_IEEE_F64LE, scalar, H5P_DEFAULT, H5P_DEFAULT);
      const double value = static_cast<double>(a);
      H5Awrite(id, H5T_NATIVE_DOUBLE, &value);
      H5Aclose(id);
    }
    H5Sclose(scalar);
    H5Dclose(ds);
  }
  H5Sclose(small);
  H5Fclose(fid);
  SetNexusCheckRunner(nullptr);
  SaveSpectrumHdf(Curve(1.0), file);
  return file;
}

void UseChecker() {
  SetNexusCheckRunner([](const TNexusCheckTask& task) {
    return RunNexusCheckProcess(NXCHECK_EXE, task, NexusCheckLimitsFor(task.bytes));
  });
}

// Messages are kept: a refusal stops the run with its message.
class TKept : public IMessageService {
 public:
  MsgButton Show(MsgKind, const std::string& text, const std::string&) override {
    last = text;
    return MsgButton::Ok;
  }
  std::string last;
};

// The milliseconds of each iteration, by what was measured ("copy", "save")
// and the size of the file in MiB.
std::map<unsigned long long, std::map<std::string, std::vector<double>>>& Times() {
  static std::map<unsigned long long, std::map<std::string, std::vector<double>>> times;
  return times;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void Save(benchmark::State& state, const std::string& file, std::vector<double>* times = nullptr) {
  auto kept = std::make_unique<TKept>();
  TKept& messages = *kept;
  SetMessageService(std::move(kept));
  UseChecker();
  double scale = 1;
  for (auto _ : state) {
    scale = -scale;
    const auto start = std::chrono::steady_clock::now();
    if (!SaveSpectrumHdf(Curve(scale), file)) {
      state.SkipWithError(("the save was refused: " + messages.last).c_str());
      break;
    }
    if (times) times->push_back(Since(start));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(file)));
}

// Read and write in blocks of 1 MB into a new file, as `cp` does, and sync
// the copy.
void Copy(benchmark::State& state, const std::string& file, std::vector<double>* times = nullptr) {
  const std::string copy = file + ".copy";
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int from = ::open(file.c_str(), O_RDONLY);
    const int to = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (ssize_t n; (n = ::read(from, buffer.data(), buffer.size())) > 0;)
      if (::write(to, buffer.data(), static_cast<std::size_t>(n)) != n)
        state.SkipWithError("write");
    ::fsync(to);
    ::close(to);
    ::close(from);
    if (times) times->push_back(Since(start));
  }
  fs::remove(copy);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(file)));
}

// A list of sizes in MiB from the environment variable `name` ("64,1024"),
// else `fallback`.
std::vector<unsigned long long> SizesFrom(const char* name, const char* fallback) {
  const char* text = std::getenv(name);
  std::vector<unsigned long long> sizes;
  std::stringstream list(text && *text ? text : fallback);
  for (std::string word; std::getline(list, word, ',');)
    if (const unsigned long long mb = std::strtoull(word.c_str(), nullptr, 10); mb > 0)
      sizes.push_back(mb);
  return sizes;
}

// The sizes of the large file, in MiB.
std::vector<unsigned long long> LargeSizes() {
  return SizesFrom("VELTRANE_NEXUS_BENCH_MB", "16,64,128,129,200,300,500,510,520,700,1024,2048");
}

std::string LargeFile(unsigned long long mb) {
  return MakeFile("large" + std::to_string(mb) + ".hdf", mb << 20, 0);
}

double Median(std::vector<double> times) {
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  const std::size_t n = times.size();
  return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

// The save against the synced copy, size by size (`copy` and `save` name
// the times measured).
void PrintCurve(const char* copyName = "copy", const char* saveName = "save") {
  if (Times().empty()) return;
  std::printf("\n%10s %10s %10s %8s %s\n", "size MiB", "copy ms",
              (saveName + std::string(" ms")).c_str(), "ratio", "save <= max(3 x copy, 500 ms)");
  for (const auto& [mb, times] : Times()) {
    const auto copy = times.find(copyName), save = times.find(saveName);
    if (copy == times.end() || save == times.end()) continue;
    const double c = Median(copy->second), v = Median(save->second);
    std::printf("%10llu %10.0f %10.0f %8.2f %s\n", mb, c, v, c > 0 ? v / c : 0.0,
                v <= std::max(3 * c, 500.0) ? "yes" : "NO");
  }
}

// The sizes of the tail a save cuts off, in MiB.
std::vector<unsigned long long> CutSizes() {
  return SizesFrom("VELTRANE_NEXUS_BENCH_CUT_MB", "16,64,256,1024,2048");
}

// The file of `mb` MiB whose tail after its HDF5 data a save cuts off: made
// once, its tail written again (when a save has cut it) before each use.
std::string FileWithTail(unsigned long long mb) {
  const std::string file = MakeFile("tail" + std::to_string(mb) + ".hdf", 0, 0);
  static std::map<std::string, unsigned long long> dataSize;
  if (!dataSize.count(file)) dataSize[file] = fs::file_size(file);
  const unsigned long long size = dataSize[file] + (mb << 20);
  if (fs::file_size(file) == size) return file;
  fs::resize_file(file, dataSize[file]);
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 23);
  for (unsigned long long n = 0; n < mb; ++n)
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) break;
  ::fsync(fd);
  ::close(fd);
  return file;
}

// Saves that cut the tail off, the tail written again (untimed) before each.
void SaveCutting(benchmark::State& state, unsigned long long mb) {
  auto kept = std::make_unique<TKept>();
  TKept& messages = *kept;
  SetMessageService(std::move(kept));
  UseChecker();
  double scale = 1;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string file = FileWithTail(mb);
    UseChecker();  // (a file made new was made without it)
    state.ResumeTiming();
    scale = -scale;
    const auto start = std::chrono::steady_clock::now();
    if (!SaveSpectrumHdf(Curve(scale), file)) {
      state.SkipWithError(("the save was refused: " + messages.last).c_str());
      break;
    }
    Times()[mb]["cut save"].push_back(Since(start));
  }
}

std::string ManyItems() {
  const unsigned long long items = Setting("VELTRANE_NEXUS_BENCH_ITEMS", 2000);
  const unsigned long long group = Setting("VELTRANE_NEXUS_BENCH_GROUP", 1000);
  return MakeFile("items" + std::to_string(items) + "_" + std::to_string(group) + ".hdf", 0, items,
                  group);
}

std::string ManyAttributes() {
  const unsigned long long attributes = Setting("VELTRANE_NEXUS_BENCH_ATTRIBUTES", 1000);
  return MakeFile("attributes" + std::to_string(attributes) + ".hdf", 0, 0, 1000, attributes);
}

void BM_CopyManyItemsFile(benchmark::State& state) { Copy(state, ManyItems()); }
void BM_SaveOntoManyItemsFile(benchmark::State& state) { Save(state, ManyItems()); }
void BM_CopyManyAttributesFile(benchmark::State& state) { Copy(state, ManyAttributes()); }
void BM_SaveOntoManyAttributesFile(benchmark::State& state) { Save(state, ManyAttributes()); }

BENCHMARK(BM_CopyManyItemsFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveOntoManyItemsFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyManyAttributesFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveOntoManyAttributesFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Each size's copy, then its save; the file goes once both are measured.
  for (const unsigned long long mb : LargeSizes()) {
    const std::string size = "/" + std::to_string(mb) + "MiB";
    benchmark::RegisterBenchmark(
        ("BM_CopyLargeFile" + size).c_str(),
        [mb](benchmark::State& state) { Copy(state, LargeFile(mb), &Times()[mb]["copy"]); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark(("BM_SaveOntoLargeFile" + size).c_str(),
                                 [mb](benchmark::State& state) {
                                   const std::string file = LargeFile(mb);
                                   Save(state, file, &Times()[mb]["save"]);
                                   std::error_code ec;
                                   fs::remove(file, ec);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  for (const unsigned long long mb : CutSizes()) {
    const std::string size = "/" + std::to_string(mb) + "MiB";
    benchmark::RegisterBenchmark(
        ("BM_CopyFileWithTail" + size).c_str(),
        [mb](benchmark::State& state) { Copy(state, FileWithTail(mb), &Times()[mb]["cut copy"]); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark(("BM_SaveCuttingTail" + size).c_str(),
                                 [mb](benchmark::State& state) {
                                   SaveCutting(state, mb);
                                   std::error_code ec;
                                   fs::remove(Folder() / ("tail" + std::to_string(mb) + ".hdf"),
                                              ec);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  PrintCurve();
  PrintCurve("cut copy", "cut save");
  benchmark::Shutdown();
  SetNexusCheckRunner(nullptr);
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  return 0;
}
