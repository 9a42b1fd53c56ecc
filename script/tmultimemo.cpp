/*
 * A multi-page text editor widget: one plain-text edit box shows the active page, and a spin box
 * picks a page from 1 to maxvalue_. Page texts, file paths and titles live in arrays indexed
 * through Slot(page). Switching pages stores the edit box's text into the page being left and
 * loads the new page's text and title. A popup menu on the edit box drives the file, edit and
 * global actions. A find dialog searches with wrap-around, and "Sauver tout" puts every page and
 * its file on the clipboard as one text.
 */
#include "script/tmultimemo.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/TextLines.h"
#include "platform/qt/Shortcuts.h"
#include "script/core/ScriptInterpreter.h"
#include "script/core/ScriptLists.h"

namespace {

// Splits the edit box's text into lines with the script splitter before it is written to a file.
std::vector<std::string> LinesOf(const QString& text) {
  return SplitScriptText(text.toStdString());
}

// Joins lines with '\n' and adds no final line end, so {"a", "b"} gives "a\nb" and an empty vector
// gives an empty text.
QString TextOf(const std::vector<std::string>& lines) {
  QString text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += QLatin1Char('\n');
    text += QString::fromStdString(lines[i]);
  }
  return text;
}

}  // namespace

tmultimemo::tmultimemo(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("mem1"));
  // The title "inconnu" marks a page with no file yet, and EnregistrerClick turns to "Enregistrer
  // sous" on it.
  for (auto& title : titles_) title = QStringLiteral("inconnu");

  RichEdit = new QPlainTextEdit(this);
  RichEdit->setObjectName(QStringLiteral("RichEdit"));
  RichEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
  RichEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  TitleLabel = new QLabel(titles_[0], this);
  TitleLabel->setObjectName(QStringLiteral("TitleLabel"));
  PageSelector = new QSpinBox(this);
  PageSelector->setObjectName(QStringLiteral("PageSelector"));
  PageSelector->setFixedSize(45, 20);
  PageSelector->setRange(1, maxvalue_);
  PageSelector->setValue(activepage_);

  auto* top = new QHBoxLayout;
  top->setContentsMargins(1, 0, 0, 0);
  top->addWidget(TitleLabel, 1);
  top->addWidget(PageSelector);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(top);
  layout->addWidget(RichEdit, 1);

  // The popup menu "toto".
  toto = new QMenu(this);
  toto->setObjectName(QStringLiteral("toto"));
  MarkAsProgramMenu(toto);
  QMenu* essai = toto->addMenu(QStringLiteral("&Fichier"));
  essai->setObjectName(QStringLiteral("essai"));
  essai->addAction(QStringLiteral("&Nouveau"), this, [this] { NouveauClick(); });
  essai->addAction(QStringLiteral("&ouvrir..."), this, [this] { OuvrirClick(); });
  essai->addAction(QStringLiteral("&Insérer..."), this, [this] { InsererClick(); });
  essai->addAction(QStringLiteral("&Enregistrer"), this, [this] { EnregistrerClick(); });
  essai->addAction(QStringLiteral("&Enregistrer sous..."), this,
                   [this] { EnregistrerSousClick(); });
  essai->addSeparator();
  essai->addAction(QStringLiteral("&Imprimer"), this, [this] { ImprimerClick(); });
  essai->addAction(QStringLiteral("&Configuration de l'impression..."), this,
                   [this] { ConfigurationImpressionClick(); });
  QMenu* essai1 = toto->addMenu(QStringLiteral("&Edition"));
  essai1->setObjectName(QStringLiteral("essai1"));
  essai1->addAction(QStringLiteral("&Défaire"), this, [this] { DefaireClick(); });
  essai1->addSeparator();
  essai1->addAction(QStringLiteral("Co&pier"), this, [this] { CopierClick(); });
  essai1->addAction(QStringLiteral("C&oller"), this, [this] { CollerClick(); });
  essai1->addAction(QStringLiteral("&Couper"), this, [this] { CouperClick(); });
  essai1->addSeparator();
  essai1->addAction(QStringLiteral("C&hercher..."), this, [this] { ChercherClick(); });
  essai1->addAction(QStringLiteral("Re&mplacer..."));
  QMenu* essai2 = toto->addMenu(QStringLiteral("&Global"));
  essai2->setObjectName(QStringLiteral("essai2"));
  essai2->addAction(QStringLiteral("&Effacer tout"), this, [this] { EffacerToutClick(); });
  essai2->addAction(QStringLiteral("&Chercher.."));
  essai2->addAction(QStringLiteral("&Sauver tout"), this, [this] { SauverToutClick(); });
  // Replaces the edit box's own context menu with toto, opened at the clicked point mapped to
  // screen coordinates.
  RichEdit->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(RichEdit, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { toto->popup(RichEdit->mapToGlobal(at)); });

  // The find dialog: each "Suivant" runs one search.
  FindDialog = new QDialog(this);
  FindDialog->setObjectName(QStringLiteral("FindDialog"));
  FindDialog->setWindowTitle(QStringLiteral("Chercher"));
  FindText = new QLineEdit(FindDialog);
  auto* next = new QPushButton(QStringLiteral("Suivant"), FindDialog);
  next->setDefault(true);
  auto* findLayout = new QHBoxLayout(FindDialog);
  findLayout->addWidget(new QLabel(QStringLiteral("Chercher :"), FindDialog));
  findLayout->addWidget(FindText, 1);
  findLayout->addWidget(next);
  // Each click continues from findStart_, just after the previous match, instead of from the
  // cursor.
  connect(next, &QPushButton::clicked, this, [this] { FindNext(FindText->text()); });

  // All page changes pass through here: setActivepage only sets the spin box value, and the
  // resulting valueChanged calls PageSwitch.
  connect(PageSelector, &QSpinBox::valueChanged, this, [this](int page) { PageSwitch(page); });
}

