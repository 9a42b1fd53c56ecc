/*
 * Exercises the swappable message, dialog and clock services. A recording service installed with a
 * Set call logs each call and answers from its queue. Installing nullptr leaves a default that
 * still answers. The date and time texts are built from a TDateTime, whether set by hand or taken
 * from an injected clock.
 */
#include "platform/Services.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

TEST(Services, RecordingMessages) {
  auto owned = std::make_unique<RecordingMessageService>();
  RecordingMessageService* rec = owned.get();
  rec->answers = {MsgButton::No};
  SetMessageService(std::move(owned));
  // The queue holds one No: Information still gives Ok, the first Confirmation takes the No, and
  // the second, with the queue empty, gets Yes.
  EXPECT_EQ(Messages().Show(MsgKind::Information, "done"), MsgButton::Ok);
  EXPECT_EQ(Messages().Show(MsgKind::Confirmation, "sure?", "Veltrane"), MsgButton::No);
  EXPECT_EQ(Messages().Show(MsgKind::Confirmation, "again?"), MsgButton::Yes);
  EXPECT_EQ(rec->texts, (std::vector<std::string>{"done", "sure?", "again?"}));
  EXPECT_EQ(rec->kinds, (std::vector<MsgKind>{MsgKind::Information, MsgKind::Confirmation,
                                              MsgKind::Confirmation}));
  // Captions has an entry for each call, so index 1 is the one given with "sure?".
  EXPECT_EQ(rec->captions[1], "Veltrane");
  SetMessageService(nullptr);
  EXPECT_EQ(Messages().Show(MsgKind::Error, "x"), MsgButton::Ok);
}

TEST(Services, RecordingDialogs) {
  auto owned = std::make_unique<RecordingDialogService>();
  RecordingDialogService* rec = owned.get();
  rec->files = {"/tmp/a.spe"};
  rec->inputs = {"name"};
  SetDialogService(std::move(owned));
  std::string file = "unchanged", text;
  EXPECT_TRUE(Dialogs().OpenFile("Open", "Spectra (*.spe)|*.spe", file));
  EXPECT_EQ(file, "/tmp/a.spe");
  file = "unchanged";
  // An empty file queue counts as a cancel and leaves the output string as it was.
  EXPECT_FALSE(Dialogs().SaveFile("Save", "", file));  // nothing queued: cancelled
  EXPECT_EQ(file, "unchanged");
  EXPECT_TRUE(Dialogs().InputText("Name", "New name:", text));
  EXPECT_EQ(text, "name");
  // The one queued input is used up, so the second request is a cancel.
  EXPECT_FALSE(Dialogs().InputText("Name", "New name:", text));
  // Cancelled calls log their captions too.
  EXPECT_EQ(rec->captions, (std::vector<std::string>{"Open", "Save", "Name", "Name"}));
  SetDialogService(nullptr);
}

TEST(Clock, TextsOfDateAndTime) {
  TDateTime t;
  t.Year = 2004;
  t.Month = 9;
  t.Day = 7;
  t.Hour = 9;
  t.Minute = 5;
  t.Second = 3;
  t.Millisecond = 250;
  // Day, month and year, each zero-padded; the time text drops milliseconds, while SecondsOfDay
  // keeps them: 32400 + 300 + 3.25 = 32703.25.
  EXPECT_EQ(DateText(t), "07/09/2004");
  EXPECT_EQ(TimeText(t), "09:05:03");
  EXPECT_DOUBLE_EQ(SecondsOfDay(t), 9 * 3600 + 5 * 60 + 3.25);
}

TEST(Clock, InjectedClock) {
  TDateTime t;
  t.Year = 2004;
  t.Month = 9;
  t.Day = 17;
  t.Hour = 19;
  t.Minute = 41;
  t.Second = 46;
  auto owned = std::make_unique<FixedClock>(t);
  FixedClock* clock = owned.get();
  SetClock(std::move(owned));
  EXPECT_EQ(DateText(Now()), "17/09/2004");
  EXPECT_EQ(TimeText(Now()), "19:41:46");
  // The raw pointer kept before the move still reaches the installed clock, so the change shows in
  // the next Now().
  clock->now.Second = 47;
  EXPECT_EQ(TimeText(Now()), "19:41:47");
  SetClock(nullptr);
  const TDateTime real = Now();
  EXPECT_GE(real.Year, 2024);
  EXPECT_GE(real.Month, 1);
  EXPECT_LE(real.Month, 12);
  EXPECT_EQ(DateText(real).size(), 10u);
  EXPECT_EQ(TimeText(real).size(), 8u);
}
