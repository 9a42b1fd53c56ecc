// Dialog filters, settings on QSettings, window placement, the process runner
// and the sound player.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

#include "platform/qt/ProcessRunner.h"
#include "platform/qt/QtServices.h"
#include "platform/qt/QtSettings.h"
#include "platform/qt/SoundPlayer.h"
#include "platform/qt/WindowPlacement.h"

namespace {

// Each case gives ToQtFilter "description|pattern" pairs and expects Qt's "description (pattern)"
// entries joined by ";;". A description that already shows its pattern in parentheses, as in the
// first case, gets no second copy. A ";" between patterns becomes a blank. A string with no "|"
// passes through unchanged.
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
  // Streaming the input names the failing case in gtest's message, since every case runs inside
  // one loop.
  for (const auto& c : cases) EXPECT_EQ(ToQtFilter(c.in).toStdString(), c.out) << c.in;

  // DefaultSuffixOf takes the extension of the first pattern, so "*.1D" gives "1D". A first
  // pattern of "*.*" gives an empty suffix. A lone description with its pattern in parentheses
  // also yields one.
  EXPECT_EQ(DefaultSuffixOf("*.1D|*.1D"), QStringLiteral("1D"));
  EXPECT_EQ(DefaultSuffixOf("html|*.html"), QStringLiteral("html"));
  EXPECT_EQ(DefaultSuffixOf("tout|*.*|raw|*.raw"), QString());
  EXPECT_EQ(DefaultSuffixOf("Text files (*.txt)"), QStringLiteral("txt"));
}

// SetCurrentFolderFromFile makes the file's folder the process working directory, and the file
// itself need not exist. Canonical paths are compared so that symbolic links in the temporary path
// do not make equal folders look different.
TEST(DialogFilters, AConfirmedFileBecomesTheCurrentFolder) {
  const QString before = QDir::currentPath();
  QTemporaryDir dir;
  SetCurrentFolderFromFile(dir.filePath(QStringLiteral("data.txt")));
  EXPECT_EQ(QFileInfo(QDir::currentPath()).canonicalFilePath(),
            QFileInfo(dir.path()).canonicalFilePath());
  // All tests share one process, so the working directory is put back for later tests. Otherwise
  // it would keep pointing at a folder QTemporaryDir deletes at the end of the scope.
  QDir::setCurrent(before);
}

// The plain box: one OK button, no icon, its text, and a width that shows
// its whole title.
TEST(PlainMessageBox, OneOkNoIconAndRoomForTheTitle) {
  const QString title = QStringLiteral("Error parsing expression: 1+ ?");
  auto box = MakePlainMessageBox(nullptr, title, QStringLiteral("erreur"));
  EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
  EXPECT_EQ(box->buttons().size(), 1);
  EXPECT_NE(box->button(QMessageBox::Ok), nullptr);
  EXPECT_EQ(box->text(), QStringLiteral("erreur"));
  EXPECT_EQ(box->windowTitle(), title);
  box->show();
  // show() comes first so the box has its laid-out width. That width is checked against the font
  // of child-window title bars and against the box's own font, so the title fits whichever one
  // draws it.
  const QFontMetrics titleFont(QApplication::font("QMdiSubWindowTitleBar"));
  EXPECT_GT(box->width(), titleFont.horizontalAdvance(title));
  EXPECT_GT(box->width(), box->fontMetrics().horizontalAdvance(title));
  box->close();
}

// Group and key names match without regard to case, so the second write lands on the first key and
// replaces its value. Backslashes in a group name act as separators, and "\\QNL_programs\\Sub"
// reads back as "QNL_programs/sub". The inner block destroys the QtSettings object before the raw
// QSettings opens the file.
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
  // Reading the file directly shows exactly one key, spelled as first written, holding the value
  // of the last write.
  raw.beginGroup(QStringLiteral("QNL_programs"));
  EXPECT_EQ(raw.childKeys(), QStringList{QStringLiteral("RepertoireManip")});
  EXPECT_EQ(raw.value(QStringLiteral("RepertoireManip")).toString(), QStringLiteral("/data/Other"));
}

// Placement is stored under the widget's object name, so a fresh widget with the same name gets
// the rectangle. A name never saved makes Restore return false and leaves the geometry untouched.
// An explicit name such as "Frame" replaces the object name, and for that top-level widget only
// the size is checked.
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

// A form placed as a child window of a work area, keeping its placement.
struct KeptChild {
  // The order matters. Keep registers the form before it has a frame, addSubWindow wraps it, and
  // AdoptedByFrame, called after the frame is shown, is where the saved placement reaches the
  // frame. The area owns the sub-window, and the sub-window owns the form.
  KeptChild(QMdiArea& area, const WindowPlacement& keeper) : form(new QWidget) {
    form->setObjectName(QStringLiteral("ConversionsXraysForm"));
    keeper.Keep(form);
    frame = area.addSubWindow(form);
    frame->show();
    WindowPlacement::AdoptedByFrame(form);
  }
  QWidget* form;
  QMdiSubWindow* frame;
};

