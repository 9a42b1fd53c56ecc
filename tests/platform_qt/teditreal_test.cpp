#include "parser/ui/TEditReal.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <ostream>

namespace {

// The mouse as the platform delivers it: press, moves with the button held,
// release, each through the box's own event path.
void Drag(QWidget* w, QPoint from, QPoint to) {
  const auto send = [w](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  };
  send(QEvent::MouseButtonPress, from, Qt::LeftButton);
  for (int k = 1; k <= 4; ++k)
    send(QEvent::MouseMove, from + (to - from) * k / 4, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// A box shown on screen, as the windows hold it.
struct ShownBox {
  explicit ShownBox(int width, bool fit) {
    box.resize(width, 24);
    box.SetFitToWidth(fit);
    box.show();
    QCoreApplication::processEvents();
  }
  // A point right of the last character: a click there puts the cursor at
  // the end of the text.
  QPoint End() const { return {box.width() - 4, box.height() / 2}; }
  QPoint Start() const { return {1, box.height() / 2}; }
  TEditReal box;
};

struct FormatCase {
  int nbrCarac;
  int nbrDecimales;
  double value;
  const char* text;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.nbrCarac << "/" << c.nbrDecimales << " -> " << c.text;
}

class TEditRealFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TEditRealFormat, ValueIsWrittenInTheBoxFormat) {
  const FormatCase& c = GetParam();
  TEditReal box;
  box.NbrCarac = c.nbrCarac;
  box.NbrDecimales = c.nbrDecimales;
  box.SetValue(c.value);
  EXPECT_EQ(box.text().toStdString(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TEditRealFormat,
    ::testing::Values(
        // A new box: 10 significant digits, no exponent padding.
        FormatCase{8, 10, 1.0 / 3.0, "0.3333333333"}, FormatCase{8, 10, 1.5e-10, "1.5E-10"},
        FormatCase{8, 10, 0.0, "0"}, FormatCase{8, 10, -2.5, "-2.5"},
        // Precision held within 2..18.
        FormatCase{8, 1, 1.5, "1.5"}, FormatCase{8, 0, 1.5, "1.5"},
        FormatCase{8, 1, 123.0, "1.2E2"}, FormatCase{8, -5, 0.125, "0.13"},
        FormatCase{8, 40, 0.1, "0.100000000000000006"},
        // Exponent padded only when NbrCarac is below 4.
        FormatCase{3, 10, 1.5e-10, "1.5E-010"}, FormatCase{2, 10, 1.5e-5 / 10, "1.5E-06"},
        FormatCase{4, 10, 1.5e-10, "1.5E-10"}, FormatCase{0, 10, 1.5e-10, "1.5E-10"}));

TEST(TEditReal, ConstructorValues) {
  TEditReal box;
  EXPECT_EQ(box.NbrCarac, 8);
  EXPECT_EQ(box.NbrDecimales, 10);
  EXPECT_EQ(box.Increment, 0.0);
  EXPECT_FALSE(box.logIncrement);
  // The form descriptions set them by property name.
  EXPECT_TRUE(box.setProperty("NbrDecimales", 4));
  EXPECT_TRUE(box.setProperty("Value", 3.14159));
  EXPECT_EQ(box.text(), QStringLiteral("3.142"));
  EXPECT_DOUBLE_EQ(box.property("Value").toDouble(), 3.142);
}

TEST(TEditReal, ReadsTheLeadingNumberWithoutRaising) {
  TEditReal box;
  const struct {
    const char* text;
    double value;
  } cases[] = {{" 12.5", 12.5}, {"1.5E-10", 1.5e-10}, {"-3e2", -300}, {"", 0},
               {"abc", 0},      {"12.5x", 12.5},      {"1,5", 1},     {"-", 0}};
  for (const auto& c : cases) {
    box.setText(QString::fromLatin1(c.text));
    EXPECT_DOUBLE_EQ(box.GetValue(), c.value) << c.text;
  }
}

TEST(TEditReal, EnterReformatsAndStillSignalsReturn) {
  TEditReal box;
  QSignalSpy returned(&box, &QLineEdit::returnPressed);
  box.setText(QStringLiteral(" 12.5"));
  QTest::keyClick(&box, Qt::Key_Return);
  EXPECT_EQ(box.text(), QStringLiteral("12.5"));
  EXPECT_EQ(returned.count(), 1);
  box.setText(QStringLiteral("7.50x"));
  QTest::keyClick(&box, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(box.text(), QStringLiteral("7.5"));
}

TEST(TEditReal, ArrowsStepByIncrementOrByTen) {
  TEditReal box;
  // Increment 0: the value stays, the text is reformatted.
  box.setText(QStringLiteral("2.50"));
  QTest::keyClick(&box, Qt::Key_Up);
  EXPECT_EQ(box.text(), QStringLiteral("2.5"));
  QTest::keyClick(&box, Qt::Key_Down);
  EXPECT_EQ(box.text(), QStringLiteral("2.5"));

  box.Increment = 0.5;
  QTest::keyClick(&box, Qt::Key_Up);
  EXPECT_EQ(box.text(), QStringLiteral("3"));
  QTest::keyClick(&box, Qt::Key_Down);
  QTest::keyClick(&box, Qt::Key_Down);
  EXPECT_EQ(box.text(), QStringLiteral("2"));

  box.logIncrement = true;
  QTest::keyClick(&box, Qt::Key_Up);
  EXPECT_EQ(box.text(), QStringLiteral("20"));
  box.SetValue(2);
  QTest::keyClick(&box, Qt::Key_Down);
  EXPECT_EQ(box.text(), QStringLiteral("0.2"));
}

TEST(TEditReal, ShiftChangesTheStepCtrlTheDigits) {
  TEditReal box;
  box.Increment = 1;
  box.SetValue(5);
  QTest::keyClick(&box, Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(box.Increment, 10.0);
  EXPECT_EQ(box.text(), QStringLiteral("5"));
  QTest::keyClick(&box, Qt::Key_Up);
  EXPECT_EQ(box.text(), QStringLiteral("15"));
  QTest::keyClick(&box, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(&box, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(box.Increment, 0.1);

  // The box keeps no number of its own: pressing Ctrl already rewrites the
  // text with the digits shown so far, then Ctrl+Up adds one.
  box.NbrDecimales = 4;
  box.setText(QStringLiteral("3.14159265"));
  QTest::keyClick(&box, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(box.NbrDecimales, 5);
  EXPECT_EQ(box.text(), QStringLiteral("3.142"));
  box.SetValue(3.14159265);
  EXPECT_EQ(box.text(), QStringLiteral("3.1416"));
  QTest::keyClick(&box, Qt::Key_Down, Qt::ControlModifier);
  QTest::keyClick(&box, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(box.NbrDecimales, 3);
  EXPECT_EQ(box.text(), QStringLiteral("3.14"));
}

TEST(TEditReal, BothModifiersMeanAPlainArrow) {
  TEditReal box;
  box.Increment = 1;
  box.SetValue(5);
  QTest::keyClick(&box, Qt::Key_Up, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(box.text(), QStringLiteral("6"));
  EXPECT_EQ(box.Increment, 1.0);
  EXPECT_EQ(box.NbrDecimales, 10);
}

TEST(TEditReal, CtrlNumericPadSetsTheDigits) {
  TEditReal box;
  box.setText(QStringLiteral("3.14159265"));
  QTest::keyClick(&box, Qt::Key_3, Qt::ControlModifier | Qt::KeypadModifier);
  EXPECT_EQ(box.NbrDecimales, 4);
  EXPECT_EQ(box.text(), QStringLiteral("3.142"));  // the digit is not typed
  QTest::keyClick(&box, Qt::Key_9, Qt::ControlModifier | Qt::KeypadModifier);
  EXPECT_EQ(box.NbrDecimales, 10);
  QTest::keyClick(&box, Qt::Key_0, Qt::ControlModifier | Qt::KeypadModifier);
  EXPECT_EQ(box.NbrDecimales, 1);
  EXPECT_EQ(box.text(), QStringLiteral("3.1"));  // held at 2 digits when shown

  // The digits of the main keyboard do not count; any Ctrl key reformats.
  box.NbrDecimales = 10;
  box.setText(QStringLiteral("2.50"));
  QTest::keyClick(&box, Qt::Key_3, Qt::ControlModifier);
  EXPECT_EQ(box.NbrDecimales, 10);
  EXPECT_EQ(box.text(), QStringLiteral("2.5"));
  // Without Ctrl a pad digit is typed as usual.
  box.setText(QStringLiteral("1"));
  box.end(false);
  QTest::keyClick(&box, Qt::Key_3, Qt::KeypadModifier);
  EXPECT_EQ(box.text(), QStringLiteral("13"));
}

TEST(TEditReal, TheFormsKeyHandlerRunsFirst) {
  TEditReal box;
  box.SetValue(1);
  QObject::connect(&box, &TEditReal::KeyDown, &box, [&box](QKeyEvent*) { box.Increment = 2; });
  QTest::keyClick(&box, Qt::Key_Up);
  EXPECT_EQ(box.text(), QStringLiteral("3"));
}

TEST(TEditReal, ClickReformats) {
  TEditReal box;
  box.resize(120, 24);
  QSignalSpy clicked(&box, &TEditReal::Clicked);
  box.setText(QStringLiteral("0.50000"));
  QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(box.text(), QStringLiteral("0.5"));
}

// Clicking into a box and typing edits the text where the user clicked, in
// a box that fits its value to its width and in a plain one; the program's
// own values still show from their start.
TEST(TEditReal, AClickPutsTheCursorWhereTheUserClicked) {
  for (bool fit : {true, false}) {
    SCOPED_TRACE(fit ? "fitted box" : "plain box");
    ShownBox s(120, fit);
    TEditReal& box = s.box;
    box.SetValue(127);
    if (fit) {
      EXPECT_EQ(box.cursorPosition(), 0);
    }
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, s.End());
    EXPECT_EQ(box.cursorPosition(), 3);
    // The program writing the same value again while the user is in the
    // box leaves the cursor where the user put it.
    box.activateWindow();
    box.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    box.SetValue(127);
    EXPECT_EQ(box.cursorPosition(), 3);
    for (int k = 0; k < 3; ++k) QTest::keyClick(&box, Qt::Key_Backspace);
    QTest::keyClicks(&box, QStringLiteral("10"));
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(box.text().toStdString(), "10");
    EXPECT_DOUBLE_EQ(box.GetValue(), 10);
    // A second click after the Enter, between the two digits.
    box.setCursorPosition(1);
    const QPoint between = box.inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    box.end(false);
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, between);
    QTest::keyClicks(&box, QStringLiteral("5"));
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(box.text().toStdString(), "150");
    // A value the program writes.
    box.SetValue(98765);
    if (fit) {
      EXPECT_EQ(box.cursorPosition(), 0);
    }
  }
}

// A selection made with the mouse stays selected after the release, and
// what is typed replaces it.
TEST(TEditReal, AMouseSelectionStaysSelected) {
  for (bool fit : {true, false}) {
    SCOPED_TRACE(fit ? "fitted box" : "plain box");
    ShownBox s(120, fit);
    TEditReal& box = s.box;
    box.SetValue(127);
    Drag(&box, s.Start(), s.End());
    EXPECT_EQ(box.selectedText().toStdString(), "127");
    QTest::keyClicks(&box, QStringLiteral("50"));
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(box.text().toStdString(), "50");
    // A double click selects the number; the release keeps it.
    QTest::mouseDClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 12));
    QTest::mouseRelease(&box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 12));
    EXPECT_EQ(box.selectedText().toStdString(), "50");
    QTest::keyClicks(&box, QStringLiteral("7"));
    EXPECT_EQ(box.text().toStdString(), "7");
  }
}

// Where the click rewrites the text (Value := Value), the cursor and the
// selection keep their places in the rewritten text.
TEST(TEditReal, AClickThatRewritesTheTextKeepsCursorAndSelection) {
  ShownBox s(160, false);
  TEditReal& box = s.box;
  box.setText(QStringLiteral("12.50000"));
  QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, s.End());
  EXPECT_EQ(box.text().toStdString(), "12.5");
  EXPECT_EQ(box.cursorPosition(), 4);
  QTest::keyClicks(&box, QStringLiteral("7"));
  EXPECT_EQ(box.text().toStdString(), "12.57");
  // The whole text selected by a drag stays whole once rewritten.
  box.setText(QStringLiteral("3.000"));
  Drag(&box, s.Start(), s.End());
  EXPECT_EQ(box.text().toStdString(), "3");
  EXPECT_EQ(box.selectedText().toStdString(), "3");
  // A click at the start keeps the cursor there.
  box.setText(QStringLiteral("04"));
  QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, s.Start());
  EXPECT_EQ(box.text().toStdString(), "4");
  EXPECT_EQ(box.cursorPosition(), 0);
  QTest::keyClicks(&box, QStringLiteral("-"));
  EXPECT_DOUBLE_EQ(box.GetValue(), -4);
}

// A box too narrow for its value shows it shortened; the program reads the
// value itself, and what the user types is the value, even the very text
// the box showed.
TEST(TEditReal, TextTheUserTypesIsTheValue) {
  ShownBox s(50, true);
  TEditReal& box = s.box;
  box.SetValue(98865432.12);
  const QString shown = box.text();
  ASSERT_NE(shown, box.FormatValue(98865432.12));
  EXPECT_DOUBLE_EQ(box.GetValue(), 98865432.12);
  // Enter and a click on the untouched text keep the value.
  QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, s.End());
  QTest::keyClick(&box, Qt::Key_Return);
  EXPECT_DOUBLE_EQ(box.GetValue(), 98865432.12);
  // The same text typed over it.
  box.selectAll();
  QTest::keyClicks(&box, shown);
  EXPECT_EQ(box.text(), shown);
  EXPECT_DOUBLE_EQ(box.GetValue(), shown.toDouble());
  QTest::keyClick(&box, Qt::Key_Return);
  EXPECT_DOUBLE_EQ(box.GetValue(), shown.toDouble());
  EXPECT_FALSE(box.toolTip().contains(QStringLiteral("98865432.12")));
  // A later value of the program is held exactly again.
  box.SetValue(1.358e10);
  EXPECT_DOUBLE_EQ(box.GetValue(), 1.358e10);
}

}  // namespace
