// The materials-database window: reading a material, the hidden boxes, the
// missing-material message, the energy conversions and the form-factor
// interpolation at a new energy.
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include "model/OpticalConversions.h"
#include "model/ui/FormBoxes.h"
#include "model/ui/TdataBaseReadingForm.h"
#include "parser/ui/TEditReal.h"
#include "workbench_fixture.h"

namespace {

// Hands the box's text back as std::string, so EXPECT_EQ can compare it with plain literals and
// print it when a check fails.
std::string Text(const QLineEdit* box) { return box->text().toStdString(); }

// Each test gets a window of its own. The window is created when the fixture is built, before the
// test body runs. window must stay declared before w: members are initialized in declaration
// order, and w dereferences window.
class DatabaseWindow : public WorkbenchTest {
 protected:
  // Writes the material file through the fixture's Write, under prog/dataBase. That is where the
  // window looks a name up, as the tests below show.
  void Material(const std::string& file, const std::string& text) {
    Write(std::filesystem::path("prog") / "dataBase" / file, text);
  }
  // The name is set first and Return is then pressed in the name box. Return is what starts a
  // reading.
  void Enter(const char* name) {
    w.MaterialName->setText(QString::fromLatin1(name));
    QTest::keyClick(w.MaterialName, Qt::Key_Return);
  }
  std::unique_ptr<TdataBaseReadingForm> window = CreateWindow<TdataBaseReadingForm>();
  TdataBaseReadingForm& w = *window;
};

// Before any reading, several boxes show their own object names, or another box's name (bnBox
// shows "EditReal1", deltaMbox shows "betaBox"). Only the wavelength and energy boxes start with
// numbers.
TEST_F(DatabaseWindow, Layout) {
  EXPECT_EQ(w.windowTitle(), "dataBaseReadingForm");
  EXPECT_TRUE(w.windowState() & Qt::WindowMinimized);
  ASSERT_EQ(w.PageControl1->count(), 2);
  EXPECT_EQ(w.PageControl1->tabText(0), "neutrons");
  EXPECT_EQ(w.PageControl1->tabText(1), "x-rays");
  EXPECT_EQ(w.PageControl1->currentIndex(), 0);
  EXPECT_EQ(Text(w.MaterialName), "MaterialName");
  EXPECT_EQ(Text(w.densityBox), "densityBox");
  EXPECT_EQ(Text(w.bnBox), "EditReal1");
  EXPECT_EQ(Text(w.deltaMbox), "betaBox");
  EXPECT_EQ(Text(w.lambdaBox), "0.43");
  EXPECT_EQ(Text(w.EnergyBox), "4.42");
  EXPECT_EQ(Text(w.EnergyBox2), "8051");
  EXPECT_EQ(Text(w.lambdaBox2), "0.154");
}

// The material file, line by line as this test reads it: description, density, bn, an ignored
// line, f with its energy, fi with its energy, and Aim. The lines end in CRLF, and the name "MAT"
// is typed in capitals but finds "mat.txt". With f = 20 and fi = 2 at the same energy, deltaBox2
// and betaBox2 come out in the same ratio of 10.
TEST_F(DatabaseWindow, ReadsAMaterialWithoutRegardToCase) {
  Material("mat.txt", "Test material\r\n9\r\n10.3\r\nsomething\r\n20 8051\r\n2 8051\r\n1\r\n");
  Enter("MAT");
  EXPECT_TRUE(messages->texts.empty());
  EXPECT_EQ(Text(w.DescriptionBox), "Test material");
  EXPECT_EQ(Text(w.densityBox), "9");
  EXPECT_EQ(Text(w.densityBox2), "9");
  EXPECT_EQ(Text(w.bnBox), "10.3");
  EXPECT_EQ(Text(w.deltaBox), "27.2795233");
  EXPECT_EQ(Text(w.EnergyBox2), "8051");
  EXPECT_EQ(Text(w.lambdaBox2), "0.1539997759");
  EXPECT_EQ(Text(w.deltaBox2), "19.14540493");
  EXPECT_EQ(Text(w.betaBox2), "1.914540493");
  EXPECT_EQ(Text(w.AimBox), "1");
  EXPECT_EQ(Text(w.bmBox), "2.694854797");
  // The expected value is passed through the box's own FormatValue, so both sides carry the same
  // rounding as the box.
  EXPECT_EQ(
      w.deltaMbox->GetValue(),
      w.deltaMbox->FormatValue(optics::NeutronOpticalConstant(2.694854797, 0.43, 9)).toDouble());
  for (const TEditReal* shown : {w.densityBox, w.densityBox2, w.bnBox, w.deltaBox, w.fBox, w.fibox,
                                 w.deltaBox2, w.betaBox2, w.AimBox, w.bmBox, w.deltaMbox})
    EXPECT_TRUE(BoxShown(shown)) << shown->objectName().toStdString();
  // Every reading leaves bni and the neutron beta hidden.
  EXPECT_FALSE(BoxShown(w.bniBox));
  EXPECT_FALSE(BoxShown(w.betaBox));
}

// A leading space before a number is accepted (" 8.5" shows as 8.5). A trailing space ("7 ") or a
// trailing letter ("1x") is refused, and so is an empty line. Each refused line hides the boxes
// that depend on it.
TEST_F(DatabaseWindow, StrictNumberLinesHideTheirBoxes) {
  Material("a.txt", "A\n 8.5\n1\n\n0 8000\n0 8000\n0\n");
  Enter("a");
  EXPECT_EQ(Text(w.densityBox), "8.5");
  EXPECT_EQ(Text(w.densityBox2), "8.5");
  EXPECT_TRUE(BoxShown(w.densityBox));

  Material("b.txt", "B\n7 \n1x\n\n0 8000\n0 8000\n\n");
  Enter("b");
  EXPECT_FALSE(BoxShown(w.densityBox));
  EXPECT_FALSE(BoxShown(w.densityBox2));
  EXPECT_FALSE(BoxShown(w.bnBox));
  EXPECT_FALSE(BoxShown(w.deltaBox));
  EXPECT_FALSE(BoxShown(w.AimBox));
  EXPECT_FALSE(BoxShown(w.bmBox));
  EXPECT_FALSE(BoxShown(w.deltaMbox));
  // The density as the box still holds it (8.5) serves the rest of the reading.
  EXPECT_EQ(Text(w.densityBox), "8.5");
}

// EnergyBox2 = 1234 and deltaBox2 = "kept" are set beforehand, so any write by the reading would
// show. With f = 0 those boxes and the wavelength stay as they were, and an unreadable fi line
// hides its own boxes only.
TEST_F(DatabaseWindow, ZeroFormFactorChangesNothingUnreadableHides) {
  Material("z.txt", "Z\n9\n1\n\n0 9000\nabc 9000\n0\n");
  w.EnergyBox2->SetValue(1234);
  w.deltaBox2->setText("kept");
  Enter("z");
  EXPECT_FALSE(BoxShown(w.fBox));  // hidden at the start of the reading, f = 0
  EXPECT_EQ(Text(w.EnergyBox2), "1234");
  EXPECT_EQ(Text(w.lambdaBox2), "0.154");
  EXPECT_EQ(Text(w.deltaBox2), "kept");
  EXPECT_FALSE(BoxShown(w.fibox));  // unreadable line
  EXPECT_FALSE(BoxShown(w.betaBox2));
}

// None of these names may reach a file. prog/outside.txt exists, so a "../" path that escaped the
// database folder would find it. messages is cleared on each pass, so every name must give exactly
// one warning by itself.
TEST_F(DatabaseWindow, MissingMaterialAndPathNames) {
  Material("fe.txt", "Fe\n8.49\n9.45\n\n0 8000\n0 8000\n2.22\n");
  Write("prog/outside.txt", "Outside\n1\n1\n\n0 1\n0 1\n0\n");
  w.DescriptionBox->setText("before");
  for (const char* name : {"Cu", "../outside", "dataBase/fe", "", "fe.txt"}) {
    messages->texts.clear();
    Enter(name);
    ASSERT_EQ(messages->texts.size(), 1u) << name;
    EXPECT_EQ(messages->texts[0], "This material is not in your database");
    EXPECT_EQ(messages->kinds[0], MsgKind::Warning);
    EXPECT_EQ(Text(w.DescriptionBox), "before");
    for (const TEditReal* hidden : {w.densityBox, w.bnBox, w.bniBox, w.bmBox, w.fBox, w.fibox,
                                    w.AimBox, w.deltaBox, w.deltaMbox, w.betaBox})
      EXPECT_FALSE(BoxShown(hidden)) << name << " " << hidden->objectName().toStdString();
  }
}

// Return in a wavelength box rewrites its energy box, and Return in an energy box rewrites its
// wavelength. Setting lambdaBox to 1 and then getting 0.43 back shows that the energy box drove
// the second conversion.
TEST_F(DatabaseWindow, EnergyConversions) {
  QTest::keyClick(w.lambdaBox, Qt::Key_Return);
  EXPECT_EQ(Text(w.EnergyBox), "4.42");
  w.lambdaBox->setText("1");
  QTest::keyClick(w.EnergyBox, Qt::Key_Return);
  EXPECT_EQ(Text(w.lambdaBox), "0.43");

  QTest::keyClick(w.lambdaBox2, Qt::Key_Return);
  EXPECT_EQ(Text(w.EnergyBox2), "8050.988283");
  w.EnergyBox2->setText("8051");
  QTest::keyClick(w.EnergyBox2, Qt::Key_Return);
  EXPECT_EQ(Text(w.lambdaBox2), "0.1539997759");
}

// The form-factor table is tab-separated, with a header and a trailing tab on each row. At 8050
// eV, between the rows at 8000 and 8100: f = 10 + 0.5 × (11 − 10) = 10.5 and fi = 1 + 0.5 × (2 −
// 1) = 1.5.
TEST_F(DatabaseWindow, FormFactorsAtANewEnergy) {
  Material("mat.txt", "M\n9\n1\n\n20 8051\n2 8051\n0\n");
  Material("formFactors/mat.nff", "E(eV)\tf1\tf2\r\n8000\t10\t1\t\r\n8100\t11\t2\t\r\n");
  Enter("Mat");
  // densityBox2 is set to 1 while the expected delta below uses 9. This shows that the density
  // read on the neutron tab is the one used.
  w.densityBox2->setText("1");  // never read: the neutron tab's density counts
  w.EnergyBox2->setText("8050");
  QTest::keyClick(w.EnergyBox2, Qt::Key_Return);
  EXPECT_TRUE(messages->texts.empty());
  EXPECT_EQ(Text(w.fBox), "10.5");
  EXPECT_EQ(Text(w.fibox), "1.5");
  // The wavelength is read back after the Return, so the expected values use the same wavelength
  // the window used.
  const double lambda = w.lambdaBox2->GetValue();
  EXPECT_EQ(Text(w.deltaBox2),
            w.deltaBox2->FormatValue(optics::XrayOpticalConstant(10.5, lambda, 9)).toStdString());
  EXPECT_EQ(Text(w.betaBox2),
            w.betaBox2->FormatValue(optics::XrayOpticalConstant(1.5, lambda, 9)).toStdString());

  w.EnergyBox2->setText("8100");
  QTest::keyClick(w.EnergyBox2, Qt::Key_Return);
  EXPECT_EQ(Text(w.fBox), "11");
  EXPECT_EQ(Text(w.fibox), "2");

  // Above the table: the boxes keep what they show.
  const std::string delta = Text(w.deltaBox2);
  // 9000 eV is above the last row (8100). The boxes keep their values and no message is given.
  w.EnergyBox2->setText("9000");
  QTest::keyClick(w.EnergyBox2, Qt::Key_Return);
  EXPECT_EQ(Text(w.fBox), "11");
  EXPECT_EQ(Text(w.deltaBox2), delta);
  EXPECT_TRUE(messages->texts.empty());

  // No table for the material: the message, and the boxes keep their values.
  Material("solo.txt", "S\n9\n1\n\n20 8051\n2 8051\n0\n");
  Enter("solo");
  // Return in the wavelength box asks for the table. Without solo's table this gives the database
  // warning, and fBox keeps the 20 read from the material file.
  w.lambdaBox2->setText("0.154");
  QTest::keyClick(w.lambdaBox2, Qt::Key_Return);
  ASSERT_EQ(messages->texts.size(), 1u);
  EXPECT_EQ(messages->texts[0], "This material is not in your database");
  EXPECT_EQ(Text(w.fBox), "20");
}

}  // namespace
