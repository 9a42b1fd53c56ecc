// The script language and its executor, driven tick by tick on a recording
// host with a fake clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "script/core/ScriptIncludes.h"
#include "script/core/ScriptInterpreter.h"
#include "spectra/Spectrum.h"
#include "tests/platform/address_limit.h"
#include "tests/platform/control_group.h"

namespace {

class ScriptTest : public ::testing::Test {
 protected:
  RecordingScriptHost host;
  TScriptInterpreter interp{host};

  // Runs "Execute" on the lines, then ticks while the timer is on (at most `maxTicks`).
  int Run(const std::vector<std::string>& lines, int maxTicks = 1000) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    if (!interp.ExecuteText(text)) return 0;
    return Ticks(maxTicks);
  }
  int Ticks(int maxTicks = 1000) {
    int ticks = 0;
    while (host.timerActive && ticks < maxTicks) {
      interp.Timer1Timer();
      ++ticks;
    }
    return ticks;
  }
  long double Var(const std::string& name) { return interp.Parser1.GetParserVariable(name); }
  void Type(std::string text) { interp.ExecuteTypedStatement(text); }
};

TEST_F(ScriptTest, CommandTableHasAllRegistrationsInOrder) {
  const auto& table = ScriptCommandTable();
  ASSERT_EQ(table.size(), 143u);
  std::set<std::string> names;
  std::set<TScriptCommand> handlers;
  for (const auto& e : table) {
    names.insert(e.Name);
    handlers.insert(e.Handler);
  }
  EXPECT_EQ(names.size(), 141u);
  EXPECT_EQ(handlers.size(), 111u);
  EXPECT_EQ(table[0].Name, "setString");
  EXPECT_EQ(table[6].Name, "addcomment");
  EXPECT_EQ(table[7].Name, "delay");
  EXPECT_EQ(table[66].Name, "Cut");
  EXPECT_EQ(table[140].Name, "pause");
  EXPECT_EQ(table[141].Name, "delay");
  EXPECT_EQ(table[142].Name, "addcomment");
  EXPECT_EQ(table[7].Handler, table[141].Handler);
  EXPECT_EQ(table[6].Handler, table[142].Handler);
  // Names sharing one handler.
  EXPECT_EQ(table[10].Handler, table[19].Handler);    // delSpectre1D, del1D
  EXPECT_EQ(table[87].Handler, table[89].Handler);    // RemapTiTftoQxQz, RemapPiPftoTiTf
  EXPECT_EQ(table[116].Handler, table[119].Handler);  // CorrectionDetecteur2, Correct2
  EXPECT_NE(table[116].Handler, table[115].Handler);
  // Lookup without regard to case, first match.
  ASSERT_NE(interp.FindCommand("DELAY"), nullptr);
  EXPECT_EQ(interp.FindCommand("DELAY"), &interp.ScriptCommands[7]);
  EXPECT_EQ(interp.FindCommand("nosuch"), nullptr);
}

