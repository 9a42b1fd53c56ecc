// The spectrum building, smoothing and store arithmetic commands of the
// script language.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/MemoryLimit.h"
#include "script/core/ScriptInterpreter.h"
#include "script/core/ScriptStoreArithmetic.h"
#include "spectra/Spectrum.h"
#include "tests/platform/address_limit.h"
#include "tests/platform/control_group.h"
#include "tests/script/script_fixture.h"

namespace {

class SpectrumCommandTest : public ScriptCommandTest {
 protected:
  // A curve in the store: X = 0.1 i, the given values.
  static spectre& Curve(spectlist& store, const std::string& name, const std::vector<double>& v) {
    const int n = static_cast<int>(v.size());
    spectre& s = *store.Slot(AllocateSpectrum(store, name, n, 1, 1));
    for (int i = 0; i < n; ++i) {
      s.Points(i, 0).X = 0.1 * i;
      s.Points(i, 0).Value = v[i];
      s.Points(i, 0).Monitor = 2.0;
    }
    return s;
  }
  static std::vector<double> Values(const spectre* s) {
    std::vector<double> v;
    if (s == nullptr) return v;
    for (const TSpectrumPoint& p : s->Points.raw()) v.push_back(p.Value);
    return v;
  }
  static std::vector<double> Values1D(const std::string& name) {
    return Values(GetSpectrum(Spectres1D, name));
  }
};

// ---- building

TEST_F(SpectrumCommandTest, AddspectreAndAddpoint1DFillFromPointOne) {
  Type("addspectre[1,\"R\",5,1,1]");
  for (int n = 1; n <= 3; ++n)
    Type("addpoint1D[R," + std::to_string(10 * n) + "," + std::to_string(n) + ",4]");
  const spectre* r = GetSpectrum(Spectres1D, "R");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Nx, 5);
  EXPECT_EQ(r->FillI, 3);
  EXPECT_EQ(r->Points(0, 0).X, 0.0);
  EXPECT_EQ(r->Points(0, 0).Value, 0.0);
  EXPECT_EQ(r->Points(0, 0).Monitor, 1.0);
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(r->Points(n, 0).X, 10.0 * n);
    EXPECT_EQ(r->Points(n, 0).Value, n);
    EXPECT_EQ(r->Points(n, 0).Monitor, 4.0);
  }
  EXPECT_EQ(r->Points(4, 0).X, 4.0);  // still reset
  // Beyond the end of the fill sequence nothing changes.
  for (int n = 0; n < 3; ++n) Type("addpoint1D[R,99,99,99]");
  EXPECT_EQ(r->Points(4, 0).Value, 99.0);
  EXPECT_EQ(r->Points(0, 0).Value, 0.0);
  EXPECT_EQ(Values(r), (std::vector<double>{0, 1, 2, 3, 99}));
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(SpectrumCommandTest, AddptFillsAMapRowByRowAndClearspectreResetsIt) {
  Type("addspectre[2,\"M\",4,3,1]");
  const spectre* m = GetSpectrum(Spectres2D, "M");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Nx, 4);
  EXPECT_EQ(m->Ny, 3);
  for (int n = 1; n <= 5; ++n) Type("addpt[2,M,1,2,3," + std::to_string(n) + ",5]");
  EXPECT_EQ(m->Points(3, 0).Value, 3.0);
  EXPECT_EQ(m->Points(0, 1).Value, 4.0);
  EXPECT_EQ(m->Points(1, 1).Value, 5.0);
  EXPECT_EQ(m->Points(1, 1).Z, 3.0);
  EXPECT_EQ(m->Points(1, 1).Monitor, 5.0);

  Type("clearspectre[2,M]");
  EXPECT_EQ(m->FillI, 0);
  EXPECT_EQ(m->FillJ, 0);
  EXPECT_EQ(m->Points(1, 1).Value, 0.0);
  EXPECT_EQ(m->Points(1, 1).X, 1.0);
  EXPECT_EQ(m->Points(1, 1).Y, 1.0);
  EXPECT_EQ(m->Points(1, 1).Monitor, 1.0);
}

