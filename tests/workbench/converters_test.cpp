// The X-ray and neutron converter windows, driven through their buttons and
// Enter keys with the worked values; every step reads the boxes as shown.
#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>
#include <cmath>
#include <string>

#include "model/ui/TConversionsNeutronsForm.h"
#include "model/ui/TConversionsXraysForm.h"
#include "parser/ui/TEditReal.h"
#include "workbench_fixture.h"

namespace {

std::string Text(const TEditReal* box) { return box->text().toStdString(); }

void Type(TEditReal* box, const char* text) { box->setText(QString::fromLatin1(text)); }

TEST(XraysConverter, DefaultsToDeltaBetaAndBack) {
  auto window = CreateWindow<TConversionsXraysForm>();
  TConversionsXraysForm& w = *window;
  EXPECT_EQ(w.windowTitle(), "Xrays Conversions");
  EXPECT_TRUE(w.windowState() & Qt::WindowMinimized);
  EXPECT_EQ(Text(w.lambdaBox), "0.154");
  EXPECT_EQ(Text(w.densityBox), "9");
  EXPECT_EQ(Text(w.deltaBox), "deltaBox");
  EXPECT_EQ(Text(w.betaBox), "betaBox");

  w.SpeedButton1->click();
  EXPECT_EQ(Text(w.deltaBox), "0.9572730326");
  EXPECT_EQ(Text(w.betaBox), "0.9572730326");

  Type(w.fBox, "7");
  Type(w.f1Box, "3");
  w.SpeedButton2->click();  // from the delta and beta shown
  EXPECT_EQ(Text(w.fBox), "1");
  EXPECT_EQ(Text(w.f1Box), "1");
}

TEST(XraysConverter, ZeroWavelengthShowsANonNumberAndChangesNothingElse) {
  auto window = CreateWindow<TConversionsXraysForm>();
  TConversionsXraysForm& w = *window;
  w.SpeedButton1->click();
  Type(w.lambdaBox, "0");
  w.SpeedButton2->click();
  const QString shown = w.fBox->text().toUpper();
  EXPECT_TRUE(shown.contains("INF") || shown.contains("NAN")) << shown.toStdString();
  EXPECT_EQ(Text(w.deltaBox), "0.9572730326");
}

TEST(NeutronsConverter, ForwardAndBackAtTheDefaults) {
  auto window = CreateWindow<TConversionsNeutronsForm>();
  TConversionsNeutronsForm& w = *window;
  EXPECT_EQ(w.windowTitle(), "Neutrons Conversions");
  EXPECT_EQ(Text(w.deltaMbox), "betaBox");
  EXPECT_EQ(Text(w.sigma), "     0.0");
  EXPECT_EQ(w.Mbox->toolTip(), "Press ENTER to convert into bM");

  w.SpeedButton1->click();
  EXPECT_EQ(Text(w.deltaBox), "27.2795233");
  EXPECT_EQ(Text(w.deltaMbox), "2.648497408");
  EXPECT_EQ(Text(w.betaBox), "2.648497408");  // bi = 1 fm

  Type(w.bBox, "0");
  Type(w.biBox, "0");
  Type(w.bMbox, "0");
  w.SpeedButton2->click();
  EXPECT_EQ(Text(w.bBox), "10.3");  // 3 significant digits
  EXPECT_EQ(Text(w.biBox), "1");
  EXPECT_EQ(Text(w.bMbox), "1");
  // The induction that bM N stands for, not the moment per atom.
  EXPECT_EQ(Text(w.Mbox), "0.3892134518");
}

TEST(NeutronsConverter, CrossSectionAndBack) {
  auto window = CreateWindow<TConversionsNeutronsForm>();
  TConversionsNeutronsForm& w = *window;
  w.SpeedButton3->click();
  EXPECT_DOUBLE_EQ(w.sigma->GetValue(), 8600);
  EXPECT_EQ(Text(w.sigma), "8.6E3");  // two significant digits
  Type(w.biBox, "5");
  w.SpeedButton4->click();
  EXPECT_EQ(Text(w.biBox), "1");
}

TEST(NeutronsConverter, EnterConvertsBetweenMomentAndMagneticLength) {
  auto window = CreateWindow<TConversionsNeutronsForm>();
  TConversionsNeutronsForm& w = *window;
  QTest::keyClick(w.Mbox, Qt::Key_Return);
  EXPECT_EQ(Text(w.bMbox), "1.616912878");
  Type(w.Mbox, "5");
  QTest::keyClick(w.bMbox, Qt::Key_Enter);
  // Back from the 10 digits shown: 0.5999999999.
  EXPECT_NEAR(w.Mbox->GetValue(), 0.6, 2e-10);

  // Enter in bM gives a moment that does not depend on the density.
  Type(w.bMbox, "1");
  Type(w.densityBox, "18");
  QTest::keyClick(w.bMbox, Qt::Key_Return);
  EXPECT_EQ(Text(w.Mbox), "0.3710775071");
  // Other keys do nothing.
  Type(w.Mbox, "2");
  QTest::keyClick(w.Mbox, Qt::Key_A);
  EXPECT_EQ(Text(w.bMbox), "1");
}

}  // namespace
