#include "parser/ParserCompiler.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "parser/ParserFunctions.h"

// How a term is recognised. The forms are tried in this order; the first one
// that fits is the term's kind. A text that fits no form but is "(" inner ")"
// around a valid term is Bracketed.
//
// Binary forms split at the first occurrence of their operator, from the left,
// whose two sides are balanced and of the kinds the operator allows there;
// this is what gives "^" the tightest binding, "*" and "/" tighter than "+"
// and "-", and left-to-right reading of "-" and "/". Validity of each
// substring is computed once and remembered, and occurrences inside brackets
// (which can never give balanced sides) are skipped through per-depth jump
// tables, so a long formula compiles in close to linear time.

namespace {

enum TermKind : std::uint8_t {
  kNone,
  kConstant,
  kVariable,
  kNegation,
  kSum,
  kDifference,
  kProduct,
  kQuotient,
  kPower,
  kCall1,
  kCall2,
  kBracketed,
};

constexpr std::uint32_t Bit(TermKind k) { return 1u << k; }

constexpr std::uint32_t kCalls = Bit(kCall1) | Bit(kCall2);
constexpr std::uint32_t kAtoms = Bit(kConstant) | Bit(kVariable) | Bit(kBracketed);

// Operand kinds each operator allows on its left and on its right.
constexpr std::uint32_t kSumLeft = kAtoms | Bit(kNegation) | Bit(kDifference) | Bit(kProduct) |
                                   Bit(kQuotient) | Bit(kPower) | kCalls;
constexpr std::uint32_t kSumRight =
    kAtoms | Bit(kSum) | Bit(kDifference) | Bit(kProduct) | Bit(kQuotient) | Bit(kPower) | kCalls;
constexpr std::uint32_t kDiffLeft = kSumLeft;
constexpr std::uint32_t kDiffRight = kAtoms | Bit(kProduct) | Bit(kQuotient) | Bit(kPower) | kCalls;
constexpr std::uint32_t kProdLeft = kAtoms | Bit(kNegation) | Bit(kQuotient) | Bit(kPower) | kCalls;
constexpr std::uint32_t kProdRight = kAtoms | Bit(kProduct) | Bit(kQuotient) | Bit(kPower) | kCalls;
constexpr std::uint32_t kQuotLeft = kProdLeft;
constexpr std::uint32_t kQuotRight = kAtoms | Bit(kPower) | kCalls;
constexpr std::uint32_t kPowLeft = kAtoms | kCalls;
constexpr std::uint32_t kPowRight = kAtoms | kCalls;
constexpr std::uint32_t kNegationOperand = Bit(kBracketed) | Bit(kVariable) | Bit(kPower) | kCalls;

struct BinaryForm {
  TermKind kind;
  char op;
  std::uint32_t left, right;
};
constexpr std::array<BinaryForm, 5> kBinaryForms = {{
    {kSum, '+', kSumLeft, kSumRight},
    {kDifference, '-', kDiffLeft, kDiffRight},
    {kProduct, '*', kProdLeft, kProdRight},
    {kQuotient, '/', kQuotLeft, kQuotRight},
    {kPower, '^', kPowLeft, kPowRight},
}};

// Operator characters with jump tables; index 5 is the argument comma.
constexpr char kSplitChars[6] = {'+', '-', '*', '/', '^', ','};
constexpr int kCommaIndex = 5;

int SplitIndex(char c) {
  for (int i = 0; i < 6; ++i)
    if (kSplitChars[i] == c) return i;
  return -1;
}

bool IsIdentChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// What the recogniser found for one substring.
struct TermInfo {
  TermKind kind = kNone;
  int a = 0;               // operator position, or the "(" of a call
  int b = 0;               // the comma of a two-argument call
  double value = 0;        // constant value
  double* cell = nullptr;  // variable cell
  TMathProcedure routine = nullptr;
};

// Deep exploration only happens for formulas far beyond the nesting limit:
// long chains at one bracket level, such as hundreds of differences, whose
// left-to-right reading makes every prefix a candidate operand. These bounds
// keep such input from exhausting the stack or the clock; a formula within
// the limits needs a few thousand split attempts. Either bound reports the
// nesting error the chain would have met when built.
constexpr int kMaxRecursion = 3000;
constexpr long long kMaxSplitAttempts = 1000000;

constexpr int kMaxDepth = 20;
constexpr int kMaxSlots = 50;

class Compiler {
 public:
  Compiler(std::string text, const TParser& parser, bool fixedNumbers)
      : s_(std::move(text)), n_(static_cast<int>(s_.size())), parser_(parser) {
    decimal_ = '.';
    if (!fixedNumbers) {
      const std::lconv* lc = std::localeconv();
      if (lc && lc->decimal_point && lc->decimal_point[0] && !lc->decimal_point[1])
        decimal_ = lc->decimal_point[0];
    }
    Prepare();
  }

