// Every window laid out at a usable size: each shown normally, grabbed, and
// (when VELTRANE_SCREENSHOT_DIR names a folder) saved as a picture to look at.
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <memory>

#include "model/ui/TConversionsNeutronsForm.h"
#include "model/ui/TConversionsXraysForm.h"
#include "model/ui/TdataBaseReadingForm.h"
#include "spectra/LogbookFile.h"
#include "spectra/Spectrum.h"
#include "spectra/ui/TLectureNUVoptionsForm.h"
#include "spectra/ui/Tboitnoir.h"
#include "spectra/ui/Tdataeditform.h"
#include "spectra/ui/TenterDlg.h"
#include "workbench_fixture.h"

namespace {

// Derived destructors run before the base one, so the global logbook and the spectrum list are
// emptied while the fixture's services and program folder are still installed. Later tests then
// start with no spectra.
class Screenshots : public WorkbenchTest {
 protected:
  ~Screenshots() override {
    Logbook() = TLogbook();
    Spectres1D.Clear();
  }
  // Shows and grabs one window. It fails when the grab is empty or when a visible child reaches
  // past the window's edges.
  void Check(QWidget* w, const char* name) {
    // Clearing the window state means a maximized or minimized state cannot hide a layout that is
    // too small.
    w->setWindowState(Qt::WindowNoState);
    w->show();
    // Grows the window to at least its minimum size hint and never shrinks it. For example, a
    // 300×200 window with a 400×150 hint becomes 400×200.
    w->resize(w->size().expandedTo(w->minimumSizeHint()));
    const QImage image = w->grab().toImage();
    EXPECT_FALSE(image.isNull()) << name;
    // Every child fits inside the window.
    for (const QWidget* child : w->findChildren<QWidget*>()) {
      if (!child->isVisible() || child->isWindow()) continue;
      // The child's rectangle is put in the window's coordinates, so children nested at any depth
      // are compared against the same frame.
      const QRect r(child->mapTo(w, QPoint(0, 0)), child->size());
      EXPECT_TRUE(w->rect().contains(r)) << name << ": " << child->objectName().toStdString();
    }
    if (const char* folder = std::getenv("VELTRANE_SCREENSHOT_DIR"))
      image.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name) +
                 QStringLiteral(".png"));
  }
};

TEST_F(Screenshots, EveryWindow) {
  // A spectrum is put into Spectres1D before any window is made, so windows that list the loaded
  // spectra have an entry to show.
  AllocateSpectrum(Spectres1D, "A", 5, 1, 1);
  {
    auto window = CreateWindow<TConversionsXraysForm>();
    TConversionsXraysForm& w = *window;
    Check(&w, "xrays");
  }
  {
    auto window = CreateWindow<TConversionsNeutronsForm>();
    TConversionsNeutronsForm& w = *window;
    Check(&w, "neutrons");
  }
  {
    auto window = CreateWindow<TdataBaseReadingForm>();
    TdataBaseReadingForm& w = *window;
    Check(&w, "database");
  }
  {
    auto window = CreateWindow<TLectureNUVoptionsForm>();
    TLectureNUVoptionsForm& w = *window;
    Check(&w, "nuvoptions");
  }
  {
    auto window = CreateWindow<Tdataeditform>();
    Tdataeditform& w = *window;
    // The change handler is called directly after the first entry is chosen, so the editor is
    // grabbed in the layout that this choice gives.
    w.ComboBox1->setCurrentIndex(0);
    w.ComboBox1Change();
    Check(&w, "editor");
  }
  {
    auto window = CreateWindow<Tboitnoir>();
    Tboitnoir& w = *window;
    Check(&w, "logbook");
  }
  {
    // Built on the stack rather than through CreateWindow, so FormCreate is not called for this
    // dialog.
    TenterDlg w;
    Check(&w, "enterdlg");
  }
}

}  // namespace
