// The exceptions of the formula parser. Every compilation error descends from
// EMathParserError; the message is the text the windows show.
#pragma once

#include <stdexcept>
#include <string>

class EMathParserError : public std::runtime_error {
 public:
  explicit EMathParserError(const std::string& message) : std::runtime_error(message) {}
};

// "Expression has blanks": a blank inside the trimmed text.
class EExpressionHasBlanks : public EMathParserError {
 public:
  EExpressionHasBlanks() : EMathParserError("Expression has blanks") {}
};

// "Missing brackets in expression (")")": the bracket counts differ.
class EMissMatchingBracket : public EMathParserError {
 public:
  explicit EMissMatchingBracket(const std::string& message) : EMathParserError(message) {}
};

// "Error parsing expression:\r<text>" or "Error parsing expression:\r<left>\r<right>".
class ESyntaxError : public EMathParserError {
 public:
  explicit ESyntaxError(const std::string& message) : EMathParserError(message) {}
};

// "Expression contains too many nestings": an operand deeper than 20.
class ETooManyNestings : public EMathParserError {
 public:
  ETooManyNestings() : EMathParserError("Expression contains too many nestings") {}
};

// "Expression is too complex": more than 50 operator terms at one depth.
class EExpressionTooComplex : public EMathParserError {
 public:
  EExpressionTooComplex() : EMathParserError("Expression is too complex") {}
};

// "TParser internal error": the compiler met a state its rules exclude.
class EParserInternalError : public EMathParserError {
 public:
  EParserInternalError() : EMathParserError("TParser internal error") {}
};

// A variable name that is not an identifier; the message is the upper-cased name.
class EBadName : public EMathParserError {
 public:
  explicit EBadName(const std::string& name) : EMathParserError(name) {}
};