TEST_F(ScriptTest, LabelLoopRunsFiveTimesThenEnds) {
  Run({"k=0;", "LA:k=k+1;", "if k<5 then LA;"});
  EXPECT_EQ(Var("K"), 5);
  EXPECT_EQ(interp.ScriptRunning, 0);
  EXPECT_FALSE(host.timerActive);
  EXPECT_EQ(host.caption, "pas de séquence en cours");
  EXPECT_EQ(host.status, "Paused");
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(ScriptTest, EmptyAndCommentScriptsEndAtOnce) {
  EXPECT_EQ(Run({}), 1);
  EXPECT_EQ(host.caption, "pas de séquence en cours");
  EXPECT_EQ(host.status, "Paused");
  // Comment lines are skipped up to the last one, which then does nothing.
  EXPECT_EQ(Run({";a comment", "x;", "; more"}), 2);
  EXPECT_EQ(host.status, "Paused");
}

TEST_F(ScriptTest, PreparationCutsAfterFirstSemicolonAndFindsLabels) {
  interp.ScriptText = {"x=1; y=2;", "", "LB:x=2", "lb:x=3;", "LZ;x"};
  interp.PrepareScript();
  EXPECT_EQ(interp.ProgramLines,
            (std::vector<std::string>{"x=1;", ";", "LB:x=2;", "lb:x=3;", "LZ;"}));
  EXPECT_EQ(interp.LabelLines[1], 3);  // the last definition wins
  EXPECT_EQ(interp.LabelLines[25], 0);
  Run({"x=1; y=2;"});
  EXPECT_EQ(Var("X"), 1);
  EXPECT_EQ(Var("Y"), 0);
}

TEST_F(ScriptTest, JumpsAndConditions) {
  // goto to an undefined label restarts at line 0; a non-label continues.
  Run({"n=n+1;", "if n>2 then goto LB;", "goto LC;", "LB:m=7;", "goto XY;", "p=1;"});
  EXPECT_EQ(Var("N"), 3);
  EXPECT_EQ(Var("M"), 7);
  EXPECT_EQ(Var("P"), 1);

  struct Case {
    const char* condition;
    bool expected;
  };
  const Case cases[] = {
      {"3>=3", true},
      {"2>=3", false},
      {"2<>3", true},
      {"3<>3", false},
      {"3<=3", true},
      {"4<=3", false},
      {"3=3", true},
      {"3=4", false},
      {"2<3", true},
      {"3<3", false},
      {"4>3", true},
      {"3>3", false},
      {"3", false},
      {"4>5-2", true},
      {"2>5-2", false},
      // A NaN difference makes every condition false.
      {"sqrt(-1)=0", false},
      {"sqrt(-1)<>0", false},
      {"sqrt(-1)<0", false},
  };
  for (const Case& c : cases) {
    Type("r=0");
    Type(std::string("if ") + c.condition + " then r=1;");
    EXPECT_EQ(Var("R"), c.expected ? 1 : 0) << c.condition;
  }
  // The right side keeps its own grouping: a > b - 1.
  Type("a=2");
  Type("b=2");
  Type("if a>b-1 then r=5");
  EXPECT_EQ(Var("R"), 5);
}

TEST_F(ScriptTest, ConditionalRunsTheRestAsStatementAndJumpsOnWholeLabelsOnly) {
  Run({"x=5;", "if x>1 then y=2;", "if x>9 then z=2;"});
  EXPECT_EQ(Var("Y"), 2);
  EXPECT_EQ(Var("Z"), 0);
  // "lineX" starts with the letters of a label: it is called, not jumped to.
  Spectres2D.Clear();
  AllocateSpectrum(Spectres2D, "A", 2, 2, 1);
  Run({"if 1>0 then lineX[\"A\",1,2,\"B\"];"});
  EXPECT_TRUE(host.errors.empty());
  EXPECT_NE(GetSpectrum(Spectres2D, "B"), nullptr);
  Spectres2D.Clear();
  // "then LB;" jumps.
  host.errors.clear();
  Run({"c=0;", "LB:c=c+1;", "if c<3 then LB;"});
  EXPECT_EQ(Var("C"), 3);
}

TEST_F(ScriptTest, ScriptErrorsHaltOnceWithTimerOff) {
  struct Case {
    std::vector<std::string> script;
    std::string message;
    int line;
  };
  const Case cases[] = {
      {{"=5;"}, "variable non valide à la ligne 0:=5;", 0},
      {{"if x>1 LB;"}, "if sans then0:if x>1 LB;", 0},
      {{"x=1;", "if x>1 LB;"}, "if sans then1:if x>1 LB;", 1},
      {{"x=1;", "1a=3;"}, "variable non valide à la ligne 1:1a=3;", 1},
      {{"LA:;"}, "fonction non valide à la ligne 0:;", 0},
      {{"nosuch[1];"}, "fonction non valide à la ligne 0:nosuch[1];", 0},
      {{" delay[0];"}, "fonction non valide à la ligne 0: delay[0];", 0},
      {{"LC:if x>1 LB;"}, "if sans then0:if x>1 LB;", 0},
  };
  for (const Case& c : cases) {
    host.errors.clear();
    host.timerWhenShown.clear();
    Run(c.script);
    ASSERT_EQ(host.errors.size(), 1u) << c.message;
    EXPECT_EQ(host.errors[0], c.message);
    EXPECT_FALSE(host.timerWhenShown[0]);
    EXPECT_FALSE(host.timerActive);
    EXPECT_EQ(interp.CurrentLine, c.line);
    EXPECT_EQ(interp.ScriptRunning, 1);  // halted, not ended
    // "Continue" repeats the failing statement.
    interp.ContinueScript();
    Ticks(1);
    EXPECT_EQ(host.errors.size(), 2u);
  }
}

TEST_F(ScriptTest, ParserErrorShowsBoxAndGoesOn) {
  Run({"x=1+;", "y=4;"});
  ASSERT_EQ(host.parserErrors.size(), 1u);
  EXPECT_LE(host.parserErrors[0].size(), 31u);
  EXPECT_FALSE(host.timerActive);  // halted by the parser error
  EXPECT_EQ(interp.CurrentLine, 1);
  interp.ContinueScript();
  Ticks();
  EXPECT_EQ(Var("Y"), 4);
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(ScriptTest, StopAndContinueAndRestart) {
  interp.ExecuteText("a=1;\nb=2;\nc=3;\n");
  interp.Timer1Timer();
  interp.StopScript();
  EXPECT_EQ(host.caption, "pas de séquence en cours");
  EXPECT_EQ(host.status, "Paused");
  interp.Timer1Timer();  // a stray tick does nothing
  EXPECT_EQ(Var("B"), 0);
  interp.ContinueScript();
  Ticks();
  EXPECT_EQ(Var("B"), 2);
  EXPECT_EQ(Var("C"), 3);
  // "Continue" after the end ends again at once.
  interp.ContinueScript();
  EXPECT_EQ(Ticks(), 1);
}

TEST_F(ScriptTest, TypedStatements) {
  std::string text = "x=2";
  interp.ExecuteTypedStatement(text);
  EXPECT_EQ(text, "x=2;");
  EXPECT_EQ(Var("X"), 2);
  std::string call = "foo[1]";
  interp.ExecuteTypedStatement(call);
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "fonction non valide à la ligne 1:foo[1];");
  EXPECT_EQ(host.refreshCount, 2);
  // Before any script the built-in X starts at 10 and is one variable for x and X.
  TScriptInterpreter fresh(host);
  EXPECT_EQ(fresh.Parser1.GetParserVariable("x"), 10);
}

TEST_F(ScriptTest, ArgumentConversion) {
  AllocateSpectrum(Spectres1D, "A1", 4, 1, 1);
  AllocateSpectrum(Spectres2D, "B1", 2, 2, 1);
  Type("x=3");
  Type("setString[@s,\"ab\",\"cd\"]");
  Type("setTab[@t,0,5,6]");
  struct Case {
    std::string arguments;
    std::vector<std::string> texts;
    std::vector<long double> numbers;
  };
  const Case cases[] = {
      {"A1,b1,C1", {"A1", "b1", "0"}, {0, 0, 0}},  // C1 is no spectrum: an expression
      {"A1,b1,\"C1\"", {"A1", "b1", "C1"}, {0, 0, 0}},
      {"2*x+1,\"A\"", {"7", "A"}, {7, 0}},
      {"1,,3,", {"1", "0", "3", "0"}, {1, 0, 3, 0}},
      {"\"a,b\",\"\",1", {"a,b", "", "1"}, {0, 0, 1}},
      {"\"a\" ,2", {"a"}, {0}},       // a blank after the quote ends the list
      {"\"open,2", {"open,2"}, {0}},  // an unclosed quote runs to the end
      {"s$,u$", {"abcd", "u$"}, {0, 0}},
      {"t#1,t#0.5,t#2,t#-1,z#0", {"6", "5", "0", "0", "z#0"}, {6, 5, 0, 0, 0}},
      {"1/4", {"0.25"}, {0.25L}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    interp.ConvertArguments(c.arguments, 0, "");
    for (int k = 1; k <= 19; ++k) {
      const std::size_t i = static_cast<std::size_t>(k - 1);
      EXPECT_EQ(interp.Args.Strings[k], i < c.texts.size() ? c.texts[i] : "")
          << c.arguments << " text " << k;
      EXPECT_EQ(interp.Args.Numbers[k], i < c.numbers.size() ? c.numbers[i] : 0)
          << c.arguments << " number " << k;
    }
  }
  // A 20th argument is ignored.
  std::string twenty;
  for (int k = 1; k <= 20; ++k) twenty += (k > 1 ? "," : "") + std::to_string(k);
  interp.ConvertArguments(twenty, 0, "");
  EXPECT_EQ(interp.Args.Numbers[19], 19);
  EXPECT_EQ(interp.Args.Strings[19], "19");
  // @name registers once, as a parser variable of value 0.
  interp.ConvertArguments("@newvar", 0, "");
  EXPECT_EQ(interp.Args.Strings[1], "newvar");
  EXPECT_EQ(interp.FindScriptVariable("NEWVAR"), 2);
  interp.ConvertArguments("@NewVar", 0, "");
  EXPECT_EQ(interp.ScriptVariables.size(), 3u);
  DeleteSpectrum(Spectres1D, "A1");
  DeleteSpectrum(Spectres2D, "B1");
}

TEST_F(ScriptTest, VariableSlotsAreLimited) {
  for (int i = 0; i < TScriptInterpreter::kSlotCount; ++i)
    interp.RegisterScriptVariable("v" + std::to_string(i), i, NoScriptHook);
  Run({"setString[@one_more,\"a\"];"});
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "variable non valide à la ligne 0:setString[@one_more,\"a\"];");
  EXPECT_EQ(interp.ScriptVariables.size(), 201u);
  EXPECT_EQ(Var("V200"), 200);
}

TEST_F(ScriptTest, AssignmentToRegisteredVariableCallsHook) {
  std::vector<std::string> calls;
  interp.RegisterScriptVariable("gain", 1, [&](const std::string& n) {
    calls.push_back(n);
    EXPECT_EQ(interp.ScriptSlots[0].Value, 2.5L);
  });
  Run({"gain=2.5;", "other=1;"});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], "gain");
  EXPECT_EQ(Var("GAIN"), 2.5);
  // A failing hook halts with the variable error.
  interp.RegisterScriptVariable("bad", 0,
                                [](const std::string&) { throw std::runtime_error("x"); });
  Run({"bad=1;"});
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "variable non valide à la ligne 0:bad=1;");
}

