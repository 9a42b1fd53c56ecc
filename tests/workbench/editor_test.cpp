// The spectra editor window: expressions on stored spectra, the table of a
// spectrum's numbers, saving and opening ".spe" files, renaming through the
// name box, deleting.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "platform/CellTable.h"
#include "platform/qt/CellGridView.h"
#include "spectra/LogbookFile.h"
#include "spectra/Spectrum.h"
#include "spectra/SpectrumFiles.h"
#include "spectra/ui/Tdataeditform.h"
#include "workbench_fixture.h"

namespace {

// Spectres1D and Spectres2D are shared stores. Each test clears them before and after, because a
// leftover spectrum would change the combo list. A and B are made before the window, so its list
// starts with them.
class EditorWindow : public WorkbenchTest {
 protected:
  EditorWindow() {
    Spectres1D.Clear();
    Spectres2D.Clear();
    Make(Spectres1D, "A", 3, 1, 1.0);
    Make(Spectres1D, "B", 3, 1, 10.0);
    w = CreateWindow<Tdataeditform>();
  }
  // Saves here may write into the global logbook, so it is reset and the next test starts from an
  // empty one.
  ~EditorWindow() override {
    Spectres1D.Clear();
    Spectres2D.Clear();
    Logbook() = TLogbook();
  }
  // Fills point (i, j) with X = 0.5·i + base, Value = base + i + 100·j and Monitor = 2. With base
  // 1 and nx 3, A holds the values 1, 2, 3 at X = 1, 1.5, 2. B, with base 10, holds 10, 11, 12.
  static spectre& Make(spectlist& store, const std::string& name, int nx, int ny, double base) {
    AllocateSpectrum(store, name, nx, ny, 1);
    spectre& s = *GetSpectrum(store, name);
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) {
        s.Points(i, j, 0).X = 0.5 * i + base;
        s.Points(i, j, 0).Value = base + i + 100 * j;
        s.Points(i, j, 0).Monitor = 2;
      }
    return s;
  }
  // Reads the combo entries in their display order, so the tests can compare the whole list,
  // sorting included.
  QStringList Entries() const {
    QStringList names;
    for (int k = 0; k < w->ComboBox1->count(); ++k) names << w->ComboBox1->itemText(k);
    return names;
  }
  // ComboBox1Change is called by hand after the index is set, so the boxes and the table are
  // refilled for the name. findText gives −1 for a name that is not listed, which leaves nothing
  // chosen.
  void Choose(const QString& name) {
    w->ComboBox1->setCurrentIndex(w->ComboBox1->findText(name));
    w->ComboBox1Change();
  }
  // Return in Edit1 runs the "name=expression" line typed there.
  void Command(const char* line) {
    w->Edit1->setText(QString::fromLatin1(line));
    QTest::keyClick(w->Edit1, Qt::Key_Return);
  }
  std::unique_ptr<Tdataeditform> w;
};

// The grid's "%.2f" float format is why the cells below read "1.50" and "15.00".
TEST_F(EditorWindow, CreationState) {
  EXPECT_EQ(w->windowTitle(), "Editions des spectres");
  EXPECT_TRUE(w->Mode1D);
  EXPECT_EQ(Entries(), (QStringList{"A", "B"}));
  EXPECT_EQ(w->Edit1->text(), "Edit1");
  EXPECT_EQ(w->Edit1->toolTip(), "nom=expression");
  EXPECT_EQ(w->EditX->text(), "128");
  EXPECT_EQ(w->EdittypX->text(), "single");
  EXPECT_EQ(w->SpeedButton2->toolTip(), "Sauver");
  EXPECT_EQ(w->SpeedButton3->toolTip(), "sauver tout");
  EXPECT_EQ(w->SpeedButton4->toolTip(), "Ouvrir");
  EXPECT_EQ(w->SpeedButton5->toolTip(), "Supprimer");
  EXPECT_EQ(w->GridMesData->Table().FloatFormat(), "%.2f");
}

// C = A + B gives 1+10, 2+11, 3+12, i.e. 11 + 2i. In the table, Cell takes (column, row): row 0
// holds the headers X, Z and Mon, and column 0 holds the point index. The point with index 2
// (Cell(0, 3) = "2") has Z = 15.00. C's monitors read 1.00, while A's keep their 2.
TEST_F(EditorWindow, AddsStoredSpectraAndShowsTheResult) {
  Command("C=A+B");
  EXPECT_TRUE(messages->texts.empty());
  const spectre* c = GetSpectrum(Spectres1D, "C");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Nx, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(c->Points(i, 0, 0).Value, 11.0 + 2 * i);
    EXPECT_DOUBLE_EQ(c->Points(i, 0, 0).X, 0.5 * i + 1.0);  // from A, the lower slot
  }
  EXPECT_EQ(Entries(), (QStringList{"A", "B", "C"}));

  Choose("C");
  EXPECT_EQ(w->EditX->text(), "3");
  EXPECT_EQ(w->EditY->text(), "1");
  EXPECT_EQ(w->Editnom->text(), "C");
  const CellTable& t = w->GridMesData->Table();
  ASSERT_EQ(t.ColCount(), 4);
  ASSERT_EQ(t.RowCount(), 4);
  EXPECT_EQ(t.Cell(1, 0), "X");
  EXPECT_EQ(t.Cell(2, 0), "Z");
  EXPECT_EQ(t.Cell(3, 0), "Mon");
  EXPECT_EQ(t.Cell(0, 3), "2");
  EXPECT_EQ(t.Cell(1, 2), "1.50");
  EXPECT_EQ(t.Cell(2, 3), "15.00");
  EXPECT_EQ(t.Cell(3, 1), "1.00");  // a new target's monitors
  Choose("A");
  EXPECT_EQ(t.Cell(3, 1), "2.00");
  EXPECT_EQ(t.Cell(2, 1), "1.00");
}

