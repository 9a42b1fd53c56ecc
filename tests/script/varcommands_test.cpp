// setString, setTab, pause, delay and addcomment, and the refusals of the
// argument helpers that every command uses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "script/core/ScriptInterpreter.h"

namespace {

// Each test gets a new RecordingScriptHost and an interpreter bound to it. Tests drive the
// interpreter in one of two ways: typed statements, or ExecuteText followed by timer ticks fired
// by hand.
class VarCommandTest : public ::testing::Test {
 protected:
  RecordingScriptHost host;
  // interp is declared after host, so host is already constructed when interp receives it.
  TScriptInterpreter interp{host};

  void Type(std::string text) { interp.ExecuteTypedStatement(text); }
  // Fires the timer until the host reports it off, up to maxTicks, so a script that never stops
  // cannot hang a test. Returns how many ticks ran.
  int Ticks(int maxTicks = 1000) {
    int ticks = 0;
    while (host.timerActive && ticks < maxTicks) {
      interp.Timer1Timer();
      ++ticks;
    }
    return ticks;
  }
  // Returns a reference into the variable's table, so the test must create the variable before
  // calling this.
  const std::vector<double>& Tab(const std::string& name) {
    return interp.ScriptVariable(name)->Tab;
  }
};

TEST_F(VarCommandTest, SetStringJoinsTextsAndIsReadBack) {
  Type("setString[@s,\"a\",\"b\",\"c\"]");
  // The table was set through "@s" and is read back as "S", so variable lookup ignores case.
  EXPECT_EQ(interp.ScriptVariable("S")->StringValue, "abc");
  Type("setString[@s,\"ab\",\"cd\"]");
  Type("addcomment[s$]");
  Type("setString[@s]");
  EXPECT_EQ(interp.ScriptVariable("s")->StringValue, "");
  EXPECT_EQ(host.logLines, std::vector<std::string>{"abcd"});
  // Only texts 2 to 10 count.
  Type("setString[\"s\",1,2,3,4,5,6,7,8,9,10,11]");
  // The nine texts 1 to 9 fill arguments 2 to 10, so the trailing 11 is dropped.
  EXPECT_EQ(interp.ScriptVariable("s")->StringValue, "123456789");
  EXPECT_TRUE(host.errors.empty());
}

// The first argument is the start position, and values are written from there on. An empty
// argument, bare or "", keeps the old element, and growth fills with 0. For example, {} with
// "2,1.5,,3" writes 1.5 at 2, skips 3 and writes 3 at 4, giving five elements.
TEST_F(VarCommandTest, SetTabCases) {
  struct Case {
    std::vector<double> before;
    std::string arguments;
    std::vector<double> after;
  };
  const Case cases[] = {
      {{}, "2,1.5,,3", {0, 0, 1.5, 0, 3}},
      {{9, 9, 9, 9}, "2,1.5,\"\",3", {9, 9, 1.5, 9, 3}},
      {{1, 2, 3, 4, 5}, "0,7", {7, 2, 3, 4, 5}},
      {{1, 2}, "2.5,8", {1, 2, 8}},                           // 2.5 rounds to 2 (half to even)
      {{1, 2}, "-1,8,9", {9, 2}},                             // element -1 is skipped
      {{}, "0,1,2,3,4,5,6,7,8,9", {1, 2, 3, 4, 5, 6, 7, 8}},  // positions 3 to 10 only
  };
  for (const Case& c : cases) {
    // Makes sure t exists before its table is overwritten directly below.
    Type("setTab[@t]");
    interp.ScriptVariable("t")->Tab = c.before;
    Type("setTab[@t," + c.arguments + "]");
    EXPECT_EQ(Tab("t"), c.after) << c.arguments;
  }
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(VarCommandTest, UnknownVariablesAndUnusableStartsAreRefused) {
  Type("setTab[@t,0,1]");
  struct Case {
    std::string statement;
    std::string message;
  };
  const Case cases[] = {
      {"setString[\"nobody\",\"a\"]",
       "variable non valide à la ligne 1:setString[\"nobody\",\"a\"];"},
      {"setTab[\"nobody\",0,1]", "variable non valide à la ligne 1:setTab[\"nobody\",0,1];"},
      {"setTab[@t,sqrt(-1),1]", "setTab : argument 2 (début) refusé : NAN"},
      {"setTab[@t,1e12,1]", "setTab : argument 2 (début) refusé : 1000000000000"},
      // Checked before the table grows: the size asked for and the limit.
      {"setTab[@t,2000000000,1]",
       "setTab : argument 2 (début) refusé : 2000000000 (2000000001 éléments, limite 16777216)"},
      {"setTab[@t,16777210,1,2,3,4,5,6,7]",
       "setTab : argument 2 (début) refusé : 16777210 (16777217 éléments, limite 16777216)"},
      {"delay[sqrt(-1)]", "delay : argument 1 (secondes) refusé : NAN"},
  };
  for (const Case& c : cases) {
    host.errors.clear();
    host.timerActive = true;
    Type(c.statement);
    // Every refusal reports exactly one error and turns the timer off, which halts a running
    // script.
    ASSERT_EQ(host.errors.size(), 1u) << c.statement;
    EXPECT_EQ(host.errors[0], c.message);
    EXPECT_FALSE(host.timerActive);
  }
  EXPECT_EQ(Tab("t"), std::vector<double>{1});
}

TEST_F(VarCommandTest, AddcommentWritesOneLogbookLine) {
  Type("addcomment[\"x: \",x]");
  Type("ADDCOMMENT[\"a\",1,\"b\",2.5]");
  // Command names ignore case, and numbers print without trailing zeros.
  EXPECT_EQ(host.logLines, (std::vector<std::string>{"x: 10", "a1b2.5"}));
  // A quoted "=" makes the statement an assignment, which fails.
  Type("addcomment[\"a=b\"]");
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "variable non valide à la ligne 1:addcomment[\"a=b\"];");
  // A logbook that cannot be written halts the script.
  host.logFails = true;
  // The logbook failure on the first line stops the script, so the second line never runs: Y stays
  // 0 and CurrentLine returns to 0.
  interp.ExecuteText("addcomment[\"z\"];\ny=1;");
  Ticks();
  EXPECT_EQ(host.errors.size(), 2u);
  EXPECT_EQ(interp.CurrentLine, 0);
  EXPECT_EQ(interp.Parser1.GetParserVariable("Y"), 0);
}

TEST_F(VarCommandTest, PauseHaltsUntilContinueOrADelay) {
  interp.ExecuteText("a=1;\npause;\nb=2;\n");
  Ticks();
  EXPECT_EQ(interp.CurrentLine, 2);
  // After pause the script still counts as running, but the timer is off, so no line advances.
  EXPECT_EQ(interp.ScriptRunning, 1);
  EXPECT_FALSE(host.timerActive);
  Type("x=3");  // runs, does not resume
  EXPECT_FALSE(host.timerActive);
  EXPECT_EQ(interp.Parser1.GetParserVariable("X"), 3);
  Type("delay[0.1]");  // a delay turns the timer on at its end
  EXPECT_TRUE(host.timerActive);
  Ticks();
  EXPECT_EQ(interp.Parser1.GetParserVariable("B"), 2);
}

TEST_F(VarCommandTest, DelayWaitsOnTheClockWithTimerOff) {
  struct Case {
    const char* seconds;
    double minimum;
  };
  // A negative delay waits no time at all, the same as 0.
  for (const Case& c : {Case{"0.5", 0.5}, Case{"0", 0}, Case{"-3", 0}}) {
    host.pumpCount = 0;
    std::vector<bool> timerWhilePumping;
    host.onProcessEvents = [&] { timerWhilePumping.push_back(host.timerActive); };
    const double start = host.clock;
    Type(std::string("delay[") + c.seconds + "]");
    EXPECT_GE(host.clock - start, c.minimum);
    EXPECT_LT(host.clock - start, c.minimum + 0.05);
    EXPECT_GE(host.pumpCount, 1);
    // The timer stays off for every event pump during the wait and comes back on only after it.
    for (bool on : timerWhilePumping) EXPECT_FALSE(on);
    EXPECT_TRUE(host.timerActive);
  }
}

TEST_F(VarCommandTest, TicksDuringADelayStartNothing) {
  interp.ExecuteText("delay[0.2];\nn=n+1;\n");
  int inner = 0;
  host.onProcessEvents = [&] {
    // The user presses "Continue" and the timer fires while delay waits.
    interp.ContinueScript();
    interp.Timer1Timer();
    ++inner;
  };
  // During this delay's wait, the callback resumes the script and fires the timer, yet neither
  // runs the next line. n=n+1 runs only on the later ticks, exactly once.
  interp.Timer1Timer();
  host.onProcessEvents = nullptr;
  EXPECT_GT(inner, 0);
  EXPECT_EQ(interp.Parser1.GetParserVariable("N"), 0);
  EXPECT_EQ(interp.CurrentLine, 1);
  Ticks();
  EXPECT_EQ(interp.Parser1.GetParserVariable("N"), 1);
}

TEST_F(VarCommandTest, ExecuteDuringADelayKeepsTheNewScript) {
  interp.ExecuteText("delay[0.2];\na=1;\n");
  bool restarted = false;
  host.onProcessEvents = [&] {
    if (!restarted) interp.ExecuteText("b=1;\nc=1;\n");
    restarted = true;
  };
  interp.Timer1Timer();
  host.onProcessEvents = nullptr;
  EXPECT_EQ(interp.CurrentLine, 0);
  Ticks();
  EXPECT_EQ(interp.Parser1.GetParserVariable("A"), 0);
  EXPECT_EQ(interp.Parser1.GetParserVariable("B"), 1);
  EXPECT_EQ(interp.Parser1.GetParserVariable("C"), 1);
}

TEST_F(VarCommandTest, AnErrorWhileDelayWaitsLeavesTheTimerOff) {
  interp.ExecuteText("delay[1];\n");
  host.onProcessEvents = [] { throw std::runtime_error("boom"); };
  // The exception from the event pump ends the delay: the script halts with the command's name
  // before the message, and the timer is left off.
  interp.Timer1Timer();
  EXPECT_FALSE(host.timerActive);
  // The halt names the command it stopped.
  EXPECT_EQ(host.errors, std::vector<std::string>{"delay : boom"});
  EXPECT_EQ(interp.CurrentLine, 0);
}

TEST(ScriptCallHelpers, RefuseUnusableCountsStepsAndIndices) {
  RecordingScriptHost host;
  TScriptInterpreter interp(host);
  ScriptArguments args;
  const long double values[] = {3, 2.5, 0, -1, NAN, 3e9, 0.25, INFINITY};
  for (int k = 1; k <= 8; ++k) args.Numbers[k] = values[k - 1];
  ScriptCall call(interp, "Smooth1D", args, 0, "");
  // Count accepts 3 and turns 2.5 into 2. Index accepts 0. Step accepts 0.25.
  EXPECT_EQ(call.Count(1, "points"), 3);
  EXPECT_EQ(call.Count(2, "points"), 2);
  EXPECT_EQ(call.Index(3, "index"), 0);
  EXPECT_EQ(call.Step(7, "pas"), 0.25);
  struct Case {
    int k;
    std::string expected;
  };
  const Case counts[] = {{3, "Smooth1D : argument 3 (points) refusé : 0"},
                         {4, "Smooth1D : argument 4 (points) refusé : -1"},
                         {5, "Smooth1D : argument 5 (points) refusé : NAN"},
                         {6, "Smooth1D : argument 6 (points) refusé : 3000000000"}};
  for (const Case& c : counts) {
    try {
      call.Count(c.k, "points");
      ADD_FAILURE() << c.k;
    } catch (const EScriptCommandError& e) {
      EXPECT_EQ(std::string(e.what()), c.expected);
    }
  }
  EXPECT_THROW(call.Index(4, "i"), EScriptCommandError);
  // Step refuses 0 as well as infinity.
  EXPECT_THROW(call.Step(3, "pas"), EScriptCommandError);
  EXPECT_THROW(call.Step(8, "pas"), EScriptCommandError);
  EXPECT_THROW(call.Finite(5, "x"), EScriptCommandError);
  EXPECT_EQ(call.Finite(4, "x"), -1);
  // IndexBelow with bound 3 accepts 2.5 as 2, but refuses 3 itself and -1.
  EXPECT_EQ(call.IndexBelow(2, "i", 3), 2);
  EXPECT_THROW(call.IndexBelow(1, "i", 3), EScriptCommandError);
  EXPECT_THROW(call.IndexBelow(4, "i", 3), EScriptCommandError);
  EXPECT_EQ(call.Find1D(1), nullptr);
  // The timer comes back only after a normal return.
  host.timerActive = true;
  // RunWithTimerOff switches the timer off while the callable runs. It restores the timer after a
  // normal return, but when the callable throws it rethrows and leaves the timer off.
  call.RunWithTimerOff([&] { EXPECT_FALSE(host.timerActive); });
  EXPECT_TRUE(host.timerActive);
  EXPECT_THROW(call.RunWithTimerOff([] { throw std::runtime_error("bad file"); }),
               std::runtime_error);
  EXPECT_FALSE(host.timerActive);
}

}  // namespace