// Memory that runs out in a statement that is no command is told as memory,
// naming the line, from the script and from the command box alike; the
// script halts there and "Continue" repeats the statement.
TEST_F(ScriptTest, MemoryRunningOutInAStatementIsSaidSo) {
  bool fail = true;
  interp.RegisterScriptVariable("big", 0, [&](const std::string&) {
    if (fail) throw std::bad_alloc();
  });
  Run({"x=1;", "big=2;", "x=3;"});
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "mémoire insuffisante à la ligne 1:big=2;");
  EXPECT_FALSE(host.timerWhenShown[0]);
  EXPECT_EQ(interp.ScriptRunning, 1);
  EXPECT_EQ(interp.CurrentLine, 1);
  Type("big=5");
  ASSERT_EQ(host.errors.size(), 2u);
  EXPECT_EQ(host.errors[1], "mémoire insuffisante à la ligne 1:big=5;");
  fail = false;
  interp.ContinueScript();
  Ticks();
  EXPECT_EQ(Var("BIG"), 2);
  EXPECT_EQ(Var("X"), 3);
  EXPECT_EQ(host.errors.size(), 2u);
}

class IncludeTest : public ScriptTest {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("veltrane_script_inc_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "sub");
    host.sequencesFolder = folder / "sub" / "..";
    Write(folder / "a.seq", {"y=3;", "inc=sub\\b"});
    Write(folder / "sub" / "b.seq", {"z=4;"});
    Write(folder / "self.seq", {"w=w+1;", "inc=self"});
    Write(folder.parent_path() / "outside.seq", {"q=1;"});
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    std::filesystem::remove(folder.parent_path() / "outside.seq");
  }
  static void Write(const std::filesystem::path& p, const std::vector<std::string>& lines) {
    std::ofstream out(p, std::ios::binary);
    for (const auto& l : lines) out << l << "\r\n";
  }
  std::filesystem::path folder;
};

