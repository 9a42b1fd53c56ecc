// The image-plate options window and the text-input dialog.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "spectra/MapImporters.h"
#include "spectra/ui/TLectureNUVoptionsForm.h"
#include "spectra/ui/TenterDlg.h"
#include "workbench_fixture.h"

namespace {

// Resets the global options first so the defaults checked below come from a fresh
// TImageImportOptions, and resets them again at the end so later tests start from defaults too.
TEST(ImageOptionsWindow, DefaultsEditTheImporterSettings) {
  ImageImportOptions = TImageImportOptions{};
  auto window = CreateWindow<TLectureNUVoptionsForm>();
  TLectureNUVoptionsForm& w = *window;
  EXPECT_EQ(w.windowTitle(), "Lecture NUV options");
  EXPECT_EQ(w.xminImageNUV->value(), 1);
  EXPECT_EQ(w.XmaxImageNUV->value(), 2300);
  EXPECT_EQ(w.YminImageNUV->value(), 1);
  EXPECT_EQ(w.YmaxImageNUV->value(), 2300);
  EXPECT_EQ(w.SamplingImageNUV->value(), 4);
  EXPECT_EQ(w.ImageSize->value(), 2300);
  EXPECT_EQ(w.geometry(), QRect(213, 245, 147, 182));
  EXPECT_TRUE(w.windowState() & Qt::WindowMinimized);

  // Each spin box writes straight into the global ImageImportOptions as its value changes, with no
  // separate apply step.
  w.SamplingImageNUV->setValue(2);
  w.xminImageNUV->setValue(-5);  // no bounds
  EXPECT_EQ(ImageImportOptions.SamplingImageNUV, 2);
  EXPECT_EQ(ImageImportOptions.xminImageNUV, -5);

  // Enter in the image size copies it into both maxima.
  w.ImageSize->selectAll();
  // Typing alone leaves both maxima at 2300; only the Return key then copies 1600 into both maxima
  // and into the stored options.
  QTest::keyClicks(w.ImageSize, "1600");
  EXPECT_EQ(w.XmaxImageNUV->value(), 2300);
  QTest::keyClick(w.ImageSize, Qt::Key_Return);
  EXPECT_EQ(w.XmaxImageNUV->value(), 1600);
  EXPECT_EQ(w.YmaxImageNUV->value(), 1600);
  EXPECT_EQ(ImageImportOptions.ImageSize, 1600);
  EXPECT_EQ(ImageImportOptions.XmaxImageNUV, 1600);
  EXPECT_EQ(ImageImportOptions.YmaxImageNUV, 1600);
  ImageImportOptions = TImageImportOptions{};
}

TEST(TextInputDialog, CaptionAndButtons) {
  TenterDlg d;
  EXPECT_EQ(d.windowTitle(), "Text input");
  EXPECT_EQ(d.OKBtn->text(), "OK");
  EXPECT_TRUE(d.OKBtn->isDefault());
  EXPECT_EQ(d.CancelBtn->text(), "Annuler");
  EXPECT_NE(d.findChild<QLabel*>(), nullptr);
  EXPECT_EQ(d.findChild<QLabel*>()->text(), "Entrez le nom");
  // The dialog is shown again before each click, and result() then reports whether that click
  // accepted or rejected it.
  d.show();
  d.OKBtn->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  d.show();
  d.CancelBtn->click();
  EXPECT_EQ(d.result(), QDialog::Rejected);
}

}  // namespace
