#include "markup/expression_token.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "markup/expression_evaluator.h"

namespace tovrik::markup::expression {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A value modulo 2^32 as the signed 32-bit number of the same bits.
int32_t wrap(uint32_t bits) { return static_cast<int32_t>(bits); }

// A floating-point value truncated toward zero and taken modulo 2^32, as the integer
// literals are, so that the result is the same on every platform.
int32_t truncateToInt(float value) {
  constexpr double kModulus = 4294967296.0;
  double whole = std::fmod(std::trunc(static_cast<double>(value)), kModulus);
  if (whole < 0) whole += kModulus;
  return wrap(static_cast<uint32_t>(whole));
}

bool onlyOf(std::string_view text, std::string_view allowed) {
  return text.find_first_not_of(allowed) == std::string_view::npos;
}

// A second `c` after a first one that is not the last character.
bool repeatedInside(std::string_view text, char c) {
  const size_t first = text.find(c);
  return first != std::string_view::npos && first + 1 < text.size() &&
         text.find(c, first + 1) != std::string_view::npos;
}

// Whether a number that does not fit a float is too small for it rather than too large. The
// number has no sign of its own (it begins with a digit or '.').
bool underflows(std::string_view number) {
  double wide = 0.0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), wide);
  if (ec == std::errc()) return wide < 1.0;
  // Beyond a double as well: its exponent says which way.
  const size_t e = number.find('e');
  return e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
}

}  // namespace

void fail(const char* text) { throw ExpressionError(text); }

std::vector<Token> tokenise(std::string_view text) {
  std::vector<Token> tokens;
  std::string operand;
  size_t index = 0;
  const auto add = [&](std::string tokenText, int kind) {
    Token& token = tokens.emplace_back();
    token.text = std::move(tokenText);
    token.kind = kind;
    if (kind == kParenthesis) token.op = token.text == "(" ? kOpenParenthesis : kCloseParenthesis;
    token.first = token.last = index++;
  };
  const auto endOperand = [&] {
    if (!operand.empty()) add(std::move(operand), kOperand);
    operand.clear();
  };
  for (const char c : text) {
    const bool exponentSign = c == '-' && !operand.empty() && lower(operand.back()) == 'e';
    if (isLetter(c) || isDigit(c) || c == '.' || exponentSign) {
      operand += c;
      continue;
    }
    endOperand();
    if (isSpace(c)) continue;
    add(std::string(1, c), (c == '(' || c == ')') ? kParenthesis : kOperator);
  }
  endOperand();
  return tokens;
}

void readOperand(Token& token) {
  std::string text = token.text;
  if (text.empty()) fail(kNumericIsEmpty);
  if (!isDigit(text[0]) && text[0] != '.') fail(kBadNumeric);
  for (char& c : text) c = lower(c);

  const bool looksFloat = text.find_first_of(".e") != std::string::npos;
  if (looksFloat && onlyOf(text, "0123456789e.-")) {
    if (repeatedInside(text, '.') || repeatedInside(text, 'e')) fail(kBadFloatValue);
    float value = 0.0f;
    // Read like a C library reads a float: the longest number at the front, without the
    // process locale.
    const char* const begin = text.data();
    const auto [end, ec] = std::from_chars(begin, begin + text.size(), value);
    if (ec == std::errc::result_out_of_range && end != begin && underflows(std::string_view(begin, end))) {
      value = 0.0f;  // too small for a float: it reads as zero, as the C library reads it
    } else if (ec != std::errc() || end == begin) {
      fail(kBadFloat);
    }
    token.floatValue = value;
    token.intValue = truncateToInt(value);
    return;
  }

  std::string_view digits = text;
  uint32_t base = 10;
  if (text[0] != '0') {
    if (!onlyOf(digits, "0123456789")) fail(kBadNumeric);
  } else if (text.size() > 2 && text[1] == 'x') {
    base = 16;
    digits.remove_prefix(2);
    if (!onlyOf(digits, "0123456789abcdef")) fail(kBadNumeric);
  } else {
    base = 8;
    if (!onlyOf(digits, "01234567")) fail(kBadNumeric);
  }
  // Literals are read modulo 2^32, so "0xfffffffd" is -3 whatever the width of long.
  uint32_t value = 0;
  for (const char c : digits) {
    const uint32_t digit = isDigit(c) ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>(c - 'a' + 10);
    value = value * base + digit;
  }
  token.intValue = wrap(value);
  token.floatValue = static_cast<float>(token.intValue);
}

void classifyOperator(Token& token) {
  for (size_t index = 1; index < kOperatorTable.size(); ++index) {
    if (token.text.size() == 1 && token.text[0] == kOperatorTable[index]) {
      token.op = static_cast<int>(index);
      return;
    }
  }
  fail(kBadChars);
}

int32_t apply(int op, int32_t left, int32_t right) {
  const auto l = static_cast<uint32_t>(left);
  const auto r = static_cast<uint32_t>(right);
  switch (kOperatorTable[static_cast<size_t>(op)]) {
    case '^': return wrap(l ^ r);
    case '|': return wrap(l | r);
    case '&': return wrap(l & r);
    case '-': return wrap(l - r);
    case '+': return wrap(l + r);
    case '*': return wrap(l * r);
    case '/':
      if (right == 0) fail(kDivisionByZero);
      // The most negative number divided by -1 wraps to itself instead of trapping.
      if (left == std::numeric_limits<int32_t>::min() && right == -1) return left;
      return left / right;
    default: fail(kBadChars);
  }
}

std::string writtenBack(int32_t value) {
  std::array<char, 8> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), static_cast<uint32_t>(value), 16).ptr;
  return "0x" + std::string(digits.data(), end);
}

}  // namespace tovrik::markup::expression
