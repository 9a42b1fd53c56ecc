/*
 * Builds the rows of the run-time variables list, skipping the parser's one-letter built-ins, and
 * joins the editor pages into one CR LF text for saving them all.
 */
#include "script/core/ScriptLists.h"

#include "parser/Parser.h"
#include "platform/NumberText.h"
#include "script/core/ScriptInterpreter.h"

namespace {

bool IsBuiltInLetter(const std::string& name) {
  if (name.size() != 1) return false;
  const char c = name[0];
  // F to L are not in the ranges, so a variable named "G" is listed while "B" or "N" is skipped.
  return (c >= 'A' && c <= 'E') || (c >= 'M' && c <= 'Z');
}

}  // namespace

std::vector<std::pair<std::string, std::string>> RunTimeVariables(const TParser& parser) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const std::string& name : parser.VariableNames()) {
    if (IsBuiltInLetter(name)) continue;
    rows.emplace_back(name, numtext::General(static_cast<double>(parser.GetParserVariable(name))));
  }
  return rows;
}

std::string SaveAllPagesText(const std::vector<std::string>& pages,
                             const std::vector<std::string>& files) {
  std::string text;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    text += " \r\n";
    // The label is the same on every page; a page with no matching file entry gets an empty name
    // after it.
    text += "Fichier 1 : " + (p < files.size() ? files[p] : std::string()) + "\r\n";
    text += " \r\n";
    for (const std::string& line : SplitScriptText(pages[p])) text += line + "\r\n";
  }
  return text;
}
