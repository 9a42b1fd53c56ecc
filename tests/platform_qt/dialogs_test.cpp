// The Qt message and dialog services, answered by a timer that plays the
// user.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "platform/qt/QtServices.h"

namespace {

// Runs `answer` on the first modal dialog once it is shown.
void AnswerNextDialog(std::function<void(QWidget*)> answer) {
  // The service calls block inside the dialog's own event loop, which keeps serving this 10 ms
  // timer, so it polls until a modal widget appears. It is stopped and queued for deletion before
  // `answer` runs, so one timer answers exactly one dialog.
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      answer(w);
    }
  });
  timer->start();
}

TEST(QtMessageServiceTest, ConfirmationReturnsTheButtonPressed) {
  QtMessageService service;
  QString caption;
  AnswerNextDialog([&caption](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    caption = box->windowTitle();
    box->button(QMessageBox::No)->click();
  });
  // An empty caption makes the box take the program's name as its title, as the check below shows.
  EXPECT_EQ(service.Show(MsgKind::Confirmation, "Overwrite ?", ""), MsgButton::No);
  EXPECT_EQ(caption, QStringLiteral("Veltrane"));

  AnswerNextDialog(
      [](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click(); });
  EXPECT_EQ(service.Show(MsgKind::Confirmation, "Overwrite ?", "Save"), MsgButton::Yes);

  // A non-empty caption, here "NeXus", becomes the box's window title instead.
  AnswerNextDialog([&caption](QWidget* w) {
    caption = w->windowTitle();
    qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
  });
  EXPECT_EQ(service.Show(MsgKind::Error, "The file already exists", "NeXus"), MsgButton::Ok);
  EXPECT_EQ(caption, QStringLiteral("NeXus"));
}

TEST(QtDialogServiceTest, InputTextKeepsTheTextWhenCancelled) {
  QtDialogService service;
  std::string text = "start";
  AnswerNextDialog([](QWidget* w) {
    auto* d = qobject_cast<QInputDialog*>(w);
    ASSERT_NE(d, nullptr);
    // The dialog opens on the current value of `text`, and accepting writes the edited value back.
    EXPECT_EQ(d->textValue(), QStringLiteral("start"));
    d->setTextValue(QStringLiteral("Fe 10nm"));
    d->accept();
  });
  EXPECT_TRUE(service.InputText("Name", "Layer", text));
  EXPECT_EQ(text, "Fe 10nm");

  // A rejected dialog returns false and leaves `text` as it was.
  AnswerNextDialog([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  EXPECT_FALSE(service.InputText("Name", "Layer", text));
  EXPECT_EQ(text, "Fe 10nm");
}

TEST(QtDialogServiceTest, AConfirmedFileDialogMovesTheCurrentFolder) {
  const QString before = QDir::currentPath();
  QTemporaryDir dir;
  // The file must exist, so that the open dialog accepts it when it is selected.
  const QString chosen = dir.filePath(QStringLiteral("R.txt"));
  {
    QFile f(chosen);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  QtDialogService service;
  QString filter;
  AnswerNextDialog([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    // The filter "texte file (*.txt)|*.txt|data files (*.dat)|*.dat" is read as pairs of
    // description and pattern, and each description becomes one name filter; the check below
    // expects two of them joined by ";;".
    filter = d->nameFilters().join(QStringLiteral(";;"));
    d->selectFile(chosen);
    QMetaObject::invokeMethod(d, "accept");
  });
  std::string file;
  ASSERT_TRUE(service.OpenFile("Open", "texte file (*.txt)|*.txt|data files (*.dat)|*.dat", file));
  // Canonical paths are compared because the temporary folder can be reached through a symbolic
  // link.
  EXPECT_EQ(QFileInfo(QString::fromStdString(file)).canonicalFilePath(),
            QFileInfo(chosen).canonicalFilePath());
  EXPECT_EQ(filter, QStringLiteral("texte file (*.txt);;data files (*.dat)"));
  // Confirming the dialog makes the chosen file's folder the current folder.
  EXPECT_EQ(QFileInfo(QDir::currentPath()).canonicalFilePath(),
            QFileInfo(dir.path()).canonicalFilePath());

  // Cancelled: neither the name nor the current folder changes.
  QDir::setCurrent(before);
  AnswerNextDialog([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  std::string kept = "keep.txt";
  // The name filter "*.1D|*.1D" gives a single filter, and cancelling leaves `kept` unchanged.
  EXPECT_FALSE(service.SaveFile("Save", "*.1D|*.1D", kept));
  EXPECT_EQ(kept, "keep.txt");
  EXPECT_EQ(QDir::currentPath(), before);
}

// A save dialog asks before it takes an existing file unless the command
// never replaces a file.
TEST(QtDialogServiceTest, ASaveDialogAsksToReplaceAFileUnlessToldNotTo) {
  QtDialogService service;
  const struct {
    ReplaceQuestion question;
    bool asks;
  } cases[] = {{ReplaceQuestion::Ask, true}, {ReplaceQuestion::DontAsk, false}};
  for (const auto& c : cases) {
    // `asks` starts as the opposite of the expected answer, so if the callback never runs, the
    // check fails.
    bool asks = !c.asks;
    bool save = false;
    AnswerNextDialog([&](QWidget* w) {
      auto* d = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(d, nullptr);
      // When the DontConfirmOverwrite option is set, the dialog takes an existing file without
      // asking.
      asks = !d->testOption(QFileDialog::DontConfirmOverwrite);
      save = d->acceptMode() == QFileDialog::AcceptSave;
      d->reject();
    });
    std::string file;
    EXPECT_FALSE(service.SaveFile("Save", "*.nxs|*.nxs", file, c.question));
    EXPECT_TRUE(save);
    EXPECT_EQ(asks, c.asks);
  }
}

}  // namespace