TEST_F(IncludeTest, IncludesExpandNestedFromTheSequencesFolder) {
  Run({"x=1;", "inc=a;comment", "x=2;"});
  EXPECT_EQ(interp.ProgramLines, (std::vector<std::string>{"x=1;", "y=3;", "z=4;", "x=2;"}));
  EXPECT_EQ(Var("Y"), 3);
  EXPECT_EQ(Var("Z"), 4);
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(IncludeTest, BadIncludesStartNothing) {
  const std::vector<std::vector<std::string>> scripts = {
      {"x=1;", "inc=missing"}, {"inc=..\\outside"}, {"inc=/etc/passwd"}, {"inc=self"}};
  std::size_t shown = 0;
  for (const auto& script : scripts) {
    EXPECT_EQ(Run(script), 0) << script.back();
    ASSERT_EQ(host.errors.size(), ++shown) << script.back();
    EXPECT_EQ(interp.ScriptRunning, 0);
    EXPECT_FALSE(host.timerActive);
    EXPECT_EQ(Var("Q"), 0);
  }
  EXPECT_NE(host.errors[0].find("missing.seq"), std::string::npos);
  EXPECT_NE(host.errors[3].find("\"self\""), std::string::npos);
  // A script in progress is abandoned: the old program is gone.
  interp.ExecuteText("x=1;\nx=2;\n");
  interp.Timer1Timer();
  EXPECT_FALSE(interp.ExecuteText("inc=missing\n"));
  EXPECT_EQ(interp.ScriptRunning, 0);
  EXPECT_EQ(host.status, "Paused");
  EXPECT_EQ(host.caption, "pas de séquence en cours");
  EXPECT_EQ(Var("X"), 1);
}

// A lone CR ends a line as LF and CR LF do, in an included file and in a
// script's own text: three statements run, not the first one alone.
TEST_F(IncludeTest, EveryKindOfLineEndEndsAStatementLine) {
  const struct {
    const char* what;
    std::string script;
    std::string include;
  } cases[] = {
      {"include, CR", "x=0;\r\ninc=mac;\r\n", "x=x+1;\rx=x+10;\rx=x+100;\r"},
      {"include, LF", "x=0;\ninc=mac;\n", "x=x+1;\nx=x+10;\nx=x+100;\n"},
      {"include, CR LF", "x=0;\r\ninc=mac;\r\n", "x=x+1;\r\nx=x+10;\r\nx=x+100;\r\n"},
      {"script, CR", "x=0;\rinc=mac;\rx=x+10;\rx=x+100;\r", "x=x+1;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(folder / "mac.seq", std::ios::binary) << c.include;
    host.errors.clear();
    ASSERT_TRUE(interp.ExecuteText(c.script)) << host.errors.front();
    EXPECT_EQ(interp.ProgramLines.size(), 4u);
    for (int ticks = 0; host.timerActive && ticks < 100; ++ticks) interp.Timer1Timer();
    EXPECT_EQ(Var("X"), 111);
    EXPECT_TRUE(host.errors.empty());
  }
}

// Finite includes run however long they are, as the same lines pasted into
// the editor would: one long file, a file included twice, many includes of a
// short one, and a chain of includes deeper than any fixed number of levels.
TEST_F(IncludeTest, FiniteIncludesRunWhateverTheirLength) {
  const auto lines = [](std::size_t n, const std::string& line) {
    return std::vector<std::string>(n, line);
  };
  Write(folder / "long.seq", lines(100001, "x=x+1;"));
  Write(folder / "half.seq", lines(60000, "x=x+1;"));
  Write(folder / "step.seq", lines(100, "x=x+1;"));
  for (int level = 1; level < 40; ++level)
    Write(folder / ("chain" + std::to_string(level) + ".seq"),
          {"x=x+1;", "inc=chain" + std::to_string(level + 1)});
  Write(folder / "chain40.seq", {"x=x+1;"});
  std::string steps = "x=0;\n";
  for (int n = 0; n < 1001; ++n) steps += "inc=step;\n";
  const struct {
    std::string text;
    std::size_t lines;
  } cases[] = {
      {"x=0;\ninc=long;\n", 100002},
      {"x=0;\ninc=half;\ninc=half;\n", 120001},
      {steps, 100101},
      {"x=0;\ninc=chain1;\n", 41},
  };
  for (const auto& c : cases) {
    host.errors.clear();
    ASSERT_TRUE(interp.ExecuteText(c.text)) << host.errors.front();
    EXPECT_EQ(interp.ProgramLines.size(), c.lines);
    EXPECT_EQ(interp.ProgramLines.back(), "x=x+1;");
    EXPECT_EQ(interp.ScriptRunning, 1);
    interp.StopScript();
  }
  // The chain runs to its end: 41 statements, then the tick that ends the script.
  EXPECT_EQ(Run({"x=0;", "inc=chain1"}), 42);
  EXPECT_EQ(Var("X"), 40);
  EXPECT_TRUE(host.errors.empty());
}

// An include that includes itself, directly or through others, is refused
// at once, naming the file and the way back to it; including the same file
// twice without a cycle is no cycle.
TEST_F(IncludeTest, AnIncludeCycleIsNamed) {
  Write(folder / "a.seq", {"y=3;", "inc=b"});
  Write(folder / "b.seq", {"inc=sub\\c;comment"});
  Write(folder / "sub" / "c.seq", {"inc=a"});
  Write(folder / "twice.seq", {"inc=sub\\b", "inc=sub\\b"});
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"inc=self\n", "Include cycle: \"self\" includes itself (\"self\" -> \"self\")"},
      {"x=1;\ninc=a\n",
       "Include cycle: \"a\" includes itself (\"a\" -> \"b\" -> \"sub\\c\" -> \"a\")"},
      {"inc=b\n", "Include cycle: \"b\" includes itself (\"b\" -> \"sub\\c\" -> \"a\" -> \"b\")"},
  };
  for (const auto& c : cases) {
    host.errors.clear();
    EXPECT_FALSE(interp.ExecuteText(c.text)) << c.text;
    ASSERT_EQ(host.errors.size(), 1u) << c.text;
    EXPECT_EQ(host.errors[0], c.message);
    EXPECT_EQ(interp.ScriptRunning, 0);
  }
  host.errors.clear();
  ASSERT_TRUE(interp.ExecuteText("inc=twice\n")) << host.errors.front();
  EXPECT_EQ(interp.ProgramLines, (std::vector<std::string>{"z=4;", "z=4;"}));
}

