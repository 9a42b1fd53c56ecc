/*
 * Puts the program's message and dialog services on Qt: modal message boxes, one file dialog
 * shared by open and save, and a text input box, each parented to the active window. File filters
 * written as "description|pattern" pairs are turned into Qt's ";;" form by ToQtFilter, and
 * DefaultSuffixOf picks the extension a save dialog adds to a bare name. A confirmed file dialog
 * writes the chosen path back into the caller's string and makes that file's folder the process's
 * current folder, so the next dialog starts there. A cancelled dialog leaves both the string and
 * the folder as they were.
 */
#include "platform/qt/QtServices.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QStringList>
#include <memory>

#include "platform/qt/VeltraneApplication.h"

namespace {

// An empty caption falls back to the program title, so no box shows a blank title bar.
QString CaptionOrTitle(const std::string& caption) {
  return caption.empty() ? QString::fromUtf8(kApplicationTitle) : QString::fromStdString(caption);
}

// activeWindow is null when none of the program's windows is active; the boxes then open without a
// parent.
QWidget* DialogParent() { return QApplication::activeWindow(); }

// Splits on runs of ';' and whitespace, so "*.txt; *.log" gives "*.txt"; a text with no pattern
// gives an empty string.
QString FirstPattern(const QString& patterns) {
  const QStringList parts =
      patterns.split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts);
  return parts.isEmpty() ? QString() : parts.front();
}

// The file dialog used by both OpenFile and SaveFile.
bool RunFileDialog(bool save, const std::string& caption, const std::string& filter,
                   std::string& file, ReplaceQuestion question = ReplaceQuestion::Ask) {
  QFileDialog dialog(DialogParent(), QString::fromStdString(caption));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Only a save dialog ever asks about replacing a file, so the option matters only when saving.
  if (save && question == ReplaceQuestion::DontAsk)
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
  // ExistingFile makes an open dialog refuse names that do not exist, while a save dialog takes
  // any name.
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!filter.empty()) dialog.setNameFilter(ToQtFilter(filter));
  // An empty suffix, from a filter without a plain "*.ext", leaves typed names as they are.
  if (save) dialog.setDefaultSuffix(DefaultSuffixOf(filter));
  // The start path picks the dialog's folder: an empty one uses the current folder, a folder opens
  // in itself, and a file name opens in its folder with the name preselected.
  const QString start = QString::fromStdString(file);
  const QFileInfo info(start);
  if (start.isEmpty()) {
    dialog.setDirectory(QDir::current());
  } else if (info.isDir()) {
    dialog.setDirectory(info.absoluteFilePath());
  } else {
    dialog.setDirectory(info.absolutePath());
    // Wildcard names such as "*.txt" only set the folder.
    if (!info.fileName().contains(QLatin1Char('*'))) dialog.selectFile(info.fileName());
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  // An accepted dialog with no selected file is treated like a cancel.
  if (chosen.isEmpty()) return false;
  file = chosen.front().toStdString();
  // The current folder moves only after a confirmed choice; a cancel returns above and changes
  // nothing.
  SetCurrentFolderFromFile(chosen.front());
  return true;
}

}  // namespace