TEST_F(SpectrumCommandTest, AddspectreRoundsItsSizesHalfToEven) {
  struct Case {
    std::string sizes;
    int nx, ny, nz;
  };
  const Case cases[] = {{"2.5,3.5,1", 2, 4, 1}, {"0,1,1", 0, 1, 1}, {"1,1,0.4", 1, 1, 0}};
  for (const Case& c : cases) {
    Type("addspectre[3,\"C\"," + c.sizes + "]");
    const spectre* s = GetSpectrum(Spectres3D, "C");
    ASSERT_NE(s, nullptr) << c.sizes;
    EXPECT_EQ(s->Nx, c.nx) << c.sizes;
    EXPECT_EQ(s->Ny, c.ny) << c.sizes;
    EXPECT_EQ(s->Nz, c.nz) << c.sizes;
  }
  EXPECT_EQ(Spectres3D.Count(), 1);
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(SpectrumCommandTest, AddspectreRefusesUnusableSizesAndChangesNothing) {
  Curve(Spectres1D, "R", {1, 2, 3});
  const char* bad[] = {"-1,1,1", "1,-2,1", "3e9,1,1", "1,1,sqrt(-1)", "100000,100000,100000"};
  for (const char* sizes : bad) {
    host.errors.clear();
    Type(std::string("addspectre[1,R,") + sizes + "]");
    ASSERT_EQ(host.errors.size(), 1u) << sizes;
    EXPECT_EQ(host.errors[0].rfind("addspectre : ", 0), 0u) << host.errors[0];
    EXPECT_EQ(Values1D("R"), (std::vector<double>{1, 2, 3})) << sizes;
  }
}

// The store says nothing when it is full: addspectre stops the script with
// the message the other commands give, and the store stays as it was. A name
// already stored reuses its slot, so a full store still takes it.
TEST_F(SpectrumCommandTest, AddspectreIntoAFullStoreStopsTheScript) {
  for (int n = 1; n < spectlist::kSlots; ++n)
    AllocateSpectrum(Spectres2D, "k" + std::to_string(n), 10, 10, 1);
  Run({"addspectre[2,\"k999\",10,10,1];"});
  EXPECT_TRUE(host.errors.empty()) << LastError();
  EXPECT_EQ(Spectres2D.Count(), spectlist::kSlots);

  Run({"addspectre[2,\"k1000\",10,10,1];", "addspectre[1,\"after\",3,1,1];"});
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "addspectre : plus de place pour le spectre k1000");
  EXPECT_FALSE(host.timerActive);
  EXPECT_EQ(GetSpectrum(Spectres2D, "k1000"), nullptr);
  EXPECT_EQ(GetSpectrum(Spectres1D, "after"), nullptr);  // the script stopped
  EXPECT_EQ(Spectres2D.Count(), spectlist::kSlots);
  EXPECT_EQ(GetSpectrum(Spectres2D, "k5")->Nx, 10);

  host.errors.clear();
  Run({"addspectre[2,\"K5\",3,4,1];"});
  EXPECT_TRUE(host.errors.empty()) << LastError();
  ASSERT_NE(GetSpectrum(Spectres2D, "k5"), nullptr);
  EXPECT_EQ(GetSpectrum(Spectres2D, "k5")->Ny, 4);
}

// The size limit is the memory this process may take. Under an address-space
// limit, a map beyond it is refused naming that limit; a map within it whose
// allocation still fails says that memory ran short. Neither changes the store.
TEST_F(SpectrumCommandTest, AddspectreUnderAnAddressSpaceLimit) {
  if (!addresslimit::kAvailable) GTEST_SKIP() << "no address-space limit under the sanitizer";
  Curve(Spectres2D, "big", {1, 2, 3});
  const addresslimit::Outcome run =
      addresslimit::RunUnderLimit(std::uint64_t{256} << 20, [this](std::uint64_t limit) {
        // The address-space limit, unless a container or the machine has less.
        const std::uint64_t most =
            std::min<std::uint64_t>(limit / sizeof(TSpectrumPoint), TPointGrid::MaxPoints());
        std::ostringstream out;
        out << most << "\n";
        // Just beyond the limit, then just within it (which the 256 MB left cannot hold).
        for (const std::uint64_t rows : {most / 1000 + 1, most / 1000 - 1}) {
          host.errors.clear();
          Type("addspectre[2,\"big\"," + std::to_string(rows) + ",1000,1]");
          out << LastError() << "\n";
        }
        for (double v : Values(GetSpectrum(Spectres2D, "big"))) out << v << " ";
        return out.str();
      });
  ASSERT_TRUE(run.ended) << run.text;
  std::istringstream in(run.text);
  std::string most, beyond, within, values;
  std::getline(in, most);
  std::getline(in, beyond);
  std::getline(in, within);
  std::getline(in, values);
  const std::uint64_t points = std::stoull(most);
  EXPECT_EQ(beyond, "addspectre : " + std::to_string(points / 1000 + 1) +
                        " x 1000 x 1 points : trop de points (limite " + most + " points)");
  EXPECT_EQ(within, "addspectre : " + std::to_string(points / 1000 - 1) +
                        " x 1000 x 1 points : mémoire insuffisante");
  EXPECT_EQ(values, "1 2 3 ");
}

