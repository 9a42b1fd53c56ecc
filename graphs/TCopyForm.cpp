/*
 * Implements the print and copy dialog. The export kind is the checked radio button's id: 0
 * clipboard, 1 and 2 print, 3 bitmap, 4 to 6 metafile at factors 1, 2 and 4. The combo lists the
 * picture buffers. On GO the dialog closes, asks for a file name when the kind needs one, and
 * starts a 100 ms single-shot timer. The timer's handler makes the chosen buffer current and does
 * the export from the event loop, once the dialog is hidden. Printer SetUp keeps its settings in
 * printer_, and they are copied into a fresh printer for each print.
 */
#include "graphs/TCopyForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "graphs/core/PictureBuffers.h"
#include "platform/Services.h"

TCopyForm* CopyForm = nullptr;

namespace {

// Captions in radio-id order. The switch in Timer1Timer and the indices in EnableExportKinds
// depend on this order.
const char* const kItems[] = {"copy to clipboard",  "print in low res.",  "print in high res.",
                              "bitmap file (.bmp)", "metafile, low res.", "metafile, med res.",
                              "metafile, high res."};

}  // namespace

TCopyForm::TCopyForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("CopyForm");
  setWindowTitle("PRINT & COPY");
  // Fixed width, height 254 to 255; no title-bar buttons.
  setFixedWidth(160);
  setMinimumHeight(254);
  setMaximumHeight(255);
  resize(160, 254);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(3);
  RadioGroup1 = new QGroupBox("Export graph as:", this);
  auto* radios = new QVBoxLayout(RadioGroup1);
  radios->setContentsMargins(4, 2, 4, 2);
  radios->setSpacing(0);
  group_ = new QButtonGroup(this);
  // The button ids equal the indices into kItems, and RadioIndex returns them.
  for (int i = 0; i < 7; ++i) {
    auto* b = new QRadioButton(kItems[i], RadioGroup1);
    group_->addButton(b, i);
    radios->addWidget(b);
  }
  layout->addWidget(RadioGroup1);
  ComboBox1 = new QComboBox(this);
  layout->addWidget(ComboBox1);
  auto* row = new QHBoxLayout;
  BitBtn1 = new QPushButton("GO", this);
  BitBtn1->setStyleSheet("color: green; font-weight: bold;");
  BitBtn3 = new QPushButton("Cancel", this);
  BitBtn3->setStyleSheet("color: red; font-weight: bold;");
  row->addWidget(BitBtn1);
  row->addWidget(BitBtn3);
  layout->addLayout(row);
  BitBtn2 = new QPushButton("Printer SetUp", this);
  layout->addWidget(BitBtn2);
  Timer1 = new QTimer(this);
  Timer1->setInterval(100);
  Timer1->setSingleShot(true);

  // activated fires only on a choice by the user, not when FormShow fills the combo or sets its
  // index.
  connect(ComboBox1, QOverload<int>::of(&QComboBox::activated), this,
          [this](int) { ComboBox1Change(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  // Starts with the clipboard item checked and the first buffer chosen.
  FormCreate();
}

TCopyForm::~TCopyForm() = default;

void TCopyForm::FormCreate() {
  SetRadioIndex(0);
  ChosenBufferIndex = 0;
}

// checkedId gives -1 when no button is checked, and the export switch does nothing for -1.
int TCopyForm::RadioIndex() const { return group_->checkedId(); }

void TCopyForm::SetRadioIndex(int index) {
  if (QAbstractButton* b = group_->button(index)) b->setChecked(true);
}

QRadioButton* TCopyForm::RadioItem(int index) const {
  return qobject_cast<QRadioButton*>(group_->button(index));
}

void TCopyForm::ShowCopyDialog(const std::string& activeFormName) {
  ActiveFormName = activeFormName;
  exec();
}

// The buffer list is read again each time the dialog appears.
void TCopyForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

// k indexes the full buffer list. A buffer flagged CVM allows only the clipboard, the
// low-resolution print and the bitmap: high-resolution print and the metafiles are disabled. A
// checked item that becomes disabled moves to its nearest allowed kind (2 to 1, 4 to 6 to 3). An
// index out of range counts as not CVM.
void TCopyForm::EnableExportKinds(int k) {
  const std::vector<TPictureBuffer> list = PictureBuffers().List();
  const bool cvm = k >= 0 && k < static_cast<int>(list.size()) && list[k].CVM;
  for (int i : {2, 4, 5, 6}) RadioItem(i)->setEnabled(!cvm);
  if (cvm) {
    const int r = RadioIndex();
    if (r >= 4) SetRadioIndex(3);
    if (r == 2) SetRadioIndex(1);
  }
}

void TCopyForm::FormShow() {
  const std::vector<TPictureBuffer> list = PictureBuffers().List();
  const int n = static_cast<int>(list.size());
  ComboBox1->clear();
  // A single buffer is listed alone, and the combo is disabled. With several buffers, list entry 0
  // is left out of the combo, so combo index k stands for list entry k + 1; for example, combo
  // index 0 chooses list[1].
  if (n == 1) {
    ComboBox1->addItem(QString::fromStdString(BufferCaption(list[0], 0, ActiveFormName)));
    SeveralBuffers = false;
    ComboBox1->setCurrentIndex(0);
    ComboBox1->setEnabled(false);
    EnableExportKinds(0);
    ChosenBufferIndex = 0;
    return;
  }
  for (int k = 1; k < n; ++k)
    ComboBox1->addItem(QString::fromStdString(BufferCaption(list[k], k, ActiveFormName)));
  // A remembered choice past the last combo entry (index n - 2) falls back to the first entry.
  if (ChosenBufferIndex > n - 2) ChosenBufferIndex = 0;
  ComboBox1->setCurrentIndex(ChosenBufferIndex);
  ComboBox1->setEnabled(true);
  SeveralBuffers = true;
  ChosenBuffer = list[ChosenBufferIndex + 1].Number;
  EnableExportKinds(ChosenBufferIndex + 1);
}

// Maps the combo entry back to list entry k + 1. An index outside the list leaves the choice
// unchanged.
void TCopyForm::ComboBox1Change() {
  const int k = ComboBox1->currentIndex();
  const std::vector<TPictureBuffer> list = PictureBuffers().List();
  if (k < 0 || k + 1 >= static_cast<int>(list.size())) return;
  ChosenBuffer = list[k + 1].Number;
  EnableExportKinds(k + 1);
  ChosenBufferIndex = k;
}

void TCopyForm::BitBtn1Click() {
  // done ends a modal exec loop; hide also covers a dialog that was not shown modally.
  if (isVisible()) done(QDialog::Accepted);
  hide();
  const int r = RadioIndex();
  // Only the file kinds ask for a name. A cancelled or empty answer ends GO with no export. The
  // name entered goes through BitmapFileName or MetafileFileName and is kept as the default for
  // the next time.
  if (r == 3 || r >= 4) {
    const bool bitmap = r == 3;
    std::string answer = bitmap ? LastBitmapFile : LastMetafileFile;
    if (!Dialogs().InputText(bitmap ? "Save graph as bitmap file" : "Save graph as metafile",
                             "Enter filename", answer) ||
        answer.empty())
      return;
    if (bitmap) {
      LastBitmapFile = BitmapFileName(answer);
    } else {
      LastMetafileFile = MetafileFileName(answer);
    }
  }
  // The export runs from the timer, after this handler has returned.
  Timer1->start();
}

void TCopyForm::BitBtn2Click() {
  // The set-up dialog edits the kept settings; the prints themselves use a
  // fresh printer each, so a failed print leaves nothing behind.
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  QPrintDialog dialog(printer_.get(), this);
  dialog.exec();
}

void TCopyForm::BitBtn3Click() {
  // Stopping the timer cancels an export that GO has started but that has not run yet.
  Timer1->stop();
  if (isVisible()) done(QDialog::Rejected);
  hide();
}

std::string TCopyForm::Print(bool highRes) {
  const TPictureBuffer& b = PictureBuffers().Current();
  if (b.Image.isNull()) return "there is no picture to print";
  // A printer that failed to start stays active and refuses every later
  // setting: each print gets a fresh one with the chosen settings.
  QPrinter printer(QPrinter::HighResolution);
  // The settings are copied one by one from the kept printer. Without Printer SetUp the fresh
  // printer keeps its defaults.
  if (printer_) {
    printer.setPrinterName(printer_->printerName());
    printer.setOutputFormat(printer_->outputFormat());
    printer.setOutputFileName(printer_->outputFileName());
    printer.setPageLayout(printer_->pageLayout());
    printer.setCopyCount(printer_->copyCount());
    printer.setCollateCopies(printer_->collateCopies());
    printer.setColorMode(printer_->colorMode());
    printer.setDuplex(printer_->duplex());
    printer.setFullPage(printer_->fullPage());
    printer.setPageOrder(printer_->pageOrder());
  }
  // PrintToFile overrides the output with a PDF file of that name.
  if (!PrintToFile.empty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(PrintToFile));
  }
  // A PDF output with no file name means that no real printer was chosen.
  if (printer.outputFormat() == QPrinter::PdfFormat && printer.outputFileName().isEmpty())
    return "no printer is set up: choose one (or a file) with \"Printer SetUp\"";
  if (!printer.isValid())
    return "the printer \"" + printer.printerName().toStdString() + "\" is not available";
  QPainter p;
  if (!p.begin(&printer)) {
    if (printer.outputFormat() == QPrinter::PdfFormat)
      return "the file \"" + printer.outputFileName().toStdString() + "\" cannot be written";
    return "the printer \"" + printer.printerName().toStdString() + "\" could not be started";
  }
  // The scale fits the picture in the printable area and keeps its proportions. For a 500x400
  // picture on a 4000x6000 pixel page, scale = min(8, 15) = 8.
  const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
  const double scale = std::min(page.width() / b.Size.width(), page.height() / b.Size.height());
  // At high resolution the drawing is replayed at the printer's scale. Without a replay function,
  // or at low resolution, the screen image is stretched instead.
  if (highRes && b.Replay) {
    p.scale(scale, scale);
    b.Replay(p);
  } else {
    p.drawImage(QRectF(0, 0, b.Size.width() * scale, b.Size.height() * scale), b.Image);
  }
  if (!p.end()) return "the printer did not take the page";
  return {};
}

// Runs once for each GO. With several buffers the chosen one is made current first, so b is the
// picture the combo names.
void TCopyForm::Timer1Timer() {
  Timer1->stop();
  if (SeveralBuffers) PictureBuffers().MakeCurrent(ChosenBuffer);
  const TPictureBuffer& b = PictureBuffers().Current();
  bool ok = true;
  std::string what;
  switch (RadioIndex()) {
    case 0:
      QApplication::clipboard()->setImage(b.Image);
      break;
    case 1:
    case 2: {
      // Every failing case sets both ok and what, and the message is shown only when ok is false.
      const std::string why = Print(RadioIndex() == 2);
      ok = why.empty();
      what = "The graph could not be printed: " + why;
      break;
    }
    case 3:
      ok = SavePictureBitmap(b, LastBitmapFile);
      what = "The bitmap file \"" + LastBitmapFile + "\" could not be written";
      break;
    case 4:
    case 5:
    case 6: {
      // Ids 4, 5 and 6 give the metafile size factors 1, 2 and 4.
      const int factor = RadioIndex() == 4 ? 1 : RadioIndex() == 5 ? 2 : 4;
      ok = SavePictureMetafile(b, LastMetafileFile, factor);
      what = "The metafile \"" + LastMetafileFile + "\" could not be written";
      break;
    }
    default:
      break;
  }
  if (!ok) Messages().Show(MsgKind::Error, what);
}

// ChosenBuffer is whatever FormShow or the combo set last, and 0 before the dialog has ever been
// shown.
void TCopyForm::CopyBufferToClipboard() {
  PictureBuffers().MakeCurrent(ChosenBuffer);
  QApplication::clipboard()->setImage(PictureBuffers().Current().Image);
}