// The included lines of a script as a line-by-line expansion counts them:
// the name of the include whose lines pass `bound`, or "" when none does.
std::string IncludePastTheBound(const std::map<std::string, std::vector<std::string>>& files,
                                const std::vector<std::string>& lines, std::size_t bound,
                                std::size_t& included) {
  for (const std::string& line : lines) {
    if (line.compare(0, 4, "inc=") != 0) continue;
    const std::string name = line.substr(4, line.find(';') - 4);
    const std::vector<std::string>& file = files.at(name);
    included += file.size();
    if (included > bound) return name;
    const std::string past = IncludePastTheBound(files, file, bound, included);
    if (!past.empty()) return past;
  }
  return {};
}

// The fan of the script window's users: f0 holds one statement and each fi
// includes f(i-1) twice, so fi gives 2^i statements. However often a file is
// included it gives the same lines; a fan beyond the bound is refused naming
// the include that reaches it, as a line-by-line expansion would. (How fast
// the refusal comes is measured in bench/script_bench.)
TEST_F(IncludeTest, AFanOfIncludesGivesItsLinesOrIsRefusedAtTheBound) {
  std::map<std::string, std::vector<std::string>> files;
  files["f0"] = {"x=x+1;"};
  for (int i = 1; i <= 39; ++i)
    files["f" + std::to_string(i)] =
        std::vector<std::string>(2, "inc=f" + std::to_string(i - 1) + ";");
  for (const auto& [name, lines] : files) Write(folder / (name + ".seq"), lines);

  ASSERT_TRUE(interp.ExecuteText("x=0;\ninc=f12;\n")) << host.errors.front();
  ASSERT_EQ(interp.ProgramLines.size(), 4097u);
  EXPECT_EQ(std::set<std::string>(interp.ProgramLines.begin() + 1, interp.ProgramLines.end()),
            std::set<std::string>{"x=x+1;"});
  interp.StopScript();
  EXPECT_EQ(Run({"x=0;", "inc=f5;", "inc=f5;", "y=x;"}), 67);
  EXPECT_EQ(Var("Y"), 64);

  // Every bound around the fan of f6 (190 included lines), against the
  // line-by-line count; a file walked before is walked again to name the
  // include that reaches the bound.
  const std::vector<std::string> fan6 = {"x=0;", "inc=f6;", "inc=f2;"};
  for (std::size_t bound = 0; bound <= 200; ++bound) {
    std::size_t included = 0;
    const std::string past = IncludePastTheBound(files, fan6, bound, included);
    try {
      EXPECT_EQ(ExpandScriptIncludes(fan6, folder, bound).size(), 69u) << bound;
      EXPECT_EQ(past, "") << bound;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Include bound reached: with \"" + past +
                                           "\" the includes of this script bring in more than " +
                                           std::to_string(bound) + " lines");
    }
  }

  // The script window's bound: the wide fans are refused naming the include
  // the line-by-line expansion names.
  const struct {
    std::vector<std::string> lines;
    std::string past;
  } fans[] = {{{"x=0;", "inc=f39;"}, "f2"}, {{"inc=f22;"}, "f3"}};
  for (const auto& fan : fans) {
    host.errors.clear();
    EXPECT_EQ(Run(fan.lines), 0);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "Include bound reached: with \"" + fan.past +
                                  "\" the includes of this script bring in more than 10000000 "
                                  "lines");
    EXPECT_EQ(interp.ScriptRunning, 0);
  }
}

