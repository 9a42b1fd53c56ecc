// The command reference of the help pages against the command table: every
// name the table registers has its entry (arguments, effect, refusals), and
// the reference names no command the table does not have.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "script/core/ScriptInterpreter.h"

namespace {

std::string ReadHelpPage(const std::string& name) {
  std::ifstream in(std::string(VELTRANE_SOURCE_DIR) + "/resources/help/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CommandReference, EveryCommandOfTheTableHasItsEntry) {
  const std::string page = ReadHelpPage("ScriptCommands.html");
  ASSERT_FALSE(page.empty());
  std::set<std::string> table;
  for (const ScriptCommandEntry& e : ScriptCommandTable()) table.insert(e.Name);
  ASSERT_EQ(table.size(), 141u);

  std::set<std::string> documented;
  const std::regex row(R"(<tr class="command">(.*?)</tr>)");
  const std::regex name(R"re(<code id="cmd-([^"]+)">([^<]+)</code>)re");
  const std::regex part(R"re(<td class="(arguments|effect|refusals)">([^<]|<(?!/td>))+</td>)re");
  for (auto r = std::sregex_iterator(page.begin(), page.end(), row); r != std::sregex_iterator();
       ++r) {
    const std::string cells = (*r)[1];
    int names = 0;
    for (auto n = std::sregex_iterator(cells.begin(), cells.end(), name);
         n != std::sregex_iterator(); ++n, ++names) {
      EXPECT_EQ((*n)[1], (*n)[2]);
      EXPECT_TRUE(documented.insert((*n)[1]).second) << "twice: " << (*n)[1];
    }
    EXPECT_GT(names, 0) << cells;
    int parts = 0;
    for (auto p = std::sregex_iterator(cells.begin(), cells.end(), part);
         p != std::sregex_iterator(); ++p)
      ++parts;
    EXPECT_EQ(parts, 3) << "arguments, effect and refusals of " << cells;
  }
  for (const std::string& n : table) EXPECT_EQ(documented.count(n), 1u) << "no entry for " << n;
  for (const std::string& n : documented) EXPECT_EQ(table.count(n), 1u) << "not a command: " << n;
}

// The program's help page and the formula parser's page (Help > Parser) lead
// to the reference.
TEST(CommandReference, TheHelpPagesLinkToIt) {
  for (const char* page : {"Veltrane.html", "Parser.html"}) {
    const std::string text = ReadHelpPage(page);
    ASSERT_FALSE(text.empty()) << page;
    EXPECT_NE(text.find("href=\"ScriptCommands.html\""), std::string::npos) << page;
  }
}

}  // namespace
