#pragma once
// The integer expression evaluator for the numbers of the skin description and of the online
// database's replies (positions, sizes, colours, ids), such as 0x00FF00 or (400-16)/2.
//
// Its rules are its own: single-character operators with a fixed precedence in which
// multiplication binds tighter than division and addition tighter than subtraction (8/2*2 is 2,
// 5-1+1 is 3); decimal, octal, hexadecimal and floating-point literals; and a reduction that
// works one operator at a time between the last '(' and the first ')'. Arithmetic wraps modulo
// 2^32 on every platform.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tovrik::markup {

// A failed evaluation. what() is one of the evaluator's error texts: "empty string",
// "numeric is empty", "bad numeric!", "Bad float value!", "bad float!",
// "bad chars in expression!", "Unbalanced parentheses!", "Cannot simplify expression",
// "division by zero".
class ExpressionError : public std::runtime_error {
 public:
  explicit ExpressionError(const std::string& text) : std::runtime_error(text) {}
  std::string text() const { return what(); }
};

class ExpressionEvaluator {
 public:
  // The value of `text` as a signed 32-bit integer; throws ExpressionError with the error text
  // when the text is no expression. Keeps no state between texts.
  static int32_t evaluate(std::string_view text);
};

}  // namespace tovrik::markup