// Inside a memory control group an allocation does not fail: the kernel stops
// the process. The size check counts what the group already holds and reads
// the group's limit when the command runs. A child in a group of 1 GiB makes
// a map of 48 MB; the limit is lowered to 88 MiB; a second map of 48 MB no
// longer fits beside the first and is refused, and a map beyond the whole
// limit is refused naming it. The program goes on, the first map kept.
TEST_F(SpectrumCommandTest, AddspectreInAMemoryControlGroupCountsWhatTheGroupHolds) {
  if (!addresslimit::kAvailable) GTEST_SKIP() << "the sanitizer's reserve hides the group's limit";
  const controlgroup::Outcome run =
      controlgroup::RunInGroup(std::uint64_t{1} << 30, [this](const std::filesystem::path& limit) {
        std::ostringstream out;
        Type("addspectre[2,\"a\",1200,1000,1]");
        out << LastError() << "\n";
        if (!controlgroup::WriteFile(limit, std::to_string(std::uint64_t{88} << 20)))
          return std::string("the limit cannot be lowered");
        Type("addspectre[2,\"b\",1200,1000,1]");
        out << LastError() << "\n";
        Type("addspectre[2,\"c\",2000,2000,1]");
        out << LastError() << "\n";
        out << Spectres2D.Count() << " " << (GetSpectrum(Spectres2D, "a") != nullptr) << "\n";
        return out.str();
      });
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  ASSERT_TRUE(run.ended) << "signal " << run.signal << (run.hung ? ", hung" : "") << "\n"
                         << run.text;
  // 88 MiB of 40-byte points: 2 306 867.
  EXPECT_EQ(run.text,
            "\n"
            "addspectre : 1200 x 1000 x 1 points : mémoire insuffisante\n"
            "addspectre : 2000 x 2000 x 1 points : trop de points (limite 2306867 points)\n"
            "1 1\n");
}

// Small maps add up: maps of 160 x 160 points (1 024 000 bytes each, below
// the size measured one by one), each under a new name, 100 more than the
// group could hold, in groups of 300 MB (400 maps) and 600 MB (700 maps).
// Without counting them the kernel stops the process; counted, the map that
// would not leave the reserve is refused naming the command, every later one
// too, and the program goes on with the maps it made.
TEST_F(SpectrumCommandTest, ManySmallMapsInAMemoryControlGroupEndInShortMemory) {
  if (!addresslimit::kAvailable) GTEST_SKIP() << "the sanitizer's reserve hides the group's limit";
  constexpr std::uint64_t kMB = 1000000;
  const auto Maps = [](std::uint64_t group) { return static_cast<int>(group / kMB) + 100; };
  for (const std::uint64_t group : {300 * kMB, 600 * kMB}) {
    SCOPED_TRACE(group);
    const controlgroup::Outcome run =
        controlgroup::RunInGroup(group, [this, group, &Maps](const std::filesystem::path&) {
          std::ostringstream out;
          int refused = 0;
          std::string first;
          for (int n = 1; n <= Maps(group); ++n) {
            host.errors.clear();
            Type("addspectre[2,\"k" + std::to_string(n) + "\",160,160,1]");
            if (host.errors.empty()) continue;
            if (refused++ == 0) first = host.errors.back();
          }
          // The program goes on: a small command after the refusals runs.
          host.errors.clear();
          Type("x=7");
          out << Spectres2D.Count() << "\n"
              << refused << "\n"
              << first << "\n"
              << host.errors.size() << "\n";
          return out.str();
        });
    if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
    ASSERT_TRUE(run.ended) << "signal " << run.signal << (run.hung ? ", hung" : "") << "\n"
                           << run.text;
    std::istringstream in(run.text);
    int made = 0, refused = 0, after = -1;
    std::string first;
    in >> made >> refused;
    in.ignore();
    std::getline(in, first);
    in >> after;
    EXPECT_EQ(first, "addspectre : 160 x 160 x 1 points : mémoire insuffisante");
    EXPECT_EQ(made + refused, Maps(group));
    EXPECT_EQ(after, 0);
    // The maps made fill the group but for the reserve and what the test
    // process itself holds (under 100 MB).
    const auto limitMaps = static_cast<int>((group - memlimit::kReserveBytes) / 1024000);
    EXPECT_LT(made, limitMaps);
    EXPECT_GT(made, limitMaps - 100);
  }
}