// Saving through the form writes the rectangle of the frame around it, under "Placement/<object
// name>" with Left, Top, Width and Height. The first area is destroyed at the end of the block,
// before the second area restores the placement.
TEST(WindowPlacementKeeper, ChildWindowFrameSavedAndRestoredAfterAdoption) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("placement.ini"));
  WindowPlacement keeper(file);
  {
    QMdiArea area;
    area.resize(900, 700);
    KeptChild child(area, keeper);
    child.frame->setGeometry(30, 40, 300, 200);
    keeper.Save(child.form);
  }
  // The child-window frame's rectangle, not the form's inside it.
  QSettings raw(file, QSettings::IniFormat);
  raw.beginGroup(QStringLiteral("Placement/ConversionsXraysForm"));
  EXPECT_EQ(raw.value(QStringLiteral("Left")).toInt(), 30);
  EXPECT_EQ(raw.value(QStringLiteral("Top")).toInt(), 40);
  EXPECT_EQ(raw.value(QStringLiteral("Width")).toInt(), 300);
  EXPECT_EQ(raw.value(QStringLiteral("Height")).toInt(), 200);

  QMdiArea area;
  area.resize(900, 700);
  KeptChild child(area, keeper);
  EXPECT_EQ(child.frame->geometry(), QRect(30, 40, 300, 200));
  EXPECT_FALSE(child.frame->isMinimized());
  EXPECT_FALSE(child.frame->isMaximized());
}

// Keep alone leaves the form at 0,0,100,80. Only AdoptedByFrame applies the saved state and
// rectangle, replacing the minimised state and the 5,5,150,120 geometry given to the frame in
// between.
TEST(WindowPlacementKeeper, RestoredWhenTheFrameAdoptsTheFormNotBefore) {
  QTemporaryDir dir;
  WindowPlacement keeper(dir.filePath(QStringLiteral("placement.ini")));
  {
    QMdiArea area;
    area.resize(900, 700);
    KeptChild child(area, keeper);
    child.frame->setGeometry(60, 70, 320, 210);
    keeper.Save(child.form);
  }
  QMdiArea area;
  area.resize(900, 700);
  auto* form = new QWidget;
  form->setObjectName(QStringLiteral("ConversionsXraysForm"));
  form->setGeometry(0, 0, 100, 80);
  keeper.Keep(form);
  // Not a child window yet: left as it is.
  EXPECT_EQ(form->geometry(), QRect(0, 0, 100, 80));
  QMdiSubWindow* frame = area.addSubWindow(form);
  frame->setGeometry(5, 5, 150, 120);
  frame->showMinimized();
  WindowPlacement::AdoptedByFrame(form);
  EXPECT_FALSE(frame->isMinimized());
  EXPECT_EQ(frame->geometry(), QRect(60, 70, 320, 210));
}

// A minimised or maximised child window keeps its normal rectangle.
TEST(WindowPlacementKeeper, MinimisedOrMaximisedChildWindowKeepsItsNormalRectangle) {
  // The first case saves while minimised, the second while maximised. After the restore the state
  // matches the saved one, and showNormal reveals the rectangle set before the state change. So
  // Save records the normal geometry, not the icon or the maximised area.
  const struct {
    bool minimised;
    QRect normal;
  } cases[] = {{true, QRect(50, 60, 310, 220)}, {false, QRect(20, 30, 340, 230)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minimised ? "minimised" : "maximised");
    QTemporaryDir dir;
    WindowPlacement keeper(dir.filePath(QStringLiteral("placement.ini")));
    {
      QMdiArea area;
      area.resize(900, 700);
      KeptChild child(area, keeper);
      child.frame->setGeometry(c.normal);
      if (c.minimised) {
        child.frame->showMinimized();
        ASSERT_TRUE(child.frame->isMinimized());
      } else {
        child.frame->showMaximized();
        ASSERT_TRUE(child.frame->isMaximized());
      }
      keeper.Save(child.form);
    }
    QMdiArea area;
    area.resize(900, 700);
    KeptChild child(area, keeper);
    EXPECT_EQ(child.frame->isMinimized(), c.minimised);
    EXPECT_EQ(child.frame->isMaximized(), !c.minimised);
    child.frame->showNormal();
    EXPECT_EQ(child.frame->geometry(), c.normal);
  }
}