// Memory that runs out while includes expand names the include and leaves
// the program working: a smaller script runs at once. A child process runs it
// under an address-space limit (99 includes of a file of 100 001 lines need
// more than the 256 MB left) and inside a memory control group of 64 MiB (99
// includes of 20 001 lines), where the kernel would stop the process instead
// of refusing the memory.
class IncludeMemoryTest : public IncludeTest {
 protected:
  // Expands 99 includes of a file of `lines` lines, then runs one include of it.
  std::string ExpandInShortMemory(int lines) {
    Write(folder / "big.seq", std::vector<std::string>(static_cast<std::size_t>(lines), "x=x+1;"));
    std::string script = "x=0;\n";
    for (int n = 0; n < 99; ++n) script += "inc=big;\n";
    std::string out;
    out += interp.ExecuteText(script) ? "started\n" : "refused\n";
    out += (host.errors.empty() ? std::string() : host.errors.back()) + "\n";
    out += std::to_string(interp.ScriptRunning) + "\n";
    host.errors.clear();
    const int ticks = Run({"x=0;", "inc=big;"}, 200000);
    out += std::to_string(ticks) + " " + std::to_string(static_cast<long long>(Var("X"))) + " " +
           std::to_string(host.errors.size()) + "\n";
    return out;
  }
};

