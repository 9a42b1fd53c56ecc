// The compiler of the formula parser: turns a formula text into the flat list
// of operations that TParser evaluates. Operand validity is memoised per
// substring, so compiling is close to linear in the length of the text.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "parser/Parser.h"

// Compiles `text` against the parser's variables and functions. On success
// `ops` holds the steps in evaluation order (root last) and `cells` the
// constant and result cells they own. Raises the EMathParserError subclasses;
// on an error `ops` and `cells` are left empty.
void BuildOperationList(const std::string& text, const TParser& parser, bool numberFormatSwitch,
                        std::vector<ParserOperation>& ops, std::deque<double>& cells);
