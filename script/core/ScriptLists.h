// What the variables and functions lists show of the script parser, and the
// text that the editor's "&Sauver tout" puts on the clipboard.
#pragma once

#include <string>
#include <utility>
#include <vector>

class TParser;

// The variables created at run time, in the parser's order (upper-cased,
// sorted), each with its value as a general-format text of up to 15
// significant digits. The built-in letters A to E and M to Z are left out.
std::vector<std::pair<std::string, std::string>> RunTimeVariables(const TParser& parser);

// One text of all pages: for each page a line " ", a line "Fichier 1 : "
// followed by the page's file, a line " ", then the page's lines. Lines end
// with CR LF.
std::string SaveAllPagesText(const std::vector<std::string>& pages,
                             const std::vector<std::string>& files);
