// The busy wait and the sound notices of the simulation window.
#include <gtest/gtest.h>

#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/TVeltraneWindow.h"
#include "app_support.h"
#include "platform/Paths.h"
#include "platform/Services.h"

namespace {

// A clock that moves on by a fixed step at every reading.
class SteppingClock : public IClock {
 public:
  SteppingClock(TDateTime start, int stepMs) : now_(start), stepMs_(stepMs) {}
  // The time before the step is returned, so the first reading is the start itself; each reading
  // then carries whole seconds into seconds, minutes, hours and the day, which is what lets a wait
  // cross midnight.
  TDateTime Now() const override {
    const TDateTime t = now_;
    now_.Millisecond += stepMs_;
    while (now_.Millisecond >= 1000) {
      now_.Millisecond -= 1000;
      if (++now_.Second == 60) {
        now_.Second = 0;
        if (++now_.Minute == 60) {
          now_.Minute = 0;
          if (++now_.Hour == 24) {
            now_.Hour = 0;
            ++now_.Day;
          }
        }
      }
    }
    ++readings;
    last = t;
    return t;
  }
  // Mutable because Now() is const; the tests read the count and the last time returned after the
  // wait.
  mutable int readings = 0;
  mutable TDateTime last;

 private:
  mutable TDateTime now_;
  int stepMs_;
};

class WaitSecondsTest : public ::testing::Test {
 protected:
  void TearDown() override { SetClock(nullptr); }
  // The clock's ownership passes to SetClock while the test keeps a raw pointer to inspect it;
  // TearDown installs nullptr after every test.
  SteppingClock* Install(TDateTime start, int stepMs) {
    auto clock = std::make_unique<SteppingClock>(start, stepMs);
    SteppingClock* raw = clock.get();
    SetClock(std::move(clock));
    return raw;
  }
};

TEST_F(WaitSecondsTest, CrossesMidnight) {
  TDateTime start;
  start.Hour = 23;
  start.Minute = 59;
  start.Second = 59;
  SteppingClock* clock = Install(start, 250);
  TVeltraneWindow::WaitSeconds(2);
  // Started at 23:59:59.000: ends at the first reading more than 2 s later,
  // 00:00:01.250 of the next day.
  EXPECT_EQ(clock->last.Hour, 0);
  EXPECT_EQ(clock->last.Minute, 0);
  EXPECT_EQ(clock->last.Second, 1);
  EXPECT_EQ(clock->last.Millisecond, 250);
  // With 250 ms steps the readings run 23:59:59.000, .250, .500, .750, 00:00:00.000 … 00:00:01.000
  // (exactly 2 s, not enough), then 00:00:01.250: the start reading plus nine more, ten in all.
  EXPECT_EQ(clock->readings, 10);
}

TEST_F(WaitSecondsTest, EndsOnlyWhenMoreThanNSecondsHavePassed) {
  TDateTime start;
  start.Hour = 10;
  SteppingClock* clock = Install(start, 500);
  TVeltraneWindow::WaitSeconds(3);
  // 3.0 s is not enough: the wait ends at 3.5 s.
  EXPECT_EQ(clock->last.Second, 3);
  // Readings fall at 0, 0.5, … 3.0 s; 3.0 s is not more than 3, so the wait only stops at 3.5 s.
  EXPECT_EQ(clock->last.Millisecond, 500);
}

TEST_F(WaitSecondsTest, ProcessesPendingMessages) {
  TDateTime start;
  Install(start, 100);
  bool ran = false;
  // A zero-delay timer only fires when the event loop runs, so ran becomes true only if the wait
  // processes pending events, even for a wait of 0 s.
  QTimer::singleShot(0, [&ran] { ran = true; });
  TVeltraneWindow::WaitSeconds(0);
  EXPECT_TRUE(ran);
}

TEST(SoundNotice, SilentWhileVoiceMessagesAreOff) {
  TestProgramFolder folder("notices_test");
  CopyDefaultWorkbook(folder.dir);
  RecordingMessageService* recorded = folder.messages;
  TVeltraneWindow window;
  window.FormCreate();
  EXPECT_FALSE(window.VoiceMessages());
  EXPECT_FALSE(window.PlaySoundNotice("The_Fit_Is_Finished"));
  // A missing file stays silent too, and reports nothing.
  window.SetVoiceMessages(true);
  EXPECT_FALSE(window.PlaySoundNotice("No_Such_Notice"));
  EXPECT_TRUE(recorded->texts.empty());
}

TEST(SoundNotice, FileBesideTheProgram) {
  TestProgramFolder folder("notices_test");
  CopyDefaultWorkbook(folder.dir);
  TVeltraneWindow window;
  window.FormCreate();
  // StartupFolder ends with a slash, so the notice file is that folder plus the name plus ".wav".
  EXPECT_EQ(StartupFolder, paths::ProgramFolder().string() + "/");
  EXPECT_EQ(TVeltraneWindow::SoundNoticeFile("The_Fit_Is_Finished"),
            StartupFolder + "The_Fit_Is_Finished.wav");
}

TEST(SoundNotice, BuildMakesTheSpokenFiles) {
  for (const char* name : {"The_Fit_Is_Finished", "The_stability_plot_is_ready"}) {
    const std::filesystem::path file =
        std::filesystem::path(VELTRANE_BIN_DIR) / (std::string(name) + ".wav");
    // The spoken files are made at build time only when espeak-ng was present; otherwise the test
    // is skipped rather than failed.
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "espeak-ng was not available at build time";
    std::ifstream in(file, std::ios::binary);
    // Zero-filled so a file shorter than 12 bytes compares against zeros; a RIFF file has "RIFF"
    // at byte 0 and "WAVE" at byte 8.
    char header[12] = {};
    in.read(header, sizeof header);
    EXPECT_EQ(std::string(header, 4), "RIFF") << name;
    EXPECT_EQ(std::string(header + 8, 4), "WAVE") << name;
    // More than 1000 bytes, so the file holds sound samples and not just a header.
    EXPECT_GT(std::filesystem::file_size(file), 1000u) << name;
  }
}

}  // namespace
