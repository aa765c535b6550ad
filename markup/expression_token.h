#pragma once
// The pieces of the expression evaluator that cut a text into tokens, read the operands,
// classify the operators and apply them. The evaluator (expression_evaluator.cpp) drives them
// step by step; its tests drive them with a plain model of the same steps.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovrik::markup::expression {

inline constexpr const char* kEmptyString = "empty string";
inline constexpr const char* kNumericIsEmpty = "numeric is empty";
inline constexpr const char* kBadNumeric = "bad numeric!";
inline constexpr const char* kBadFloatValue = "Bad float value!";
inline constexpr const char* kBadFloat = "bad float!";
inline constexpr const char* kBadChars = "bad chars in expression!";
inline constexpr const char* kUnbalanced = "Unbalanced parentheses!";
inline constexpr const char* kCannotSimplify = "Cannot simplify expression";
inline constexpr const char* kDivisionByZero = "division by zero";

enum TokenKind : int { kOperand = 1, kParenthesis = 2, kOperator = 3 };

inline constexpr int kOpenParenthesis = 10;
inline constexpr int kCloseParenthesis = 11;

// Index = precedence rank, a higher index binds tighter. Index 0 is unused.
inline constexpr std::array<char, 8> kOperatorTable{'\0', '^', '|', '&', '-', '+', '/', '*'};

struct Token {
  std::string text;
  int kind = kOperand;
  int32_t intValue = 0;
  float floatValue = 0.0f;
  int op = 0;  // index in kOperatorTable; kOpenParenthesis or kCloseParenthesis for parentheses
  // The run of tokens, numbered as the text was first cut, that this token stands for: a sign
  // folds only into a number whose run begins right after the sign.
  size_t first = 0;
  size_t last = 0;
};

// Throws ExpressionError with `text`.
[[noreturn]] void fail(const char* text);

// Operand runs (letters, digits, '.', and a '-' right after an 'e'), single parentheses and
// single-character operators, in order; white space only separates. Token i has first = last = i.
std::vector<Token> tokenise(std::string_view text);

// Reads an operand's text into its values (fails with the reading errors).
void readOperand(Token& token);

// Sets the operator's table index (fails with "bad chars in expression!").
void classifyOperator(Token& token);

// The operation of table index `op` on two values, in 32-bit wrapping arithmetic.
int32_t apply(int op, int32_t left, int32_t right);

// A value as it is written back between steps: "0x%x".
std::string writtenBack(int32_t value);

inline bool isSign(const Token& token) {
  return token.kind == kOperator && (token.text == "+" || token.text == "-");
}

inline bool isParenthesis(const Token& token, int which) {
  return token.kind == kParenthesis && token.op == which;
}

// The value of a number after a '-' sign is folded into it.
inline int32_t negated(int32_t value) { return static_cast<int32_t>(0u - static_cast<uint32_t>(value)); }

}  // namespace tovrik::markup::expression
