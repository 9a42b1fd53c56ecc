// Line-by-line reader of "mult.ent" with the free-format rules of the console
// program: one value per value line, the first item ending at a blank, a tab or
// a comma (the rest of the line is a comment), separator lines skipped whatever
// they hold, LF and CR LF accepted. Every failure throws KernelStop with one
// line that names the line number and the field.
#pragma once

#include <istream>
#include <string>

namespace zelm {

class MultEntReader {
 public:
  explicit MultEntReader(std::istream& in) : in_(in) {}

  // Consumes one separator line.
  void Skip(const std::string& field);
  // A real value in any usual decimal or exponent form ("1.5", "-2e-3", "4.", "1.5D3").
  double Real(const std::string& field);
  // A strict integer literal (optional sign and digits) within 32 bits.
  int Int(const std::string& field);

  int LineNumber() const { return line_; }

 private:
  std::string NextItem(const std::string& field);
  [[noreturn]] void Fail(const std::string& field, const std::string& what) const;

  std::istream& in_;
  int line_ = 0;
};

}  // namespace zelm