TEST_F(IncludeMemoryTest, UnderAnAddressSpaceLimit) {
  if (!addresslimit::kAvailable) GTEST_SKIP() << "no address-space limit under the sanitizer";
  const addresslimit::Outcome run = addresslimit::RunUnderLimit(
      std::uint64_t{256} << 20, [&](std::uint64_t) { return ExpandInShortMemory(100001); });
  ASSERT_TRUE(run.ended) << run.text;
  EXPECT_EQ(run.text, "refused\ninc=big : mémoire insuffisante\n0\n100003 100001 0\n");
}

TEST_F(IncludeMemoryTest, InAMemoryControlGroup) {
  if (!addresslimit::kAvailable) GTEST_SKIP() << "the sanitizer's reserve hides the group's limit";
  const controlgroup::Outcome run = controlgroup::RunInGroup(
      std::uint64_t{64} << 20,
      [&](const std::filesystem::path&) { return ExpandInShortMemory(20001); });
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  ASSERT_TRUE(run.ended) << "signal " << run.signal << (run.hung ? ", hung" : "") << "\n"
                         << run.text;
  EXPECT_EQ(run.text, "refused\ninc=big : mémoire insuffisante\n0\n20003 20001 0\n");
}

// Only a fan of includes that brings in more lines than the bound is refused
// by it, with a message that says the bound was reached (a bound near 1 000
// here; the script window's is 10 million).
TEST_F(IncludeTest, TheIncludedLinesBoundSaysItWasReached) {
  static_assert(kMaxIncludedLines >= 10'000'000);
  // "fan" brings in 10 x 10 x 10 lines through "ten" and "one".
  Write(folder / "one.seq", std::vector<std::string>(10, "x=x+1;"));
  Write(folder / "ten.seq", std::vector<std::string>(10, "inc=one"));
  Write(folder / "fan.seq", std::vector<std::string>(10, "inc=ten"));
  const std::vector<std::string> text = {"x=0;", "inc=fan;"};
  // 10 + 100 + 1 000 included lines.
  EXPECT_EQ(ExpandScriptIncludes(text, folder, 1110).size(), 1001u);
  try {
    ExpandScriptIncludes(text, folder, 1109);
    ADD_FAILURE() << "not refused";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Include bound reached: with \"one\" the includes of this script bring in more "
              "than 1109 lines");
  }
  // The script window's bound lets the fan run.
  ASSERT_TRUE(interp.ExecuteText("x=0;\ninc=fan;\n")) << host.errors.front();
  EXPECT_EQ(interp.ProgramLines.size(), 1001u);
}

}  // namespace
