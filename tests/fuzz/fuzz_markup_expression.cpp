// Feeds arbitrary bytes to the expression evaluator. Every text either gives a value or fails
// with ExpressionError; a value written back as "0x%x" or in decimal must read as itself.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "markup/expression_evaluator.h"

using tovrik::markup::ExpressionError;
using tovrik::markup::ExpressionEvaluator;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int32_t value = 0;
  try {
    value = ExpressionEvaluator::evaluate(text);
  } catch (const ExpressionError&) {
    return 0;
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(value));
  if (ExpressionEvaluator::evaluate(hex) != value) __builtin_trap();
  if (ExpressionEvaluator::evaluate(std::to_string(value)) != value) __builtin_trap();
  return 0;
}