  void Compile(std::vector<ParserOperation>& ops, std::deque<double>& cells);

 private:
  void Prepare();
  std::uint64_t Key(int b, int e) const {
    return (static_cast<std::uint64_t>(b) << 32) | static_cast<std::uint32_t>(e);
  }
  const TermInfo& Kind(int b, int e);
  bool Valid(int b, int e) { return b < e && Kind(b, e).kind != kNone; }
  bool Allowed(int b, int e, std::uint32_t mask) {
    return b < e && (mask & Bit(Kind(b, e).kind)) != 0;
  }
  TermInfo Form(int b, int e);
  bool Constant(int b, int e, double& value) const;
  bool Balanced(int b, int e) const { return depth_[e] == depth_[b]; }
  int NextSame(int c, int from) const { return from >= n_ ? n_ : next_[c][from]; }
  void Strip(int& b, int& e);
  [[noreturn]] void ThrowSyntaxError(int b, int e);

  double* NewCell(double v) {
    cells_.push_back(v);
    return &cells_.back();
  }
  double* Build(int b, int e, int depth);
  int OpenSlot(int operandDepth);

  std::string s_;
  int n_;
  const TParser& parser_;
  char decimal_;
  std::vector<int> depth_;  // depth_[i]: "(" minus ")" in s_[0, i)
  std::array<std::vector<int>, 6> next_;
  std::vector<int> firstParen_;  // first "(" at or after i
  std::vector<int> identEnd_;    // first non-identifier character at or after i
  std::unordered_map<std::uint64_t, TermInfo> memo_;
  int recursion_ = 0;
  long long attempts_ = 0;

  // Building.
  std::array<int, kMaxDepth + 2> counters_{};
  struct Placed {
    int depth, slot, index;
  };
  std::vector<Placed> placed_;
  std::vector<ParserOperation> ops_;
  std::deque<double> cells_;
};

void Compiler::Prepare() {
  depth_.assign(n_ + 1, 0);
  for (int i = 0; i < n_; ++i)
    depth_[i + 1] = depth_[i] + (s_[i] == '(' ? 1 : 0) - (s_[i] == ')' ? 1 : 0);
  // next_[c][i]: first position j >= i holding character c at the same depth as i.
  std::vector<int> last(2 * n_ + 3);
  for (int c = 0; c < 6; ++c) {
    next_[c].assign(n_ + 1, n_);
    std::fill(last.begin(), last.end(), n_);
    for (int i = n_ - 1; i >= 0; --i) {
      const int d = depth_[i] + n_ + 1;
      if (s_[i] == kSplitChars[c]) last[d] = i;
      next_[c][i] = last[d];
    }
  }
  firstParen_.assign(n_ + 1, n_);
  identEnd_.assign(n_ + 1, n_);
  for (int i = n_ - 1; i >= 0; --i) {
    firstParen_[i] = s_[i] == '(' ? i : firstParen_[i + 1];
    identEnd_[i] = IsIdentChar(s_[i]) ? identEnd_[i + 1] : i;
  }
}

bool Compiler::Constant(int b, int e, double& value) const {
  const int len = e - b;
  if (len == 2 && s_.compare(b, 2, "PI") == 0) {
    value = 3.141592653589793;
    return true;
  }
  if (len == 3 && s_.compare(b, 3, "-PI") == 0) {
    value = -3.141592653589793;
    return true;
  }
  // [sign] digits [sep digits] [E [sign] digits], at least one mantissa digit.
  int p = b;
  bool negative = false;
  if (p < e && (s_[p] == '+' || s_[p] == '-')) negative = s_[p++] == '-';
  std::string text;
  int mantissaDigits = 0;
  while (p < e && s_[p] >= '0' && s_[p] <= '9') text += s_[p++], ++mantissaDigits;
  if (p < e && s_[p] == decimal_) {
    ++p;
    std::string fraction;
    while (p < e && s_[p] >= '0' && s_[p] <= '9') fraction += s_[p++], ++mantissaDigits;
    if (!fraction.empty()) text += '.' + fraction;
  }
  if (mantissaDigits == 0) return false;
  if (text.empty() || text[0] == '.') text = std::string("0") + text;
  bool negativeExponent = false;
  if (p < e && s_[p] == 'E') {
    ++p;
    std::string exponent = "E";
    if (p < e && (s_[p] == '+' || s_[p] == '-')) {
      negativeExponent = s_[p] == '-';
      if (negativeExponent) exponent += '-';
      ++p;
    }
    int expDigits = 0;
    while (p < e && s_[p] >= '0' && s_[p] <= '9') exponent += s_[p++], ++expDigits;
    if (expDigits == 0) return false;
    text += exponent;
  }
  if (p != e) return false;
  double v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Numbers convert in extended precision and are then held in a double
    // cell: beyond the double range but within the extended one, the cell
    // holds an infinity (or 0 for a tiny number).
    long double wide = 0;
    const auto [wptr, wec] = std::from_chars(text.data(), text.data() + text.size(), wide);
    if (wec == std::errc() && wptr == text.data() + text.size()) {
      v = static_cast<double>(wide);
    } else {
      if (!negativeExponent) return false;  // too large even for extended: not a number
      v = 0;                                // too small: underflows to zero
    }
  } else if (ec != std::errc() || ptr != text.data() + text.size()) {
    return false;
  }
  value = negative ? -v : v;
  return true;
}

