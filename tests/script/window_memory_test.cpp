// The script window when memory runs short, shown (offscreen) in a child
// process under an address-space limit: the test process runs the test again
// as a child and fails it when the child hangs, crashes or fails.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <QApplication>
#include <QBrush>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Services.h"
#include "script/TVariablesListeForm.h"
#include "script/Tinterpreteurform.h"
#include "spectra/Spectrum.h"
#include "tests/platform/address_limit.h"
#include "tests/platform_qt/child_test.h"

namespace {

constexpr const char* kChildVariable = "VELTRANE_SHORT_MEMORY_CHILD";
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

bool InChild() { return std::getenv(kChildVariable) != nullptr; }

// Runs the current test again in a child process, offscreen; the child must
// pass within `seconds`, else it is killed and the test fails.
void ExpectChildPasses(int seconds) {
  ExpectThisTestPassesInAChild({{kChildVariable, "1"}}, seconds);
}

// Limits this process's address space to what it maps now plus `headroom`.
bool LimitAddressSpace(std::uint64_t headroom) {
  const std::uint64_t limit = addresslimit::MappedBytes() + headroom;
  const struct rlimit r = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
  return setrlimit(RLIMIT_AS, &r) == 0;
}

// Takes the memory left under the address-space limit and gives it back
// when released: all of the address space but `left` bytes, in one mapping,
// and (when `smallest` > 0) what the allocator still holds free, in blocks
// down to `smallest` bytes.
class MemoryHog {
 public:
  MemoryHog() { blocks_.reserve(1 << 20); }
  ~MemoryHog() { Release(); }
  void Take(std::uint64_t left, std::size_t smallest) {
    struct rlimit r {};
    getrlimit(RLIMIT_AS, &r);
    const std::uint64_t mapped = addresslimit::MappedBytes();
    if (r.rlim_cur > mapped + left) {
      mappingSize_ = r.rlim_cur - mapped - left;
      mapping_ = mmap(nullptr, mappingSize_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                      -1, 0);
      if (mapping_ == MAP_FAILED) mapping_ = nullptr;
    }
    for (std::size_t size = std::size_t{1} << 20; smallest > 0 && size >= smallest; size /= 2)
      while (blocks_.size() < blocks_.capacity())
        if (void* block = std::malloc(size))
          blocks_.push_back(block);
        else
          break;
  }
  void Release() {
    for (void* block : blocks_) std::free(block);
    blocks_.clear();
    if (mapping_ != nullptr) munmap(mapping_, mappingSize_);
    mapping_ = nullptr;
  }

 private:
  void* mapping_ = nullptr;
  std::size_t mappingSize_ = 0;
  std::vector<void*> blocks_;
};

// A window that paints a picture as a pattern over its whole area, as the map
// windows draw theirs: Qt shares such fills among the threads of its pool.
class PictureWindow : public QWidget {
 public:
  PictureWindow() : picture_(256, 256, QImage::Format_RGB32) {
    picture_.fill(Qt::darkCyan);
    resize(900, 700);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QBrush(picture_));
  }

 private:
  QImage picture_;
};

class ShortMemoryWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!InChild()) return;
    SetMessageService(std::make_unique<RecordingMessageService>());
    SetDialogService(std::make_unique<RecordingDialogService>());
    form = std::make_unique<Tinterpreteurform>();
    form->FormCreate();
    form->setWindowState(Qt::WindowNoState);
    interpreteurform = form.get();
    variables = std::make_unique<TVariablesListeForm>();
    variables->FormCreate();
    VariablesListeForm = variables.get();
  }
  void TearDown() override {
    if (!InChild()) return;
    interpreteurform = nullptr;
    VariablesListeForm = nullptr;
    SetMessageService(nullptr);
    SetDialogService(nullptr);
    Spectres2D.Clear();
  }
  RecordingMessageService& Msgs() { return static_cast<RecordingMessageService&>(Messages()); }
  void Enter(const QString& text) {
    form->Edit1->setText(text);
    QTest::keyClick(form->Edit1, Qt::Key_Return);
  }
  long double Var(const char* name) { return form->Interpreter().Parser1.GetParserVariable(name); }
  std::string LastMessage() { return Msgs().texts.empty() ? std::string() : Msgs().texts.back(); }

  std::unique_ptr<Tinterpreteurform> form;
  std::unique_ptr<TVariablesListeForm> variables;
};

// Memory that runs out while the variables list is refreshed after a typed
// statement is told as memory, and the window goes on: the statement has run,
// the list stays as it was, and the next statement runs and shows in it.
TEST_F(ShortMemoryWindowTest, ATypedStatementWhenMemoryHasRunOut) {
  if (!addresslimit::kAvailable) GTEST_SKIP() << "no address-space limit under the sanitizer";
  if (!InChild()) return ExpectChildPasses(120);
  form->show();
  variables->show();
  QApplication::processEvents();
  ASSERT_TRUE(LimitAddressSpace(64 * kMiB));
  // Many variables, so that the list needs far more memory than the statement.
  for (int i = 0; i < 20000; ++i)
    form->Interpreter().Parser1.SetParserVariable("v" + std::to_string(i), i);
  form->Edit1->setText("newvar=1");
  {
    MemoryHog hog;
    hog.Take(256 * 1024, 0);
    QTest::keyClick(form->Edit1, Qt::Key_Return);
    variables->repaint();
  }
  EXPECT_EQ(LastMessage(), "mémoire insuffisante à la ligne 1:newvar=1;");
  EXPECT_EQ(Var("newvar"), 1);
  EXPECT_EQ(variables->Table.RowCount(), 1);
  Enter("newvar2=2");
  QApplication::processEvents();
  EXPECT_EQ(Var("newvar2"), 2);
  EXPECT_EQ(Msgs().texts.size(), 1u);
  ASSERT_EQ(variables->Table.RowCount(), 20003);
  EXPECT_EQ(variables->Table.Cell(0, 20002), "V9999");
}

// Near the address-space limit a map is refused for memory, and then the
// windows still paint and the next statement runs: no paint waits for a
// thread that could not be started. Run three times, since a hang came about
// every second run.
TEST_F(ShortMemoryWindowTest, WindowsPaintAndStatementsRunAfterAMapIsRefused) {
  if (!addresslimit::kAvailable) GTEST_SKIP() << "no address-space limit under the sanitizer";
  if (!InChild()) {
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE("run " + std::to_string(run + 1));
      ExpectChildPasses(120);
      if (HasFatalFailure()) return;
    }
    return;
  }
  PictureWindow picture;
  ASSERT_TRUE(LimitAddressSpace(66 * kMiB));
  form->show();
  variables->show();
  QApplication::processEvents();
  // Two maps of 1000 x 600 points (24 MB each): the second does not fit
  // beside the first.
  Enter("addspectre[2,\"a\",1000,600,1]");
  EXPECT_EQ(LastMessage(), "");
  Enter("addspectre[2,\"b\",1000,600,1]");
  EXPECT_EQ(LastMessage(), "addspectre : 1000 x 600 x 1 points : mémoire insuffisante");
  // What is left is taken but for a few megabytes: less than a new thread's
  // stack, enough for the windows' drawing.
  MemoryHog hog;
  hog.Take(6 * kMiB, 0);
  picture.show();
  for (int i = 1; i <= 3; ++i) {
    picture.repaint();
    form->repaint();
    variables->repaint();
    Enter(QString("newvar=%1").arg(i));
    QApplication::processEvents();
  }
  EXPECT_EQ(Var("newvar"), 3);
}

}  // namespace