// A form that saves its placement from its destructor, as the program's
// windows do when the frame is destroyed at the end of the run.
class SavingForm : public QWidget {
 public:
  // keeper_ is a reference, so the keeper must outlive the form. Here the keeper is declared
  // before the area and destroyed after it.
  explicit SavingForm(const WindowPlacement& keeper) : keeper_(keeper) {
    setObjectName(QStringLiteral("boitnoir"));
  }
  // Save runs while the form is being destroyed together with its frame.
  ~SavingForm() override { keeper_.Save(this); }

 private:
  const WindowPlacement& keeper_;
};

// Resetting the unique_ptr at the end of the block deletes the area, its sub-window and then the
// form. The form's destructor saves the frame while it is still minimised. The restored frame
// comes back minimised, with 70,80,330,240 as its normal rectangle.
TEST(WindowPlacementKeeper, SavedFromTheFormsDestructorWhileTheWorkAreaIsTornDown) {
  QTemporaryDir dir;
  WindowPlacement keeper(dir.filePath(QStringLiteral("placement.ini")));
  {
    auto area = std::make_unique<QMdiArea>();
    area->resize(900, 700);
    auto* form = new SavingForm(keeper);
    keeper.Keep(form);
    QMdiSubWindow* frame = area->addSubWindow(form);
    frame->show();
    WindowPlacement::AdoptedByFrame(form);
    frame->setGeometry(70, 80, 330, 240);
    frame->showMinimized();
  }
  QMdiArea area;
  area.resize(900, 700);
  auto* form = new QWidget;
  form->setObjectName(QStringLiteral("boitnoir"));
  keeper.Keep(form);
  QMdiSubWindow* frame = area.addSubWindow(form);
  frame->show();
  WindowPlacement::AdoptedByFrame(form);
  EXPECT_TRUE(frame->isMinimized());
  frame->showNormal();
  EXPECT_EQ(frame->geometry(), QRect(70, 80, 330, 240));
}

// The Finished signal carries the exit code and then a success flag. The created file must appear
// inside the folder passed to Start, which shows that folder is used as the working directory.
TEST(ProcessRunnerTest, ArgumentsArePassedAsTheyAreInTheGivenFolder) {
  QTemporaryDir dir;
  ProcessRunner runner;
  QSignalSpy finished(&runner, &ProcessRunner::Finished);
  // No shell: the blank and the ";" stay inside the one file name.
  ASSERT_TRUE(runner.Start(QStringLiteral("touch"), {QStringLiteral("a b;c")}, dir.path()));
  // The wait is capped at ten seconds so a hung child fails the test instead of blocking it.
  ASSERT_TRUE(finished.wait(10000));
  EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
  EXPECT_TRUE(finished.at(0).at(1).toBool());
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("a b;c"))));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("a"))));
}

// An empty program name is refused, and a second Start while sleep still runs is refused too.
// Running is false right after Stop returns.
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

  // A missing program still makes Start return true. The failure comes through Finished, with code
  // -1 and a false flag, and through LastError.
  ASSERT_TRUE(runner.Start(QStringLiteral("/nonexistent/zelm_FO")));
  // Finished may already have been emitted during Start, and waiting for a signal that has already
  // come would time out.
  if (finished.isEmpty()) {
    ASSERT_TRUE(finished.wait(10000));
  }
  EXPECT_EQ(finished.at(0).at(0).toInt(), -1);
  EXPECT_FALSE(finished.at(0).at(1).toBool());
  EXPECT_FALSE(runner.LastError().isEmpty());
}

// Play returns false for a file that does not exist.
TEST(SoundPlayerTest, SilentWithoutFileOrDevice) {
  SoundPlayer player;
  EXPECT_FALSE(player.Play(QStringLiteral("/nonexistent/The_Fit_Is_Finished.wav")));
  // A real (tiny) wave file plays only where there is an audio device.
  QTemporaryDir dir;
  const QString wav = dir.filePath(QStringLiteral("notice.wav"));
  QFile f(wav);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // A 44-byte header followed by eight zero bytes makes the file.
  const unsigned char header[44] = {'R', 'I', 'F',  'F',  36 + 8, 0,   0,    0,    'W', 'A', 'V',
                                    'E', 'f', 'm',  't',  ' ',    16,  0,    0,    0,   1,   0,
                                    1,   0,   0x40, 0x1F, 0,      0,   0x80, 0x3E, 0,   0,   2,
                                    0,   16,  0,    'd',  'a',    't', 'a',  8,    0,   0,   0};
  f.write(reinterpret_cast<const char*>(header), sizeof header);
  f.write(QByteArray(8, 0));
  f.close();
  // The expected result follows HasAudioDevice, so the test passes on machines with or without
  // sound output.
  EXPECT_EQ(player.Play(wav), SoundPlayer::HasAudioDevice());
}

}  // namespace