TermInfo Compiler::Form(int b, int e) {
  TermInfo info;
  // Constant.
  if (Constant(b, e, info.value)) {
    info.kind = kConstant;
    return info;
  }
  // Variable.
  if (identEnd_[b] >= e) {
    if (double* cell = parser_.FindVariableCell(s_.substr(b, e - b))) {
      info.kind = kVariable;
      info.cell = cell;
      return info;
    }
  }
  // Negation: "-" followed by a bracketed term, a variable, a power or a call.
  if (s_[b] == '-' && Allowed(b + 1, e, kNegationOperand)) {
    info.kind = kNegation;
    return info;
  }
  // Sum, difference, product, quotient, power.
  const bool balanced = Balanced(b, e);
  for (const BinaryForm& f : kBinaryForms) {
    const int c = SplitIndex(f.op);
    int j = NextSame(c, b);
    if (f.op == '-' && j == b) j = NextSame(c, b + 1);  // a leading minus is no operator
    for (; j < e; j = NextSame(c, j + 1)) {
      if (j == b || j == e - 1) break;  // operator first or last: the form fails
      if (!balanced) break;             // the right side can never balance
      if (++attempts_ > kMaxSplitAttempts) throw ETooManyNestings();
      if (Allowed(b, j, f.left) && Allowed(j + 1, e, f.right)) {
        info.kind = f.kind;
        info.a = j;
        return info;
      }
    }
  }
  // One-argument call: NAME "(" term ")".
  const int q = firstParen_[b];
  if (q > b && q < e && s_[e - 1] == ')' && identEnd_[b] >= q) {
    const std::string name = s_.substr(b, q - b);
    if (TMathProcedure r = parser_.FindOneArgFunction(name)) {
      if (Valid(q + 1, e - 1)) {
        info.kind = kCall1;
        info.a = q;
        info.routine = r;
        return info;
      }
    }
    // Two-argument call: NAME "(" term "," term ")", the first comma whose sides are valid.
    if (TMathProcedure r = parser_.FindTwoArgFunction(name)) {
      for (int j = NextSame(kCommaIndex, q + 1); j < e - 1; j = NextSame(kCommaIndex, j + 1)) {
        if (j == q + 1) break;
        if (++attempts_ > kMaxSplitAttempts) throw ETooManyNestings();
        if (Valid(q + 1, j) && Valid(j + 1, e - 1)) {
          info.kind = kCall2;
          info.a = q;
          info.b = j;
          info.routine = r;
          return info;
        }
      }
    }
  }
  return info;
}