// For a 2D spectrum, columns follow i and rows follow j: nx 2 and ny 3 give 3 columns and 4 rows.
// Cell(2, 3) is Value(1, 2) = 0.25 + 1 + 200 = 201.25.
TEST_F(EditorWindow, TwoDimensionalTable) {
  Make(Spectres2D, "M", 2, 3, 0.25);
  w->CHoix1D2DItems->button(1)->click();
  EXPECT_FALSE(w->Mode1D);
  EXPECT_EQ(Entries(), (QStringList{"M"}));
  EXPECT_EQ(w->EditY->text(), "3");
  const CellTable& t = w->GridMesData->Table();
  ASSERT_EQ(t.ColCount(), 3);
  ASSERT_EQ(t.RowCount(), 4);
  EXPECT_EQ(t.Cell(2, 0), "1");
  EXPECT_EQ(t.Cell(0, 3), "2");
  EXPECT_EQ(t.Cell(2, 3), "201.25");  // Value(1, 2)

  // Opening the list shows the names of both stores, sorted.
  w->ComboBox1DropDown();
  EXPECT_EQ(Entries(), (QStringList{"A", "B", "M"}));
  EXPECT_EQ(w->ComboBox1->currentText(), "M");
}

// A line without "=" is ignored without a message. A bad expression gives one message, creates no
// C and leaves A alone: A's point 1 still holds 1 + 1 = 2.
TEST_F(EditorWindow, BadCommandsChangeNothing) {
  Command("A+B");  // no "=": nothing happens
  EXPECT_EQ(Spectres1D.Count(), 2);
  Command("C=A+*B");
  EXPECT_EQ(messages->texts.size(), 1u);
  EXPECT_EQ(GetSpectrum(Spectres1D, "C"), nullptr);
  EXPECT_DOUBLE_EQ(GetSpectrum(Spectres1D, "A")->Points(1, 0, 0).Value, 2.0);
}

TEST_F(EditorWindow, SavesOpensAndRenames) {
  GetSpectrum(Spectres1D, "A")->TypeY = "double";
  Choose("A");
  w->SpeedButton2->click();
  ASSERT_TRUE(std::filesystem::exists(dir / "A.spe"));

  dialogs->files.push_back((dir / "A.spe").string());
  w->SpeedButton4->click();
  EXPECT_TRUE(messages->texts.empty());
  ASSERT_EQ(Spectres1D.Count(), 3);
  const spectre* opened = GetSpectrum(Spectres1D, "");
  ASSERT_NE(opened, nullptr);
  EXPECT_DOUBLE_EQ(opened->Points(2, 0, 0).Value, 3.0);

  // The empty entry, chosen from the refilled list, is named key by key and
  // the list follows.
  w->ComboBox1DropDown();
  Choose("");
  // Each key typed in Editnom renames the chosen spectrum at once and updates its combo entry, so
  // a Backspace renames it again.
  QTest::keyClicks(w->Editnom, "Run");
  EXPECT_EQ(opened->Name, "Run");
  EXPECT_EQ(w->ComboBox1->currentText(), "Run");
  EXPECT_EQ(Entries(), (QStringList{"A", "B", "Run"}));
  QTest::keyClick(w->Editnom, Qt::Key_Backspace);
  EXPECT_EQ(opened->Name, "Ru");
  EXPECT_EQ(w->ComboBox1->currentText(), "Ru");

  QTest::keyClicks(w->EdittypX, "x");
  EXPECT_EQ(opened->TypeX, w->EdittypX->text().toStdString());
  w->Editcom->setText("comment");
  EXPECT_EQ(opened->Comment, "comment");

  // Saving every spectrum of the store.
  w->SpeedButton3->click();
  EXPECT_TRUE(std::filesystem::exists(dir / "B.spe"));
  EXPECT_TRUE(std::filesystem::exists(dir / "Ru.spe"));

  // A file that is not a spectrum file: the error, the store unchanged.
  dialogs->files.push_back(Write("junk.spe", "junk").string());
  w->SpeedButton4->click();
  EXPECT_EQ(messages->texts.size(), 1u);
  EXPECT_EQ(Spectres1D.Count(), 3);
}

// After the delete, B becomes the current entry. The comment typed afterwards must reach B, so no
// box keeps writing into the removed spectrum.
TEST_F(EditorWindow, DeletesTheChosenSpectrum) {
  Choose("A");
  w->SpeedButton5->click();
  EXPECT_EQ(GetSpectrum(Spectres1D, "A"), nullptr);
  EXPECT_EQ(Entries(), (QStringList{"B"}));
  EXPECT_EQ(w->ComboBox1->currentText(), "B");
  // Typing in the boxes now acts on B only.
  w->Editcom->setText("b");
  EXPECT_EQ(GetSpectrum(Spectres1D, "B")->Comment, "b");
}

}  // namespace
