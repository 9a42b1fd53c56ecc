// TAboutBox: the about box "About Veltrane", a fixed-size dialog centred on
// the screen, hidden until shown; its "OK" button (the default) hides it.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutBox(QWidget* owner = nullptr);

  QLabel* ProductName = nullptr;
  QLabel* Version = nullptr;
  QLabel* Copyright = nullptr;
  QLabel* Comments = nullptr;
  QLabel* ContactAddress = nullptr;
  QPushButton* OKButton = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
};

extern TAboutBox* AboutBox;

// The contact address shown in the about box.
inline constexpr const char* kBugReportAddress = "veltrane-bugs@example.org";