const TermInfo& Compiler::Kind(int b, int e) {
  auto found = memo_.find(Key(b, e));
  if (found != memo_.end()) return found->second;
  if (++recursion_ > kMaxRecursion) throw ETooManyNestings();
  // Nested brackets are peeled in a loop: every level around a term that
  // fits a form is Bracketed.
  int levels = 0;
  TermInfo inner;
  int ib = b, ie = e;
  for (;;) {
    auto known = memo_.find(Key(ib, ie));
    if (levels > 0 && known != memo_.end()) {
      inner = known->second;
      break;
    }
    inner = ib < ie ? Form(ib, ie) : TermInfo{};
    if (inner.kind != kNone || ie - ib < 2 || s_[ib] != '(' || s_[ie - 1] != ')') {
      if (ib < ie) memo_[Key(ib, ie)] = inner;
      break;
    }
    ++ib, --ie, ++levels;
  }
  TermInfo outer;
  outer.kind = inner.kind == kNone ? kNone : kBracketed;
  for (int k = levels - 1; k >= 0; --k) memo_[Key(b + k, e - k)] = outer;
  --recursion_;
  return memo_[Key(b, e)];
}

void Compiler::Strip(int& b, int& e) {
  while (b < e && Kind(b, e).kind == kBracketed) ++b, --e;
}

void Compiler::ThrowSyntaxError(int b, int e) {
  // Replays the splits the recogniser tried on this term, every occurrence in
  // order, to quote the two parts of the last one.
  std::string left, right;
  bool tried = false;
  for (const BinaryForm& f : kBinaryForms) {
    for (int j = (f.op == '-') ? b + 1 : b; j < e; ++j) {
      if (s_[j] != f.op) continue;
      if (j == b || j == e - 1) break;
      tried = true;
      left = s_.substr(b, j - b);
      right = s_.substr(j + 1, e - j - 1);
    }
  }
  const int q = firstParen_[b];
  if (q > b && q < e && s_[e - 1] == ')' &&
      parser_.FindTwoArgFunction(s_.substr(b, q - b)) != nullptr) {
    for (int j = q + 1; j < e - 1; ++j) {
      if (s_[j] != ',') continue;
      if (j == q + 1) break;
      tried = true;
      left = s_.substr(q + 1, j - q - 1);
      right = s_.substr(j + 1, e - 2 - j);
    }
  }
  if (!tried) throw ESyntaxError("Error parsing expression:\r" + s_.substr(b, e - b));
  throw ESyntaxError("Error parsing expression:\r" + left + "\r" + right);
}

// Opens the slot for the operands of one operator term whose operands lie at
// operandDepth.
int Compiler::OpenSlot(int operandDepth) {
  if (operandDepth > kMaxDepth) throw ETooManyNestings();
  const int slot = counters_[operandDepth] + 1;
  if (slot > kMaxSlots) throw EExpressionTooComplex();
  return slot;
}

