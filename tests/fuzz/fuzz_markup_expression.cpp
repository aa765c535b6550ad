// Feeds arbitrary bytes to the expression evaluator. Every text either gives a value or fails
// with ExpressionError, the same value or error text as the word-for-word model of the
// evaluator's steps gives; a value written back as "0x%x" or in decimal must read as itself.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "markup/expression_evaluator.h"
#include "tests/markup/literal_expression_evaluator.h"

using tovrik::markup::ExpressionError;
using tovrik::markup::ExpressionEvaluator;

namespace {

// The model costs time in proportion to the square of the text.
constexpr size_t kLongestModelled = 512;

template <typename Evaluate>
std::string outcomeOf(Evaluate evaluate, std::string_view text, int32_t* value) {
  try {
    *value = evaluate(text);
    return std::to_string(*value);
  } catch (const ExpressionError& e) {
    return std::string("error: ") + e.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int32_t value = 0;
  const std::string outcome = outcomeOf(ExpressionEvaluator::evaluate, text, &value);
  if (size <= kLongestModelled) {
    int32_t modelValue = 0;
    if (outcomeOf(tovrik::markup::testing::evaluateLiterally, text, &modelValue) != outcome) __builtin_trap();
  }
  if (outcome.starts_with("error: ")) return 0;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(value));
  if (ExpressionEvaluator::evaluate(hex) != value) __builtin_trap();
  if (ExpressionEvaluator::evaluate(std::to_string(value)) != value) __builtin_trap();
  return 0;
}
