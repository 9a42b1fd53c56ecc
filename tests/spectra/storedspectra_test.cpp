// The names of the spectra a command stored, as the frame's status line
// shows them, and the report that tells them when the command ends.
#include "spectra/StoredSpectra.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "spectra/Spectrum.h"

namespace {

class RecordingDisplay : public IStoredSpectraDisplay {
 public:
  void ShowStoredSpectra(const std::string& summary) override { shown.push_back(summary); }
  std::vector<std::string> shown;
};

class StoredSpectraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Spectres1D.Clear();
    Spectres2D.Clear();
    Spectres3D.Clear();
    // What the stores held before the command.
    AllocateSpectrum(Spectres1D, "old", 1, 1, 1);
    AllocateSpectrum(Spectres1D, "kept", 1, 1, 1);
    AllocateSpectrum(Spectres2D, "map", 1, 1, 1);
    SetStoredSpectraDisplay(&display);
  }
  void TearDown() override {
    SetStoredSpectraDisplay(nullptr);
    Spectres1D.Clear();
    Spectres2D.Clear();
    Spectres3D.Clear();
  }
  RecordingDisplay display;
};

TEST_F(StoredSpectraTest, NamesEachStoreInTheOrderTheCommandStored) {
  struct Case {
    const char* what;
    void (*command)();
    const char* expected;
  };
  const Case cases[] = {
      {"nothing stored", [] {}, ""},
      {"a value changed in place names nothing",
       [] { GetSpectrum(Spectres1D, "old")->Points(0, 0).Value = 3; }, ""},
      {"two curves",
       [] {
         AllocateSpectrum(Spectres1D, "stabilityP1", 3, 1, 1);
         AllocateSpectrum(Spectres1D, "stabilityP2", 3, 1, 1);
       },
       "1D: stabilityP1, stabilityP2"},
      {"a replaced spectrum counts, the others do not",
       [] { AllocateSpectrum(Spectres1D, "OLD", 2, 1, 1); }, "1D: OLD"},
      {"stores in the order 1D, 2D, 3D",
       [] {
         AllocateSpectrum(Spectres3D, "cube", 1, 1, 1);
         AllocateSpectrum(Spectres2D, "Phi_mod", 2, 2, 1);
         AllocateSpectrum(Spectres1D, "cut", 2, 1, 1);
         AllocateSpectrum(Spectres2D, "Phi_arg", 2, 2, 1);
       },
       "1D: cut; 2D: Phi_mod, Phi_arg; 3D: cube"},
      {"storing order, not slot order",
       [] {
         AllocateSpectrum(Spectres1D, "first", 1, 1, 1);  // slot 3
         DeleteSpectrum(Spectres1D, "old");
         AllocateSpectrum(Spectres1D, "second", 1, 1, 1);  // slot 1
       },
       "1D: first, second"},
      {"a scratch spectrum freed again is not named",
       [] {
         AllocateSpectrum(Spectres2D, "scratch", 1, 1, 1);
         AllocateSpectrum(Spectres2D, "result", 1, 1, 1);
         DeleteSpectrum(Spectres2D, "scratch");
       },
       "2D: result"},
      {"a spectrum moved in whole",
       [] {
         spectre s;
         s.Name = "zelm_pp";
         StoreNewSpectrum(Spectres2D, std::move(s));
       },
       "2D: zelm_pp"},
      {"many: the first ten and the count",
       [] {
         for (int f = 1; f <= 12; ++f)
           AllocateSpectrum(Spectres2D, "Phi_mod" + std::to_string(f), 1, 1, 1);
       },
       "2D: Phi_mod1, Phi_mod2, Phi_mod3, Phi_mod4, Phi_mod5, Phi_mod6, Phi_mod7, Phi_mod8, "
       "Phi_mod9, Phi_mod10, ... (12 in all)"},
  };
  for (const Case& c : cases) {
    SetUp();
    const uint64_t since = LastStoreStamp();
    c.command();
    EXPECT_EQ(StoredSpectraSince(since), c.expected) << c.what;
  }
}

TEST_F(StoredSpectraTest, TheReportTellsTheDisplayOnceWhenTheCommandStoredSomething) {
  { TStoredSpectraReport report; }
  EXPECT_TRUE(display.shown.empty());
  {
    TStoredSpectraReport report;
    AllocateSpectrum(Spectres1D, "ProfileNP", 2, 1, 1);
    AllocateSpectrum(Spectres1D, "ProfileNPerf", 2, 1, 1);
  }
  EXPECT_EQ(display.shown, std::vector<std::string>{"1D: ProfileNP, ProfileNPerf"});
  // A command that fails after storing still names what it stored.
  display.shown.clear();
  try {
    TStoredSpectraReport report;
    AllocateSpectrum(Spectres2D, "DomainsUD", 2, 2, 1);
    throw std::runtime_error("stopped");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(display.shown, std::vector<std::string>{"2D: DomainsUD"});
  // Without a display nothing is told.
  SetStoredSpectraDisplay(nullptr);
  display.shown.clear();
  {
    TStoredSpectraReport report;
    AllocateSpectrum(Spectres1D, "Rexp", 2, 1, 1);
  }
  EXPECT_TRUE(display.shown.empty());
}

// A refusal the command showed stays first; what it stored follows. Nested
// reports belong to the command; the next command starts without the notice.
TEST_F(StoredSpectraTest, TheNamesFollowTheNoticeOfTheCommandNeverReplaceIt) {
  {
    TStoredSpectraReport command;
    NoteCommandNotice("A stretch of 100% x 2000% is refused");
    {
      TStoredSpectraReport redraw;
      AllocateSpectrum(Spectres1D, "C1H", 2, 1, 1);
    }
    AllocateSpectrum(Spectres1D, "PV", 2, 1, 1);
  }
  EXPECT_EQ(display.shown, (std::vector<std::string>{
                               "A stretch of 100% x 2000% is refused; stored 1D: C1H",
                               "A stretch of 100% x 2000% is refused; stored 1D: C1H, PV"}));
  display.shown.clear();
  // A command that shows a notice and stores nothing leaves the line to it.
  {
    TStoredSpectraReport command;
    NoteCommandNotice("refused");
  }
  EXPECT_TRUE(display.shown.empty());
  // The next command names only what it stored; a notice given outside any
  // command is not kept for a later one.
  NoteCommandNotice("outside");
  {
    TStoredSpectraReport command;
    AllocateSpectrum(Spectres1D, "C1V", 2, 1, 1);
  }
  EXPECT_EQ(display.shown, std::vector<std::string>{"1D: C1V"});
}

}  // namespace