// Builds the term s_[b, e) (no enclosing brackets) found at `depth`; returns
// the cell that holds its value.
double* Compiler::Build(int b, int e, int depth) {
  const TermInfo info = Kind(b, e);
  switch (info.kind) {
    case kConstant:
      return NewCell(info.value);
    case kVariable:
      return info.cell;
    case kNone:
    case kBracketed:
      throw EParserInternalError();
    default:
      break;
  }

  const int index = static_cast<int>(ops_.size());
  ops_.push_back(ParserOperation{});
  ops_[index].Dest = NewCell(0.0);
  const int operandDepth = depth + 1;

  // The operand texts, brackets removed.
  int lb = b, le = e, rb = e, re = e;
  bool binary = true;
  OperationKind kind = OperationKind::Sum;
  TMathProcedure routine = nullptr;
  switch (info.kind) {
    case kNegation:
      lb = b + 1, binary = false, kind = OperationKind::Negation, routine = NegationRoutine;
      break;
    case kSum:
    case kDifference:
    case kProduct:
    case kQuotient:
    case kPower:
      le = info.a, rb = info.a + 1;
      break;
    case kCall1:
      lb = info.a + 1, le = e - 1, binary = false, kind = OperationKind::OneArgCall;
      routine = info.routine;
      break;
    case kCall2:
      lb = info.a + 1, le = info.b, rb = info.b + 1, re = e - 1;
      kind = OperationKind::TwoArgCall, routine = info.routine;
      break;
    default:
      throw EParserInternalError();
  }
  Strip(lb, le);
  if (binary) Strip(rb, re);

  switch (info.kind) {
    case kSum:
      kind = OperationKind::Sum, routine = SumRoutine;
      break;
    case kDifference:
      kind = OperationKind::Difference, routine = DifferenceRoutine;
      break;
    case kProduct:
      kind = OperationKind::Product, routine = ProductRoutine;
      break;
    case kQuotient:
      kind = OperationKind::Quotient, routine = QuotientRoutine;
      break;
    case kPower: {
      kind = OperationKind::RealPower, routine = RealPowerRoutine;
      const TermInfo& exponent = Kind(rb, re);
      if (exponent.kind == kConstant) {
        const double t = std::trunc(exponent.value);
        if (t == exponent.value) {
          binary = false;
          if (t == 2)
            kind = OperationKind::Square, routine = SquareRoutine;
          else if (t == 3)
            kind = OperationKind::Cube, routine = CubeRoutine;
          else if (t == 4)
            kind = OperationKind::FourthPower, routine = FourthPowerRoutine;
          else
            kind = OperationKind::IntegerPower, routine = IntegerPowerRoutine, binary = true;
        }
      }
      break;
    }
    default:
      break;
  }
  ops_[index].Kind = kind;
  ops_[index].Routine = routine;

  const int slot = OpenSlot(operandDepth);
  double* first = Build(lb, le, operandDepth);
  ops_[index].Arg1 = first;
  if (binary) {
    OpenSlot(operandDepth);
    double* second = Build(rb, re, operandDepth);
    ops_[index].Arg2 = second;
  }
  ++counters_[operandDepth];
  placed_.push_back({operandDepth, slot, index});
  return ops_[index].Dest;
}

void Compiler::Compile(std::vector<ParserOperation>& ops, std::deque<double>& cells) {
  // Step 1: trim the blanks around; a blank inside is refused.
  int b = 0, e = n_;
  while (b < e && s_[b] == ' ') ++b;
  while (e > b && s_[e - 1] == ' ') --e;
  if (s_.find(' ', b) < static_cast<std::size_t>(e)) throw EExpressionHasBlanks();
  // Step 2: only the bracket counts are compared here.
  const int balance = depth_[e] - depth_[b];
  if (balance > 0) throw EMissMatchingBracket("Missing brackets in expression (\")\")");
  if (balance < 0) throw EMissMatchingBracket("Missing brackets in expression (\"(\")");
  // Step 3: brackets around the whole text.
  if (b < e) Strip(b, e);
  // Step 5: the root.
  if (b >= e || Kind(b, e).kind == kNone) ThrowSyntaxError(b, e);
  const TermInfo root = Kind(b, e);
  if (root.kind == kConstant || root.kind == kVariable) {
    ParserOperation op;
    op.Kind = root.kind == kConstant ? OperationKind::Constant : OperationKind::Variable;
    op.Dest = root.kind == kConstant ? NewCell(root.value) : root.cell;
    ops_.push_back(op);
  } else {
    Build(b, e, 0);
    // Step 8: deepest operations first, in slot order; the root's is last.
    std::stable_sort(placed_.begin(), placed_.end(), [](const Placed& x, const Placed& y) {
      return x.depth != y.depth ? x.depth > y.depth : x.slot < y.slot;
    });
    std::vector<ParserOperation> ordered;
    ordered.reserve(placed_.size());
    for (const Placed& p : placed_) ordered.push_back(ops_[p.index]);
    ops_.swap(ordered);
  }
  ops.swap(ops_);
  cells.swap(cells_);
}

std::string UpperAscii(const std::string& text) {
  std::string up = text;
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return up;
}

}  // namespace

void BuildOperationList(const std::string& text, const TParser& parser, bool numberFormatSwitch,
                        std::vector<ParserOperation>& ops, std::deque<double>& cells) {
  ops.clear();
  cells.clear();
  Compiler compiler(UpperAscii(text), parser, numberFormatSwitch);
  compiler.Compile(ops, cells);
}
