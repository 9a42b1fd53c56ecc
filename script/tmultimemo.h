// tmultimemo: the script editor, up to 19 pages of plain text shown one at a
// time, each remembering the file it was opened from or saved to, with its
// own popup menu for file, edit and search operations. Dialogs and the
// "not found" warning go through the program's services.
#pragma once

#include <QString>
#include <QWidget>
#include <array>

class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSpinBox;

class tmultimemo : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPages = 19;

  explicit tmultimemo(QWidget* parent = nullptr);

  // The number of pages in use, held within 1..19.
  int maxvalue() const { return maxvalue_; }
  void setMaxvalue(int value);
  // The page shown (1..maxvalue).
  int activepage() const { return activepage_; }
  void setActivepage(int page);
  // The folder where the open, insert and save dialogs start.
  const QString& directory() const { return directory_; }
  void setDirectory(const QString& folder) { directory_ = folder; }
  // The dialogs' file-type filter ("Description|*.ext|...").
  const QString& filter() const { return filter_; }
  void setFilter(const QString& filter) { filter_ = filter; }
  // The default extension, at most three characters.
  const QString& defaultext() const { return defaultext_; }
  void setDefaultext(const QString& ext) { defaultext_ = ext.left(3); }
  void setMemofont(const QFont& font);

  // The text of the page shown, and its selection.
  QString Text() const;
  QString SelectedText() const;
  // A page's stored text, title and file (1..19; the page shown holds its
  // text as of the last page switch).
  QString PageText(int page) const { return pages_[Slot(page)]; }
  QString PageTitle(int page) const { return titles_[Slot(page)]; }
  QString PageFile(int page) const { return files_[Slot(page)]; }

  // The menu commands.
  void NouveauClick();
  void OuvrirClick();
  void InsererClick();
  void EnregistrerClick();
  void EnregistrerSousClick();
  void ImprimerClick();
  void ConfigurationImpressionClick();
  void DefaireClick();
  void CopierClick();
  void CollerClick();
  void CouperClick();
  void ChercherClick();
  void EffacerToutClick();
  void SauverToutClick();
  // One request of the find dialog: finds `text` from FindStart, wrapping
  // once; false (and the warning "Chaîne non trouvée") when it does not occur.
  bool FindNext(const QString& text);
  int FindStart() const { return findStart_; }

  QPlainTextEdit* RichEdit = nullptr;
  QSpinBox* PageSelector = nullptr;
  QLabel* TitleLabel = nullptr;
  QMenu* toto = nullptr;
  QDialog* FindDialog = nullptr;
  QLineEdit* FindText = nullptr;

 private:
  static int Slot(int page) { return page < 1 ? 0 : (page > kPages ? kPages - 1 : page - 1); }
  void PageSwitch(int page);
  void LoadFile(const QString& path);
  bool WritePage(const QString& path);
  void SetPageFile(const QString& path);
  std::string DialogStart() const;

  int maxvalue_ = 10;
  int activepage_ = 1;
  QString directory_;
  QString filter_;
  QString defaultext_;
  std::array<QString, kPages> pages_;
  std::array<QString, kPages> titles_;
  std::array<QString, kPages> files_;
  int findStart_ = 0;
  bool switching_ = false;
};