// File cache the group can drop before it stops a process does not count as
// held: in a group of 600 MB whose process wrote a file of 400 MB and read it
// twice (the cache then active), a map of 160 MB is made.
TEST_F(SpectrumCommandTest, AMapFitsBesideFileCacheTheGroupCanDrop) {
  if (!addresslimit::kAvailable) GTEST_SKIP() << "the sanitizer's reserve hides the group's limit";
  UseScratchFolder("filecache");
  const std::filesystem::path file = dir / "cache.bin";
  constexpr std::uint64_t kMB = 1000000;
  const controlgroup::Outcome run = controlgroup::RunInGroup(
      600 * kMB, [this, &file](const std::filesystem::path& limit) -> std::string {
        std::vector<char> block(std::size_t{1} << 20, 'c');
        {
          std::ofstream out(file, std::ios::binary);
          for (int n = 0; n < 400; ++n) out.write(block.data(), static_cast<long>(block.size()));
          if (!out) return "the file cannot be written";
        }
        ::sync();  // written back: clean cache the kernel can drop
        for (int pass = 0; pass < 2; ++pass) {
          std::ifstream in(file, std::ios::binary);
          while (in.read(block.data(), static_cast<long>(block.size()))) {
          }
        }
        std::ifstream statFile(limit.parent_path() / "memory.stat");
        const std::string stat((std::istreambuf_iterator<char>(statFile)),
                               std::istreambuf_iterator<char>());
        Type("addspectre[2,\"a1\",2000,2000,1]");
        const spectre* a1 = GetSpectrum(Spectres2D, "a1");
        return LastError() + "\n" + std::to_string(a1 != nullptr && a1->Points.size() == 4000000) +
               "\n" + stat;
      });
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  ASSERT_TRUE(run.ended) << "signal " << run.signal << (run.hung ? ", hung" : "") << "\n"
                         << run.text;
  EXPECT_EQ(run.text.substr(0, 3), "\n1\n") << run.text;
}

// Memory the program has freed is free again. Maps of 100 x 100 points are
// made under new names until memory runs short (after a larger map made and
// deleted, as a session goes: the allocator then keeps maps of this size in
// its own heap instead of handing them back to the system one by one), then
// maps of 10 x 10 until these too are refused (memory is then used up to the
// reserve); a script deletes them all; then a map of 10 x 10 and as many maps
// of 100 x 100 as before are made, give or take one.
class FreedMemoryTest : public SpectrumCommandTest {
 protected:
  static constexpr int kMostMaps = 3000;
  // Makes maps "<prefix>1", "<prefix>2", ... of nx x ny points until one is
  // refused; the number made.
  int MakeUntilRefused(const std::string& prefix, int nx, int ny, std::string& refusal) {
    for (int n = 1; n <= kMostMaps; ++n) {
      host.errors.clear();
      Type("addspectre[2,\"" + prefix + std::to_string(n) + "\"," + std::to_string(nx) + "," +
           std::to_string(ny) + ",1]");
      if (!host.errors.empty()) {
        refusal = host.errors.back();
        return n - 1;
      }
    }
    return kMostMaps;
  }
  std::string MakeDeleteAndMakeAgain() {
    std::ostringstream out;
    Type("addspectre[2,\"w\",1000,250,1]");
    Type("del2D[w]");
    std::string refusal, smallRefusal;
    const int made = MakeUntilRefused("k", 100, 100, refusal);
    const int small = MakeUntilRefused("s", 10, 10, smallRefusal);
    out << made << "\n" << refusal << "\n" << smallRefusal << "\n";
    std::vector<std::string> deletions;
    for (int n = 1; n <= made; ++n) deletions.push_back("del2D[k" + std::to_string(n) + "]");
    for (int n = 1; n <= small; ++n) deletions.push_back("del2D[s" + std::to_string(n) + "]");
    host.errors.clear();
    Run(deletions, made + small + 10);
    out << Spectres2D.Count() << " " << host.errors.size() << " " << LastError() << "\n";
    host.errors.clear();
    Type("addspectre[2,\"t0\",10,10,1]");
    out << LastError() << "\n";
    out << MakeUntilRefused("k", 100, 100, refusal) << "\n";
    return out.str();
  }
  // Checks the text MakeDeleteAndMakeAgain returned.
  static void ExpectAsManyAgain(const std::string& text) {
    std::istringstream in(text);
    int made = 0, left = -1, errors = -1, again = 0;
    std::string refusal, smallRefusal, deleted, small;
    in >> made;
    in.ignore();
    std::getline(in, refusal);
    std::getline(in, smallRefusal);
    in >> left >> errors;
    std::getline(in, deleted);
    std::getline(in, small);
    in >> again;
    EXPECT_GT(made, 20) << text;
    EXPECT_LT(made, kMostMaps) << text;
    EXPECT_EQ(refusal, "addspectre : 100 x 100 x 1 points : mémoire insuffisante") << text;
    EXPECT_EQ(smallRefusal, "addspectre : 10 x 10 x 1 points : mémoire insuffisante") << text;
    EXPECT_EQ(left, 0) << text;
    EXPECT_EQ(errors, 0) << text;
    EXPECT_EQ(small, "") << text;
    EXPECT_GE(again, made - 1) << text;
    EXPECT_LE(again, made + 1) << text;
  }
};

