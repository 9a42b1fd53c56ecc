// Compilation speed of the formula parser on long input: a 10,000-character
// formula that compiles, and long formulas that fail (too deep), next to a
// plain baseline that only reads the text once (upper-casing and counting
// brackets), so the ratio shows how close to linear the compiler is.
#include <benchmark/benchmark.h>

#include <string>

#include "parser/Parser.h"

namespace {

// A formula of at least minLength characters within the parser's limits: a
// balanced sum over 32 products of 16 long factors (depth 20, 32 operator
// terms per depth).
std::string LongCompilingFormula(std::size_t minLength, int factorWidth) {
  std::string factor = "1." + std::string(factorWidth, '0') + "1";
  auto product = [&](int k) {
    std::string p;
    for (int f = 0; f < 16; ++f) {
      if (f) p += '*';
      p += (f + k) % 2 ? factor : "LONG_VARIABLE_NAME";
    }
    return "(" + p + ")";
  };
  // Balanced sum of 2^level products.
  auto sum = [&](auto&& self, int level, int& k) -> std::string {
    if (level == 0) return product(k++);
    std::string l = self(self, level - 1, k);
    std::string r = self(self, level - 1, k);
    return "(" + l + "+" + r + ")";
  };
  int k = 0;
  std::string text = sum(sum, 5, k);
  if (text.size() < minLength) return LongCompilingFormula(minLength, factorWidth + 1);
  return text;
}

std::string Chain(char op, std::size_t minLength) {
  std::string text = "A";
  while (text.size() < minLength) text += std::string(1, op) + "A";
  return text;
}

void BM_CompileLongFormula(benchmark::State& state) {
  const std::string text = LongCompilingFormula(10000, 1);
  TParser parser;
  parser.SetParserVariable("LONG_VARIABLE_NAME", 1.0);
  for (auto _ : state) {
    parser.SetExpression(text);
    benchmark::DoNotOptimize(parser.Value());
  }
  state.counters["chars"] = static_cast<double>(text.size());
  state.counters["ops"] = static_cast<double>(parser.Operations().size());
}
BENCHMARK(BM_CompileLongFormula)->Unit(benchmark::kMillisecond);

void CompileFailing(benchmark::State& state, char op) {
  const std::string text = Chain(op, 10000);
  TParser parser;
  for (auto _ : state) {
    try {
      parser.SetExpression(text);
    } catch (const EMathParserError& e) {
      benchmark::DoNotOptimize(e.what());
    }
  }
  state.counters["chars"] = static_cast<double>(text.size());
}
void BM_CompileLongSumChain(benchmark::State& state) { CompileFailing(state, '+'); }
void BM_CompileLongDifferenceChain(benchmark::State& state) { CompileFailing(state, '-'); }
BENCHMARK(BM_CompileLongSumChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileLongDifferenceChain)->Unit(benchmark::kMillisecond);

// Baseline: one pass over the same text.
void BM_BaselineReadText(benchmark::State& state) {
  const std::string text = LongCompilingFormula(10000, 1);
  for (auto _ : state) {
    std::string up = text;
    int depth = 0;
    for (char& c : up) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      depth += (c == '(') - (c == ')');
    }
    benchmark::DoNotOptimize(up.data());
    benchmark::DoNotOptimize(depth);
  }
}
BENCHMARK(BM_BaselineReadText)->Unit(benchmark::kMillisecond);

// Evaluation of the compiled long formula, for scale.
void BM_EvaluateLongFormula(benchmark::State& state) {
  const std::string text = LongCompilingFormula(10000, 1);
  TParser parser;
  parser.SetParserVariable("LONG_VARIABLE_NAME", 1.0);
  parser.SetExpression(text);
  for (auto _ : state) benchmark::DoNotOptimize(parser.Value());
}
BENCHMARK(BM_EvaluateLongFormula)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