void tmultimemo::setMaxvalue(int value) {
  // Clamps to 1..kPages, so 0 gives 1. maxvalue_ is updated before the spin box, so a value the
  // spin box clamps down already passes PageSwitch's range check.
  maxvalue_ = value < 1 ? 1 : (value > kPages ? kPages : value);
  PageSelector->setMaximum(maxvalue_);
}

void tmultimemo::setActivepage(int page) {
  // An out-of-range page is ignored. Setting the value already shown emits no change, so nothing
  // is switched.
  if (page < 1 || page > maxvalue_) return;
  PageSelector->setValue(page);
}

void tmultimemo::setMemofont(const QFont& font) { RichEdit->setFont(font); }

QString tmultimemo::Text() const { return RichEdit->toPlainText(); }

QString tmultimemo::SelectedText() const {
  // The edit box marks line ends inside a selection with U+2029.
  QString text = RichEdit->textCursor().selectedText();
  text.replace(QChar(0x2029), QLatin1Char('\n'));
  return text;
}

void tmultimemo::PageSwitch(int page) {
  // The spin box only offers pages 1..maxvalue.
  if (switching_ || page < 1 || page > maxvalue_ || page == activepage_) return;
  switching_ = true;
  // Must run before activepage_ changes, because Slot(activepage_) names the slot being left.
  pages_[Slot(activepage_)] = RichEdit->toPlainText();
  activepage_ = page;
  RichEdit->setPlainText(pages_[Slot(page)]);
  TitleLabel->setText(titles_[Slot(page)]);
  switching_ = false;
}

std::string tmultimemo::DialogStart() const {
  // With no directory the start is empty and the dialog keeps its own default.
  if (directory_.isEmpty()) return std::string();
  return (paths::FromNativeName(directory_.toStdString()) / "").string();
}

void tmultimemo::SetPageFile(const QString& path) {
  const int slot = Slot(activepage_);
  files_[slot] = path;
  QString title = QString::fromStdString(paths::FileNamePart(path.toStdString()));
  // Keeps the file name up to its first dot, at most 25 characters: "run.v2.txt" gives the title
  // "run".
  const int dot = title.indexOf(QLatin1Char('.'));
  if (dot >= 0) title.truncate(dot);
  titles_[slot] = title.left(25);
  TitleLabel->setText(titles_[slot]);
}

void tmultimemo::NouveauClick() {
  // Adds one page while below kPages; at the limit it just shows the last page.
  if (maxvalue_ < kPages) setMaxvalue(maxvalue_ + 1);
  setActivepage(maxvalue_);
}

void tmultimemo::LoadFile(const QString& path) {
  std::vector<std::string> lines;
  // On a failed read the page's text, file and title stay as they were.
  if (!textlines::ReadTextFile(path.toStdString(), lines)) {
    Messages().Show(MsgKind::Error, "Cannot open file \"" + path.toStdString() + "\"");
    return;
  }
  RichEdit->setPlainText(TextOf(lines));
  SetPageFile(path);
}

void tmultimemo::OuvrirClick() {
  std::string file = DialogStart();
  if (!Dialogs().OpenFile("Ouvrir", filter_.toStdString(), file)) return;
  LoadFile(QString::fromStdString(file));
}