// Each kind maps to one modal box; only Confirmation offers a choice, mapped to Yes or No, and the
// other kinds report Ok once the box is closed.
MsgButton QtMessageService::Show(MsgKind kind, const std::string& text,
                                 const std::string& caption) {
  const QString title = CaptionOrTitle(caption);
  const QString body = QString::fromStdString(text);
  switch (kind) {
    case MsgKind::Information:
      QMessageBox::information(DialogParent(), title, body);
      return MsgButton::Ok;
    case MsgKind::Warning:
      QMessageBox::warning(DialogParent(), title, body);
      return MsgButton::Ok;
    case MsgKind::Error:
      QMessageBox::critical(DialogParent(), title, body);
      return MsgButton::Ok;
    case MsgKind::Plain:
      MakePlainMessageBox(DialogParent(), title, body)->exec();
      return MsgButton::Ok;
    case MsgKind::Confirmation:
      return QMessageBox::question(DialogParent(), title, body,
                                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes
                 ? MsgButton::Yes
                 : MsgButton::No;
  }
  // Reached only for a kind value the switch does not list.
  return MsgButton::Ok;
}

std::unique_ptr<QMessageBox> MakePlainMessageBox(QWidget* parent, const QString& title,
                                                 const QString& text) {
  auto box =
      std::make_unique<QMessageBox>(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
  // A message box sizes itself to its text; a spacer as wide as the title
  // (in the title bar's font, with room for the frame's buttons) keeps the
  // title from being elided.
  const int titleWidth =
      QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(title) +
      box->fontMetrics().averageCharWidth() * 16;
  // The spacer takes a new last row spanning every column, so it widens the box without adding
  // height; a box whose layout is not a grid gets no spacer.
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
    grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                  grid->rowCount(), 0, 1, grid->columnCount());
  return box;
}

bool QtDialogService::OpenFile(const std::string& caption, const std::string& filter,
                               std::string& file) {
  return RunFileDialog(false, caption, filter, file);
}

bool QtDialogService::SaveFile(const std::string& caption, const std::string& filter,
                               std::string& file, ReplaceQuestion question) {
  return RunFileDialog(true, caption, filter, file, question);
}

bool QtDialogService::InputText(const std::string& caption, const std::string& prompt,
                                std::string& text) {
  bool ok = false;
  // The caller's text is the box's starting value, and on cancel it stays untouched.
  const QString answer =
      QInputDialog::getText(DialogParent(), CaptionOrTitle(caption), QString::fromStdString(prompt),
                            QLineEdit::Normal, QString::fromStdString(text), &ok);
  if (!ok) return false;
  text = answer.toStdString();
  return true;
}

QString ToQtFilter(const std::string& filter) {
  const QString f = QString::fromStdString(filter);
  // Without '|' the filter is taken to be in Qt's form already.
  if (!f.contains(QLatin1Char('|'))) return f;
  const QStringList parts = f.split(QLatin1Char('|'));
  QStringList filters;
  // Parts are taken two at a time, description then patterns: "Text (*.txt)|*.txt|All|*.*" gives
  // "Text (*.txt)" kept as it is and "All (*.*)", joined as "Text (*.txt);;All (*.*)".
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    // A lone last part with no pattern after it serves as both: "Text|*.txt|*.log" ends with
    // "*.log (*.log)".
    QString patterns = i + 1 < parts.size() ? parts[i + 1].trimmed() : description;
    // Qt separates the patterns inside the parentheses with blanks, so "*.a;*.b" becomes "*.a
    // *.b".
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // Qt reads the patterns from the last parentheses of each entry, so a
    // description that already shows them in that form is kept as it is.
    if (description.endsWith(QLatin1Char(')')) &&
        description.contains(QLatin1Char('(') + patterns + QLatin1Char(')'))) {
      filters << description;
    } else {
      // An empty description shows the patterns alone, so "|*.txt" gives "*.txt (*.txt)".
      filters << (description.isEmpty() ? patterns : description) + QStringLiteral(" (") +
                     patterns + QLatin1Char(')');
    }
  }
  return filters.join(QStringLiteral(";;"));
}

QString DefaultSuffixOf(const std::string& filter) {
  const QString f = QString::fromStdString(filter);
  QString pattern;
  if (f.contains(QLatin1Char('|'))) {
    const QStringList parts = f.split(QLatin1Char('|'));
    // In the pair form the first pattern list is the second part; a filter whose only content is
    // one part uses that part.
    pattern = FirstPattern(parts.size() > 1 ? parts[1] : parts[0]);
  } else {
    // In Qt's form the first parenthesised list holds the patterns; with no parentheses the whole
    // text is searched for its first pattern.
    const qsizetype open = f.indexOf(QLatin1Char('('));
    const qsizetype close = f.indexOf(QLatin1Char(')'), open + 1);
    pattern = open >= 0 && close > open ? FirstPattern(f.mid(open + 1, close - open - 1))
                                        : FirstPattern(f);
  }
  // Only a plain "*.ext" whose extension is letters, digits or '_' qualifies: "*.*" gives ""
  // because '*' fails, and "*.tar.gz" gives "" because '.' fails.
  if (!pattern.startsWith(QStringLiteral("*."))) return QString();
  const QString suffix = pattern.mid(2);
  for (QChar c : suffix) {
    if (!c.isLetterOrNumber() && c != QLatin1Char('_')) return QString();
  }
  return suffix;
}

void SetCurrentFolderFromFile(const QString& file) {
  const QFileInfo info(file);
  // absolutePath is the folder part, resolved against the current folder when the name is
  // relative.
  QDir::setCurrent(info.absolutePath());
}

void InstallQtServices() {
  SetMessageService(std::make_unique<QtMessageService>());
  SetDialogService(std::make_unique<QtDialogService>());
}