TEST_F(FreedMemoryTest, InAMemoryControlGroup) {
  if (!addresslimit::kAvailable) GTEST_SKIP() << "the sanitizer's reserve hides the group's limit";
  const controlgroup::Outcome run = controlgroup::RunInGroup(
      std::uint64_t{100} << 20,
      [this](const std::filesystem::path&) { return MakeDeleteAndMakeAgain(); });
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  ASSERT_TRUE(run.ended) << "signal " << run.signal << (run.hung ? ", hung" : "") << "\n"
                         << run.text;
  ExpectAsManyAgain(run.text);
}

TEST_F(FreedMemoryTest, UnderAnAddressSpaceLimit) {
  if (!addresslimit::kAvailable) GTEST_SKIP() << "no address-space limit under the sanitizer";
  const addresslimit::Outcome run = addresslimit::RunUnderLimit(
      std::uint64_t{100} << 20, [this](std::uint64_t) { return MakeDeleteAndMakeAgain(); });
  ASSERT_TRUE(run.ended) << run.text;
  ExpectAsManyAgain(run.text);
}

TEST_F(SpectrumCommandTest, ADimensionOtherThanOneTwoOrThreeDoesNothing) {
  Curve(Spectres1D, "R", {1, 2, 3});
  for (const char* dimension : {"1.5", "2.0001", "0", "4", "-1"}) {
    const std::string d = dimension;
    Type("addspectre[" + d + ",\"R\",7,1,1]");
    Type("addspectre[" + d + ",\"new\",7,1,1]");
    Type("clearspectre[" + d + ",R]");
    Type("addpt[" + d + ",R,1,1,1,1,1]");
    Type("SetComment[" + d + ",R,\"c\"]");
    Type("SetExpCond[" + d + ",R,\"e\",1]");
  }
  const spectre* r = GetSpectrum(Spectres1D, "R");
  EXPECT_EQ(Values(r), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(r->Comment, "");
  EXPECT_EQ(r->NbExpCond, 0);
  EXPECT_EQ(r->FillI, 0);
  EXPECT_EQ(Spectres1D.Count() + Spectres2D.Count() + Spectres3D.Count(), 1);
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(SpectrumCommandTest, SetCommentAndSetExpCond) {
  Curve(Spectres1D, "R", {1});
  Spectres2D.Slot(AllocateSpectrum(Spectres2D, "M", 1, 1, 1));
  Type("n=3");
  Type("SetComment[1,R,\"run \",n]");
  EXPECT_EQ(GetSpectrum(Spectres1D, "R")->Comment, "run 3");
  Type("SetComment[1,\"r\",\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",\"h\",\"i\"]");
  EXPECT_EQ(GetSpectrum(Spectres1D, "R")->Comment, "abcdefgh");

  Type("SetExpCond[2,M,\"lambda\",0.5]");
  Type("SetExpCond[2,M,\"lambda\",0.75]");
  const spectre* m = GetSpectrum(Spectres2D, "M");
  ASSERT_EQ(m->NbExpCond, 1);
  EXPECT_EQ(m->ExpCond[0].Name, "lambda");
  EXPECT_EQ(m->ExpCond[0].Value, 0.75);
  // A name in no store: nothing.
  Type("SetExpCond[1,\"ghost\",\"lambda\",1]");
  Type("SetComment[3,\"ghost\",\"x\"]");
  Type("addpoint1D[\"ghost\",1,1,1]");
  Type("clearspectre[1,\"ghost\"]");
  EXPECT_EQ(Spectres1D.Count() + Spectres2D.Count() + Spectres3D.Count(), 2);
  EXPECT_TRUE(host.errors.empty());
}

// ---- smoothing

TEST_F(SpectrumCommandTest, Smooth1DAveragesOverTheBoxAndKeepsTheEdges) {
  struct Case {
    std::vector<double> source;
    std::string width;
    std::vector<double> result;
  };
  const Case cases[] = {
      {{0, 3, 6, 3, 0}, "3", {0, 3, 4, 3, 0}},
      {{0, 3, 6, 3, 0}, "1", {0, 3, 6, 3, 0}},
      {{0, 3, 6, 3, 0}, "5", {0, 3, 2.4, 3, 0}},
      {{1, 2, 4, 8}, "5", {1, 2, 4, 8}},  // h = 2 >= Nx / 2: a copy
      {{1, 2, 4, 8}, "11", {1, 2, 4, 8}},
      {{0, 3, 6, 3, 0}, "2.6", {0, 3, 4, 3, 0}},  // rounded to 3
  };
  for (const Case& c : cases) {
    spectre& a = Curve(Spectres1D, "A", c.source);
    a.TypeX = "deg";
    a.Comment = "source";
    a.MonitorCount = 7;
    SetSpectrumExpCond(a, "T", 1);
    Type("Smooth1D[A," + c.width + ",\"B\"]");
    const spectre* b = GetSpectrum(Spectres1D, "B");
    ASSERT_NE(b, nullptr) << c.width;
    EXPECT_EQ(Values(b), c.result) << c.width;
    EXPECT_EQ(b->TypeX, "deg");
    EXPECT_EQ(b->Comment, "");
    EXPECT_EQ(b->NbExpCond, 0);
    EXPECT_EQ(b->MonitorCount, 0.0);
    for (int i = 0; i < b->Nx; ++i) {
      EXPECT_EQ(b->Points(i, 0).X, 0.1 * i);
      EXPECT_EQ(b->Points(i, 0).Monitor, 1.0);
    }
  }
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(SpectrumCommandTest, Smooth1DIntoItsSourceSmoothsInPlace) {
  Curve(Spectres1D, "A", {0, 3, 6, 3, 0});
  Type("Smooth1D[\"A\",3,\"A\"]");
  EXPECT_EQ(Values1D("A"), (std::vector<double>{0, 3, 4, 3, 0}));
  EXPECT_EQ(Spectres1D.Count(), 1);
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(SpectrumCommandTest, Smooth2DAveragesOverTheSquare) {
  spectre& ones = *Spectres2D.Slot(AllocateSpectrum(Spectres2D, "M", 3, 3, 1));
  for (TSpectrumPoint& p : ones.Points.raw()) p.Value = 1;
  Type("Smooth2D[M,3,\"N\"]");
  EXPECT_EQ(Values(GetSpectrum(Spectres2D, "N")), std::vector<double>(9, 1.0));

  // 4 x 3 map of 10 i + j: the inner points (1, 1) and (2, 1) become their
  // squares' means; edge points keep their values.
  spectre& m = *Spectres2D.Slot(AllocateSpectrum(Spectres2D, "M", 4, 3, 1));
  m.TypeX = "x";
  m.TypeY = "y";
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) {
      m.Points(i, j).Value = (i == 2 && j == 2) ? 100 : 10 * i + j;
      m.Points(i, j).Y = 0.5 * j;
    }
  Type("Smooth2D[M,3,\"N\"]");
  const spectre* n = GetSpectrum(Spectres2D, "N");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Nx, 4);
  EXPECT_EQ(n->Ny, 3);
  EXPECT_EQ(n->TypeX, "x");
  EXPECT_EQ(n->TypeY, "y");
  EXPECT_DOUBLE_EQ(n->Points(1, 1).Value, (0 + 1 + 2 + 10 + 11 + 12 + 20 + 21 + 100) / 9.0);
  EXPECT_DOUBLE_EQ(n->Points(2, 1).Value, (10 + 11 + 12 + 20 + 21 + 100 + 30 + 31 + 32) / 9.0);
  EXPECT_EQ(n->Points(0, 1).Value, 1.0);
  EXPECT_EQ(n->Points(3, 2).Value, 32.0);
  EXPECT_EQ(n->Points(2, 2).Value, 100.0);
  EXPECT_EQ(n->Points(3, 2).Y, 1.0);
  EXPECT_EQ(n->Points(3, 2).X, 3.0);
  // In place.
  Type("Smooth2D[M,3,M]");
  EXPECT_EQ(Values(GetSpectrum(Spectres2D, "M")), Values(n));
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(SpectrumCommandTest, SmoothingRefusesWidthsThatAreNoPositiveOddNumber) {
  Curve(Spectres1D, "A", {0, 3, 6, 3, 0});
  Curve(Spectres1D, "B", {9});
  Spectres2D.Slot(AllocateSpectrum(Spectres2D, "M", 3, 3, 1));
  for (const char* width : {"2", "0", "-3", "4", "1.5", "sqrt(-1)", "5e9"}) {
    for (const char* command : {"Smooth1D[A,", "Smooth2D[M,"}) {
      host.errors.clear();
      Type(std::string(command) + width + ",\"B\"]");
      ASSERT_EQ(host.errors.size(), 1u) << command << width;
      EXPECT_NE(host.errors[0].find("argument 2"), std::string::npos) << host.errors[0];
      EXPECT_FALSE(host.timerActive);
    }
  }
  EXPECT_EQ(Values1D("B"), std::vector<double>{9});
  EXPECT_EQ(GetSpectrum(Spectres2D, "B"), nullptr);
}

// A source that is not there, or a result that replaces its source, is told
// in the logbook; the command does not halt the script.
TEST_F(SpectrumCommandTest, SmoothingLogsAMissingSourceAndAResultInPlace) {
  Curve(Spectres1D, "A", {0, 3, 6, 3, 0});
  Curve(Spectres1D, "B", {9});
  spectre& m = *Spectres2D.Slot(AllocateSpectrum(Spectres2D, "M", 3, 3, 1));
  for (TSpectrumPoint& p : m.Points.raw()) p.Value = 1;
  const struct {
    std::string statement, logLine;
  } cases[] = {
      {"Smooth1D[\"ghost\",3,\"B\"]", "!! echec Smooth1D : ghost non trouvé"},
      {"Smooth2D[\"ghost\",3,\"B\"]", "!! echec Smooth2D : ghost non trouvé"},
      {"Smooth1D[\"A\",3,\"a\"]", "Smooth1D : A remplacé par son lissage"},
      {"Smooth2D[M,3,M]", "Smooth2D : M remplacé par son lissage"},
  };
  for (const auto& c : cases) {
    host.logLines.clear();
    Type(c.statement);
    EXPECT_EQ(host.logLines, std::vector<std::string>{c.logLine}) << c.statement;
  }
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(Values1D("B"), std::vector<double>{9});
  EXPECT_EQ(Values1D("A"), (std::vector<double>{0, 3, 4, 3, 0}));
  // In a script the next statement runs.
  host.logLines.clear();
  Run({"Smooth1D[\"ghost\",3,\"B\"];", "addcomment[\"next\"];"});
  EXPECT_EQ(host.logLines,
            (std::vector<std::string>{"!! echec Smooth1D : ghost non trouvé", "next"}));
}

// ---- store arithmetic

TEST_F(SpectrumCommandTest, TwoSpectraMembersWorkInTheOneDimensionalStoreOnly) {
  struct Case {
    std::string command;
    std::vector<double> c;
  };
  const Case cases[] = {
      {"add1D", {5, 6, 9}},        {"addSpectre1D", {5, 6, 9}},
      {"sub1D", {-3, -2, -3}},     {"subSpectre1D", {-3, -2, -3}},
      {"mult1D", {4, 8, 18}},      {"multSpectre1D", {4, 8, 18}},
      {"div1D", {0.25, 0.5, 0.5}}, {"divSpectre1D", {0.25, 0.5, 0.5}},
  };
  for (const Case& c : cases) {
    ClearStores();
    Curve(Spectres1D, "A", {1, 2, 3});
    Curve(Spectres1D, "B", {4, 4, 6});
    Curve(Spectres2D, "C", {7});
    Type(c.command + "[A,B,\"C\"]");
    EXPECT_EQ(Values1D("C"), c.c) << c.command;
    EXPECT_EQ(Values(GetSpectrum(Spectres2D, "C")), std::vector<double>{7}) << c.command;
  }
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(SpectrumCommandTest, ScalarMembersTakeTheNumberFirst) {
  struct Case {
    std::string command;
    std::vector<double> b;
  };
  const Case cases[] = {
      {"scalAdd1D", {4, 5, 6}},
      {"scalAddSpectre1D", {4, 5, 6}},
      {"scalSub1D", {-2, -1, 0}},
      {"scalSubSpectre1D", {-2, -1, 0}},
      {"scalMult1D", {3, 6, 9}},
      {"scalMultSpectre1D", {3, 6, 9}},
      {"scalDiv1D", {1 / 3.0, 2 / 3.0, 1}},
      {"scalDivSpectre1D", {1 / 3.0, 2 / 3.0, 1}},
  };
  Type("k=1.5");
  for (const Case& c : cases) {
    ClearStores();
    Curve(Spectres1D, "A", {1, 2, 3});
    Type(c.command + "[2*k,A,\"B\"]");
    EXPECT_EQ(Values1D("B"), c.b) << c.command;
  }
  // Division by 0 is refused by the operation: B keeps what it held.
  Type("scalDiv1D[0,A,\"B\"]");
  Type("scalDivSpectre1D[0,A,B]");
  EXPECT_EQ(Values1D("B"), (std::vector<double>{1 / 3.0, 2 / 3.0, 1}));
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(SpectrumCommandTest, AfterDel1DTheNameIsAnExpressionAndTheScriptGoesOn) {
  Curve(Spectres1D, "A", {1, 2});
  Curve(Spectres1D, "B", {3, 4});
  Run({"del1D[A];", "add1D[A,B,\"C\"];", "delSpectre1D[\"nothing\"];", "addcomment[\"end\"];"});
  EXPECT_EQ(GetSpectrum(Spectres1D, "A"), nullptr);
  EXPECT_EQ(GetSpectrum(Spectres1D, "C"), nullptr);
  EXPECT_NE(GetSpectrum(Spectres1D, "B"), nullptr);
  EXPECT_EQ(host.logLines, std::vector<std::string>{"end"});
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(interp.ScriptRunning, 0);
}

TEST_F(SpectrumCommandTest, TheForwardersWorkOnTheStoreTheyAreGiven) {
  Curve(Spectres2D, "A", {1, 2});
  Curve(Spectres2D, "B", {3, 5});
  ScriptArguments args;
  args.Strings[1] = "A";
  args.Strings[2] = "B";
  args.Strings[3] = "C";
  ScriptCall call(interp, "add2D", args, 1, "add2D[A,B,\"C\"];");
  StoreAdd(call, Spectres2D);
  EXPECT_EQ(Values(GetSpectrum(Spectres2D, "C")), (std::vector<double>{4, 7}));
  EXPECT_EQ(GetSpectrum(Spectres1D, "C"), nullptr);

  ScriptArguments scalar;
  scalar.Numbers[1] = 10;
  scalar.Strings[2] = "A";
  scalar.Strings[3] = "D";
  ScriptCall scalarCall(interp, "scalMult3D", scalar, 1, "");
  Curve(Spectres3D, "A", {1, 2});
  StoreScalarMultiply(scalarCall, Spectres3D);
  EXPECT_EQ(Values(GetSpectrum(Spectres3D, "D")), (std::vector<double>{10, 20}));

  ScriptArguments del;
  del.Strings[1] = "a";
  ScriptCall delCall(interp, "del2D", del, 1, "");
  StoreDelete(delCall, Spectres2D);
  EXPECT_EQ(GetSpectrum(Spectres2D, "A"), nullptr);
  EXPECT_NE(GetSpectrum(Spectres3D, "A"), nullptr);
}

}  // namespace
