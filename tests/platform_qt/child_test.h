// Runs the current GoogleTest test again in a child process of the same test
// program, offscreen, with some environment variables added; the child must
// pass within the time given, else it is killed and the test fails. The test
// body tells the two apart by one of the variables. The child's output (its
// standard output and error) goes to `output` when one is given.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

inline void ExpectThisTestPassesInAChild(
    const std::vector<std::pair<std::string, std::string>>& variables, int seconds,
    std::string* output = nullptr) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  QProcess process;
  process.setProgram(QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe")));
  process.setArguments({QString::fromStdString(std::string("--gtest_filter=") +
                                               test->test_suite_name() + "." + test->name())});
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const auto& [name, value] : variables)
    environment.insert(QString::fromStdString(name), QString::fromStdString(value));
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start();
  ASSERT_TRUE(process.waitForStarted());
  const bool ended = process.waitForFinished(seconds * 1000);
  if (!ended) {
    process.kill();
    process.waitForFinished();
  }
  const std::string text = process.readAll().toStdString();
  if (output != nullptr) *output = text;
  ASSERT_TRUE(ended) << "the child did not end within " << seconds << " s\n" << text;
  ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << text;
  EXPECT_EQ(process.exitCode(), 0) << text;
  EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}
