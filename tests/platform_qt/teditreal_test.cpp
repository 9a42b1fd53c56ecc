#include "parser/ui/TEditReal.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <utility>

namespace {

// The mouse as the platform delivers it: press, moves with the button held,
// release, each through the box's own event path.
void Drag(QWidget* w, QPoint from, QPoint to) {
  const auto send = [w](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  };
  send(QEvent::MouseButtonPress, from, Qt::LeftButton);
  for (int k = 1; k <= 4; ++k) send(QEvent::MouseMove, from + (to - from) * k / 4, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// A box shown on screen, as the windows hold it.
struct ShownBox {
  explicit ShownBox(int width) {
    box.resize(width, 24);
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

// Clicking into a box and typing edits the text where the user clicked;
// the program's own values show from their start.
TEST(TEditReal, AClickPutsTheCursorWhereTheUserClicked) {
  ShownBox s(120);
  TEditReal& box = s.box;
  box.SetValue(127);
  EXPECT_EQ(box.cursorPosition(), 0);
  QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, s.End());
  EXPECT_EQ(box.cursorPosition(), 3);
  // The program writing the same value again while the user is in the box
  // leaves the cursor where the user put it.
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
  EXPECT_EQ(box.cursorPosition(), 0);
}

// A selection made with the mouse stays selected after the release, and
// what is typed replaces it.
TEST(TEditReal, AMouseSelectionStaysSelected) {
  ShownBox s(120);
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

// Where the click rewrites the text (Value := Value), the cursor and the
// selection keep their places in the rewritten text.
TEST(TEditReal, AClickThatRewritesTheTextKeepsCursorAndSelection) {
  ShownBox s(160);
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

// Where a rewrite puts a place of the text: before the character that
// followed it, where the rewrite kept it; the end stays the end; before a
// dropped character, the same index within the new text.
TEST(TEditReal, ARewriteKeepsAPlaceBeforeTheSameCharacter) {
  const struct {
    const char* from;
    const char* to;
    int place, kept;
  } cases[] = {{".5", "0.5", 0, 1},
               {".5", "0.5", 1, 2},
               {".5", "0.5", 2, 3},
               {"-.25", "-0.25", 1, 2},
               {"-.25", "-0.25", 0, 0},
               {"12.50000", "12.5", 8, 4},
               {"12.50000", "12.5", 2, 2},
               {"0.50000", "0.5", 5, 3},
               {"04", "4", 0, 0},
               {"04", "4", 1, 0},
               {" 12.5", "12.5", 3, 2},
               {"1e5", "100000", 1, 1},
               {"", "0", 0, 1},
               {"abc", "0", 1, 1},
               {"3", "3", 1, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(PlaceAfterRewrite(QString::fromLatin1(c.from), QString::fromLatin1(c.to), c.place),
              c.kept)
        << c.from << " -> " << c.to << " at " << c.place;
}

// A click that writes ".5" as "0.5" keeps the cursor before "." (typing 1
// gives 1.5), and the same after "-" in "-.25"; a Ctrl key that rewrites the
// text keeps a part of it selected.
TEST(TEditReal, TypingAfterARewritingClickGoesWhereTheUserClicked) {
  ShownBox s(160);
  TEditReal& box = s.box;
  const struct {
    const char* text;
    int at;
    const char* shown;
  } cases[] = {{".5", 0, "01.5"}, {"-.25", 1, "-01.25"}, {"0.50000", 1, "01.5"}};
  for (const auto& c : cases) {
    box.setText(QString::fromLatin1(c.text));
    box.setCursorPosition(c.at);
    const QPoint at = box.inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    box.end(false);
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, at);
    QTest::keyClicks(&box, QStringLiteral("1"));
    EXPECT_EQ(box.text().toStdString(), c.shown) << c.text;
  }
  box.setText(QStringLiteral("0.50000"));
  box.setSelection(2, 4);
  QTest::keyClick(&box, Qt::Key_Control, Qt::ControlModifier);
  EXPECT_EQ(box.text().toStdString(), "0.5");
  EXPECT_EQ(box.selectedText().toStdString(), "5");
}

// A box too narrow for its value shows the value in its own format all the
// same, at its own font and width: the text scrolls, the tooltip holds it
// whole after the form's own tip, and the value is what the text says.
TEST(TEditReal, ANarrowBoxShowsTheWholeValueAndItsTooltipToo) {
  ShownBox s(50);
  TEditReal& box = s.box;
  const QFont font = box.font();
  box.setToolTip(QStringLiteral("the limit"));
  box.SetValue(98865432.12);
  EXPECT_EQ(box.text().toStdString(), "98865432.12");
  EXPECT_GT(box.fontMetrics().horizontalAdvance(box.text()), box.TextRoom());
  EXPECT_EQ(box.toolTip().toStdString(), "the limit\n98865432.12");
  EXPECT_EQ(box.font(), font);
  EXPECT_EQ(box.width(), 50);
  EXPECT_EQ(box.cursorPosition(), 0);
  EXPECT_DOUBLE_EQ(box.GetValue(), 98865432.12);
  // Typed text is the value.
  box.selectAll();
  QTest::keyClicks(&box, QStringLiteral("1E8"));
  EXPECT_DOUBLE_EQ(box.GetValue(), 1e8);
  EXPECT_EQ(box.toolTip().toStdString(), "the limit");
  QTest::keyClick(&box, Qt::Key_Return);
  EXPECT_EQ(box.text().toStdString(), "100000000");
  EXPECT_EQ(box.toolTip().toStdString(), "the limit\n100000000");
  // Wide enough again: only the form's tip.
  box.resize(200, 24);
  QCoreApplication::processEvents();
  EXPECT_EQ(box.toolTip().toStdString(), "the limit");
  // A tip the form sets later is its own.
  box.resize(50, 24);
  box.setToolTip(QStringLiteral("Ymax"));
  box.SetValue(1.358e10);
  EXPECT_EQ(box.toolTip().toStdString(), "Ymax\n1.358E10");
}

// A window with a box and a second control the focus can go to, made the
// active window so that a click gives the box the keyboard focus.
struct ActiveForm {
  ActiveForm() {
    box = new TEditReal(&form);
    other = new QLineEdit(&form);
    box->setGeometry(0, 0, 120, 24);
    other->setGeometry(0, 30, 120, 24);
    form.resize(130, 60);
    form.show();
    form.activateWindow();
    QApplication::setActiveWindow(&form);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
  }
  void ClickEnd() { QTest::mouseClick(box, Qt::LeftButton, {}, {box->width() - 4, 12}); }
  QWidget form;
  TEditReal* box = nullptr;
  QLineEdit* other = nullptr;
};

// The program's writes leave a box the user is editing alone: from a
// click and typing until Enter or the loss of the focus; a write over the
// edit is asked for by name.
TEST(TEditReal, TheProgramsWritesLeaveTheUsersEditAlone) {
  ActiveForm f;
  TEditReal& box = *f.box;
  box.SetValue(1.25);
  f.ClickEnd();
  ASSERT_TRUE(box.hasFocus());
  // Focus alone is no edit: the program's value shows.
  EXPECT_FALSE(box.Editing());
  box.SetValue(1.5);
  EXPECT_EQ(box.text().toStdString(), "1.5");

  QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(&box, "3.5");
  EXPECT_TRUE(box.Editing());
  for (double v : {1.25, 2.0, 1.25}) box.SetValue(v);
  EXPECT_EQ(box.text().toStdString(), "3.5");
  EXPECT_EQ(box.cursorPosition(), 3);
  QTest::keyClicks(&box, "7");
  EXPECT_EQ(box.text().toStdString(), "3.57");
  // Enter hands the value over; the program writes again.
  QSignalSpy returned(&box, &QLineEdit::returnPressed);
  QTest::keyClick(&box, Qt::Key_Return);
  EXPECT_EQ(returned.count(), 1);
  EXPECT_DOUBLE_EQ(box.GetValue(), 3.57);
  EXPECT_FALSE(box.Editing());
  box.SetValue(1.25);
  EXPECT_EQ(box.text().toStdString(), "1.25");

  // A value stepped with an arrow is an edit too.
  box.Increment = 1;
  QTest::keyClick(&box, Qt::Key_Up);
  EXPECT_EQ(box.text().toStdString(), "2.25");
  box.SetValue(9);
  EXPECT_EQ(box.text().toStdString(), "2.25");

  // Another window active for a while: the box keeps the focus of its
  // window, and the edit.
  {
    QWidget elsewhere;
    elsewhere.resize(50, 50);
    elsewhere.show();
    elsewhere.activateWindow();
    QApplication::setActiveWindow(&elsewhere);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    ASSERT_FALSE(box.hasFocus());
    box.SetValue(9);
    EXPECT_EQ(box.text().toStdString(), "2.25");
  }
  f.form.activateWindow();
  QApplication::setActiveWindow(&f.form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f.form));
  ASSERT_TRUE(box.hasFocus());
  EXPECT_TRUE(box.Editing());

  // The focus goes elsewhere: the program's next write shows.
  f.other->setFocus();
  ASSERT_FALSE(box.hasFocus());
  EXPECT_EQ(box.text().toStdString(), "2.25");
  box.SetValue(1.25);
  EXPECT_EQ(box.text().toStdString(), "1.25");

  // Back in the box and typing: ReplaceValue writes over the edit and ends
  // it.
  f.ClickEnd();
  QTest::keyClick(&box, Qt::Key_Backspace);
  ASSERT_TRUE(box.Editing());
  box.ReplaceValue(4);
  EXPECT_EQ(box.text().toStdString(), "4");
  EXPECT_FALSE(box.Editing());
  box.SetValue(5);
  EXPECT_EQ(box.text().toStdString(), "5");
}

// Which focus changes end an edit, with the box in a child window of an
// area as the program's windows hold it: a click on a button that takes no
// focus (the child window takes it and hands it straight back), a menu over
// the window and the focus returning end none; Tab, Backtab, a click on a
// control that takes the focus, and Enter end it.
TEST(TEditReal, OnlyAnotherControlTakingTheFocusEndsTheEdit) {
  QMdiArea area;
  auto* form = new QWidget;
  auto* box = new TEditReal(form);
  auto* tool = new QToolButton(form);  // takes no focus on a click
  auto* push = new QPushButton("Go", form);
  auto* other = new QLineEdit(form);
  box->setGeometry(0, 0, 120, 24);
  tool->setGeometry(0, 30, 24, 24);
  push->setGeometry(30, 30, 60, 24);
  other->setGeometry(0, 60, 120, 24);
  QMdiSubWindow* child = area.addSubWindow(form);
  child->resize(200, 150);
  area.resize(300, 250);
  area.show();
  area.activateWindow();
  QApplication::setActiveWindow(&area);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
  area.setActiveSubWindow(child);
  const auto typeInBox = [&] {
    QTest::mouseClick(box, Qt::LeftButton, {}, {box->width() - 4, 12});
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, "3.5");
    ASSERT_TRUE(box->Editing());
  };
  const auto click = [](QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  };

  typeInBox();
  click(tool);
  ASSERT_TRUE(box->hasFocus());
  EXPECT_TRUE(box->Editing());
  box->SetValue(1);
  EXPECT_EQ(box->text().toStdString(), "3.5");
  {
    QMenu menu;
    menu.addAction("x");
    menu.popup(area.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    box->SetValue(1);
    EXPECT_EQ(box->text().toStdString(), "3.5");
    menu.close();
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(box->Editing());

  for (const auto& [leave, how] :
       std::initializer_list<std::pair<std::function<void()>, const char*>>{
           {[&] { QTest::keyClick(box, Qt::Key_Tab); }, "Tab"},
           {[&] { QTest::keyClick(box, Qt::Key_Backtab, Qt::ShiftModifier); }, "Backtab"},
           {[&] { click(push); }, "a click on a push button"},
           {[&] { click(other); }, "a click on another box"}}) {
    SCOPED_TRACE(how);
    typeInBox();
    leave();
    EXPECT_FALSE(box->hasFocus());
    EXPECT_FALSE(box->Editing());
    // Back in the box without typing: the program writes again.
    box->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(box->hasFocus());
    EXPECT_FALSE(box->Editing());
    box->SetValue(1);
    EXPECT_EQ(box->text().toStdString(), "1");
  }
}

// The program's frame in small: a main window with its own menus over an
// area whose first child window holds the box, its own menu bar, a tool that
// takes no focus and another box; the second child window holds a table.
struct FramedBox {
  FramedBox() {
    frameMenu = frame.menuBar()->addMenu("Windows");
    frameMenu->addAction("Cascade");
    frame.setCentralWidget(area);
    auto* form = new QWidget;
    auto* layout = new QVBoxLayout(form);
    auto* bar = new QMenuBar(form);
    bar->setNativeMenuBar(false);
    operation = bar->addMenu("Operation");
    operation->addAction("Delete");
    layout->setMenuBar(bar);
    ownBar = bar;
    box = new TEditReal(form);
    tool = new QToolButton(form);
    other = new QLineEdit(form);
    for (QWidget* w : std::initializer_list<QWidget*>{box, tool, other}) layout->addWidget(w);
    layout->addStretch();
    first = area->addSubWindow(form);
    table = new QTableWidget(4, 3);
    second = area->addSubWindow(table);
    first->setGeometry(0, 0, 220, 200);
    second->setGeometry(230, 0, 220, 200);
    frame.resize(480, 320);
    frame.show();
    frame.activateWindow();
    QApplication::setActiveWindow(&frame);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&frame));
    area->setActiveSubWindow(first);
  }
  void TypeInBox(const char* typed) {
    QTest::mouseClick(box, Qt::LeftButton, {}, {box->width() - 4, box->height() / 2});
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, typed);
    ASSERT_TRUE(box->hasFocus());
    ASSERT_TRUE(box->Editing());
  }
  // Opens `menu` of `bar` with a click on its title, as the user does.
  static QMenu* OpenMenu(QMenuBar* bar, QMenu* menu) {
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    EXPECT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }));
    return menu;
  }
  // The menu has closed. A desktop gives the activation back to the frame;
  // the offscreen platform leaves no window active after a popup.
  void AfterMenu(QMenu* menu) {
    EXPECT_TRUE(QTest::qWaitFor([menu] { return !menu->isVisible(); }));
    QCoreApplication::processEvents();
    if (!frame.isActiveWindow()) {
      QApplication::setActiveWindow(&frame);
      EXPECT_TRUE(QTest::qWaitForWindowActive(&frame));
    }
  }
  QMainWindow frame;
  QMdiArea* area = new QMdiArea;
  QMenu* frameMenu = nullptr;
  QMenuBar* ownBar = nullptr;
  QMenu* operation = nullptr;
  TEditReal* box = nullptr;
  QToolButton* tool = nullptr;
  QLineEdit* other = nullptr;
  QTableWidget* table = nullptr;
  QMdiSubWindow* first = nullptr;
  QMdiSubWindow* second = nullptr;
};

// The edit of a box in a child window of the frame ends only at Enter, Tab,
// Backtab or a click into another control of the same child window: menus
// opened and closed (the window's own and the frame's), another child window
// and back, and the focus of a menu bar end none, and the program's writes
// in between leave the typed text alone.
TEST(TEditReal, MenusAndOtherChildWindowsEndNoEdit) {
  FramedBox f;
  TEditReal& box = *f.box;
  box.SetValue(44.07841408);
  const auto expectTyped = [&](const char* how) {
    SCOPED_TRACE(how);
    box.SetValue(44.07841408);
    EXPECT_EQ(box.text().toStdString(), "0.5");
    EXPECT_TRUE(box.Editing());
  };
  const auto clickTool = [&] {
    QTest::mouseClick(f.tool, Qt::LeftButton, {}, f.tool->rect().center());
    QCoreApplication::processEvents();
  };

  // The window's own menu, closed with Escape: the menu bar keeps the focus
  // until the next click, after which the box has it again.
  f.TypeInBox("0.5");
  QMenu* menu = FramedBox::OpenMenu(f.ownBar, f.operation);
  QTest::keyClick(menu, Qt::Key_Escape);
  f.AfterMenu(menu);
  expectTyped("own menu closed with Escape");
  clickTool();
  EXPECT_TRUE(box.hasFocus());
  expectTyped("own menu, then a click on the tool");

  // The same menu closed by a click elsewhere in the window.
  menu = FramedBox::OpenMenu(f.ownBar, f.operation);
  QTest::mouseClick(menu, Qt::LeftButton, {},
                    menu->mapFromGlobal(f.tool->mapToGlobal(f.tool->rect().center())));
  f.AfterMenu(menu);
  expectTyped("own menu closed by a click");
  clickTool();
  EXPECT_TRUE(box.hasFocus());
  expectTyped("own menu closed by a click, then a click on the tool");

  // The frame's menu, opened and closed.
  menu = FramedBox::OpenMenu(f.frame.menuBar(), f.frameMenu);
  QTest::keyClick(menu, Qt::Key_Escape);
  f.AfterMenu(menu);
  expectTyped("frame's menu closed with Escape");
  clickTool();
  EXPECT_TRUE(box.hasFocus());
  expectTyped("frame's menu, then a click on the tool");

  // A cell of the other child window, then the title bar of the box's.
  QWidget* cells = f.table->viewport();
  const QPoint cell = f.table->visualRect(f.table->model()->index(1, 1)).center();
  QTest::mouseClick(cells, Qt::LeftButton, {}, cell);
  ASSERT_TRUE(f.table->hasFocus());
  expectTyped("a click into the other child window");
  QTest::mouseClick(f.first, Qt::LeftButton, {}, {f.first->width() / 2, 8});
  EXPECT_TRUE(QTest::qWaitFor([&] { return box.hasFocus(); }));
  expectTyped("back by the title bar");
  clickTool();
  EXPECT_TRUE(box.hasFocus());
  expectTyped("back, then a click on the tool");

  // Typing goes on where it was; Enter hands the value over.
  QTest::keyClicks(&box, "5");
  EXPECT_EQ(box.text().toStdString(), "0.55");
  QTest::keyClick(&box, Qt::Key_Return);
  EXPECT_FALSE(box.Editing());
  box.SetValue(2);
  EXPECT_EQ(box.text().toStdString(), "2");

  // A click into another control of the same child window ends the edit,
  // after a visit to the other child window too.
  f.TypeInBox("0.5");
  QTest::mouseClick(cells, Qt::LeftButton, {}, cell);
  QTest::mouseClick(f.first, Qt::LeftButton, {}, {f.first->width() / 2, 8});
  ASSERT_TRUE(QTest::qWaitFor([&] { return box.hasFocus(); }));
  QTest::mouseClick(f.other, Qt::LeftButton, {}, f.other->rect().center());
  ASSERT_TRUE(f.other->hasFocus());
  EXPECT_FALSE(box.Editing());
  box.SetValue(3);
  EXPECT_EQ(box.text().toStdString(), "3");
}

// A number beyond the range of a double reads as the nearest finite one:
// after a click or Enter the box shows what it took.
TEST(TEditReal, ANumberBeyondTheRangeReadsAsTheNearestFiniteDouble) {
  ActiveForm f;
  TEditReal& box = *f.box;
  const double largest = std::numeric_limits<double>::max();
  for (const auto& [typed, v] : {std::pair{"1e400", largest}, {"-1e400", -largest}}) {
    SCOPED_TRACE(typed);
    for (bool byClick : {true, false}) {
      f.ClickEnd();
      QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(&box, typed);
      EXPECT_EQ(box.GetValue(), v);
      if (byClick) {
        f.ClickEnd();
      } else {
        QTest::keyClick(&box, Qt::Key_Return);
      }
      EXPECT_EQ(box.text(), box.FormatValue(v));
      EXPECT_EQ(box.GetValue(), v);
      QTest::keyClick(&box, Qt::Key_Return);
      EXPECT_EQ(box.GetValue(), v);
      EXPECT_EQ(box.text().toStdString(), v > 0 ? "1.797693135E308" : "-1.797693135E308");
    }
  }
}

}  // namespace