void tmultimemo::InsererClick() {
  std::string file = DialogStart();
  if (!Dialogs().OpenFile("Insérer", filter_.toStdString(), file)) return;
  std::vector<std::string> lines;
  if (!textlines::ReadTextFile(file, lines)) {
    Messages().Show(MsgKind::Error, "Cannot open file \"" + file + "\"");
    return;
  }
  // Inserts at the cursor, replacing any selection; the page keeps its file and title.
  RichEdit->textCursor().insertText(TextOf(lines));
}

bool tmultimemo::WritePage(const QString& path) {
  // Returns false on failure so that the caller does not rename the page to a file that was not
  // written.
  if (!textlines::WriteTextFile(path.toStdString(), LinesOf(RichEdit->toPlainText()))) {
    Messages().Show(MsgKind::Error, "Cannot create file \"" + path.toStdString() + "\"");
    return false;
  }
  return true;
}

void tmultimemo::EnregistrerClick() {
  const int slot = Slot(activepage_);
  // A page never named or never saved has no file to write to and goes to "Enregistrer sous".
  if (titles_[slot] == QStringLiteral("inconnu") || files_[slot].isEmpty()) {
    EnregistrerSousClick();
    return;
  }
  WritePage(files_[slot]);
}

void tmultimemo::EnregistrerSousClick() {
  std::string file = DialogStart();
  if (!Dialogs().SaveFile("Enregistrer sous", filter_.toStdString(), file)) return;
  QString path = QString::fromStdString(file);
  // A bare name gets the default extension.
  if (!defaultext_.isEmpty() &&
      !QString::fromStdString(paths::FileNamePart(file)).contains(QLatin1Char('.'))) {
    QString ext = defaultext_;
    if (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
    path += QLatin1Char('.') + ext;
  }
  if (WritePage(path)) SetPageFile(path);
}

void tmultimemo::ImprimerClick() {
  QPrinter printer;
  QPrintDialog dialog(&printer, this);
  // A cancelled dialog prints nothing.
  if (dialog.exec() != QDialog::Accepted) return;
  printer.setDocName(titles_[Slot(activepage_)]);
  RichEdit->print(&printer);
}

void tmultimemo::ConfigurationImpressionClick() {
  QPrinter printer;
  QPageSetupDialog dialog(&printer, this);
  dialog.exec();
}

void tmultimemo::DefaireClick() { RichEdit->undo(); }
void tmultimemo::CopierClick() { RichEdit->copy(); }
void tmultimemo::CollerClick() { RichEdit->paste(); }
void tmultimemo::CouperClick() { RichEdit->cut(); }

void tmultimemo::ChercherClick() {
  FindDialog->show();
  FindDialog->raise();
}

bool tmultimemo::FindNext(const QString& text) {
  const QString content = RichEdit->toPlainText();
  for (;;) {
    // A findStart_ past the end, as after the text was shortened, counts as no match and leads to
    // the wrap below. The search ignores case.
    const int at = findStart_ <= content.size()
                       ? static_cast<int>(content.indexOf(text, findStart_, Qt::CaseInsensitive))
                       : -1;
    if (at >= 0) {
      QTextCursor cursor = RichEdit->textCursor();
      cursor.setPosition(at);
      cursor.setPosition(at + static_cast<int>(text.size()), QTextCursor::KeepAnchor);
      RichEdit->setTextCursor(cursor);
      RichEdit->setFocus();
      // The next search starts after this match, so matches overlapping it are not found: "aa" in
      // "aaa" is found at 0, then the search wraps.
      findStart_ = at + static_cast<int>(text.size());
      return true;
    }
    // Wraps to the start only once; when the search already began at 0, the whole text lacks the
    // string.
    if (findStart_ > 0) {
      findStart_ = 0;
      continue;
    }
    Messages().Show(MsgKind::Warning, "Chaîne non trouvée");
    FindDialog->close();
    return false;
  }
}

void tmultimemo::EffacerToutClick() {
  // Clears the stored texts of pages 1 to maxvalue_; their files and titles stay.
  for (int page = 1; page <= maxvalue_; ++page) pages_[Slot(page)].clear();
  RichEdit->clear();
}

void tmultimemo::SauverToutClick() {
  // The page shown contributes what it shows now.
  pages_[Slot(activepage_)] = RichEdit->toPlainText();
  std::vector<std::string> pages;
  std::vector<std::string> files;
  for (int page = 1; page <= maxvalue_; ++page) {
    pages.push_back(pages_[Slot(page)].toStdString());
    files.push_back(files_[Slot(page)].toStdString());
  }
  // All pages and their files go to the clipboard as one text built by SaveAllPagesText; nothing
  // is written to disk.
  QApplication::clipboard()->setText(QString::fromStdString(SaveAllPagesText(pages, files)));
}
