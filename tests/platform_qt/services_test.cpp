// Dialog filters, settings on QSettings, window placement, the process runner
// and the sound player.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include "platform/qt/ProcessRunner.h"
#include "platform/qt/QtServices.h"
#include "platform/qt/QtSettings.h"
#include "platform/qt/SoundPlayer.h"
#include "platform/qt/WindowPlacement.h"

namespace {

TEST(DialogFilters, PairsBecomeQtFilters) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"texte file (*.txt)|*.txt|data files (*.dat)|*.dat",
       "texte file (*.txt);;data files (*.dat)"},
      {"Excel 5|*.xls", "Excel 5 (*.xls)"},
      {"*.1D|*.1D*|autre|*.*", "*.1D (*.1D*);;autre (*.*)"},
      {"tout|*.*|raw|*.raw|Spectre|*.spe", "tout (*.*);;raw (*.raw);;Spectre (*.spe)"},
      {"images|*.bmp;*.gif", "images (*.bmp *.gif)"},
      {"Text files (*.txt)", "Text files (*.txt)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToQtFilter(c.in).toStdString(), c.out) << c.in;

  EXPECT_EQ(DefaultSuffixOf("*.1D|*.1D"), QStringLiteral("1D"));
  EXPECT_EQ(DefaultSuffixOf("html|*.html"), QStringLiteral("html"));
  EXPECT_EQ(DefaultSuffixOf("tout|*.*|raw|*.raw"), QString());
  EXPECT_EQ(DefaultSuffixOf("Text files (*.txt)"), QStringLiteral("txt"));
}

TEST(DialogFilters, AConfirmedFileBecomesTheCurrentFolder) {
  const QString before = QDir::currentPath();
  QTemporaryDir dir;
  SetCurrentFolderFromFile(dir.filePath(QStringLiteral("data.txt")));
  EXPECT_EQ(QFileInfo(QDir::currentPath()).canonicalFilePath(),
            QFileInfo(dir.path()).canonicalFilePath());
  QDir::setCurrent(before);
}

TEST(QtSettingsStore, NamesWithoutRegardToCase) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("settings.ini"));
  {
    QtSettings s(file);
    EXPECT_FALSE(s.Has("QNL_programs", "RepertoireManip"));
    EXPECT_EQ(s.ReadString("QNL_programs", "RepertoireManip", "none"), "none");
    s.WriteString("QNL_programs", "RepertoireManip", "/data/MyData");
    s.WriteString("qnl_PROGRAMS", "REPERTOIREMANIP", "/data/Other");  // same value
    s.WriteString("\\QNL_programs\\Sub", "currentfile", "logFile");
    s.WriteFloat("Scan", "Step", 0.01);
    s.Sync();
    EXPECT_TRUE(s.Has("qnl_programs", "repertoiremanip"));
    EXPECT_EQ(s.ReadString("QNL_Programs", "repertoireManip"), "/data/Other");
    EXPECT_EQ(s.ReadString("QNL_programs/sub", "CurrentFile"), "logFile");
    EXPECT_DOUBLE_EQ(s.ReadFloat("scan", "STEP", 0), 0.01);
  }
  // One key in the file, with its first spelling.
  QSettings raw(file, QSettings::IniFormat);
  raw.beginGroup(QStringLiteral("QNL_programs"));
  EXPECT_EQ(raw.childKeys(), QStringList{QStringLiteral("RepertoireManip")});
  EXPECT_EQ(raw.value(QStringLiteral("RepertoireManip")).toString(), QStringLiteral("/data/Other"));
}

TEST(WindowPlacementKeeper, SavesAndRestoresPlaceAndState) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("placement.ini"));
  WindowPlacement keeper(file);

  QWidget parent;
  parent.resize(800, 600);
  QWidget child(&parent);
  child.setObjectName(QStringLiteral("VTGraph1Dform"));
  child.setGeometry(30, 40, 300, 200);
  keeper.Save(&child);

  QWidget parent2;
  parent2.resize(800, 600);
  QWidget child2(&parent2);
  child2.setObjectName(QStringLiteral("VTGraph1Dform"));
  EXPECT_TRUE(keeper.Restore(&child2));
  EXPECT_EQ(child2.geometry(), QRect(30, 40, 300, 200));

  QWidget other(&parent2);
  other.setObjectName(QStringLiteral("NeverSaved"));
  const QRect before = other.geometry();
  EXPECT_FALSE(keeper.Restore(&other));
  EXPECT_EQ(other.geometry(), before);

  QWidget top;
  top.setGeometry(100, 120, 400, 300);
  keeper.Save(&top, QStringLiteral("Frame"));
  QWidget top2;
  EXPECT_TRUE(keeper.Restore(&top2, QStringLiteral("Frame")));
  EXPECT_EQ(top2.size(), QSize(400, 300));
}

TEST(ProcessRunnerTest, ArgumentsArePassedAsTheyAreInTheGivenFolder) {
  QTemporaryDir dir;
  ProcessRunner runner;
  QSignalSpy finished(&runner, &ProcessRunner::Finished);
  // No shell: the blank and the ";" stay inside the one file name.
  ASSERT_TRUE(runner.Start(QStringLiteral("touch"), {QStringLiteral("a b;c")}, dir.path()));
  ASSERT_TRUE(finished.wait(10000));
  EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
  EXPECT_TRUE(finished.at(0).at(1).toBool());
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("a b;c"))));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("a"))));
}

TEST(ProcessRunnerTest, OneProgramAtATimeAndFailedStartsAreReported) {
  ProcessRunner runner;
  QSignalSpy finished(&runner, &ProcessRunner::Finished);
  EXPECT_FALSE(runner.Start(QString()));
  ASSERT_TRUE(runner.Start(QStringLiteral("sleep"), {QStringLiteral("30")}));
  EXPECT_TRUE(runner.Running());
  EXPECT_FALSE(runner.Start(QStringLiteral("true")));
  runner.Stop();
  EXPECT_FALSE(runner.Running());
  finished.clear();

  ASSERT_TRUE(runner.Start(QStringLiteral("/nonexistent/zelm_FO")));
  if (finished.isEmpty()) {
    ASSERT_TRUE(finished.wait(10000));
  }
  EXPECT_EQ(finished.at(0).at(0).toInt(), -1);
  EXPECT_FALSE(finished.at(0).at(1).toBool());
  EXPECT_FALSE(runner.LastError().isEmpty());
}

TEST(SoundPlayerTest, SilentWithoutFileOrDevice) {
  SoundPlayer player;
  EXPECT_FALSE(player.Play(QStringLiteral("/nonexistent/The_Fit_Is_Finished.wav")));
  // A real (tiny) wave file plays only where there is an audio device.
  QTemporaryDir dir;
  const QString wav = dir.filePath(QStringLiteral("notice.wav"));
  QFile f(wav);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  const unsigned char header[44] = {'R', 'I', 'F',  'F',  36 + 8, 0,   0,    0,    'W', 'A', 'V',
                                    'E', 'f', 'm',  't',  ' ',    16,  0,    0,    0,   1,   0,
                                    1,   0,   0x40, 0x1F, 0,      0,   0x80, 0x3E, 0,   0,   2,
                                    0,   16,  0,    'd',  'a',    't', 'a',  8,    0,   0,   0};
  f.write(reinterpret_cast<const char*>(header), sizeof header);
  f.write(QByteArray(8, 0));
  f.close();
  EXPECT_EQ(player.Play(wav), SoundPlayer::HasAudioDevice());
}

}  // namespace
