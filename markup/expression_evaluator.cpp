#include "markup/expression_evaluator.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>


namespace tovrik::markup {
namespace {

constexpr const char* kEmptyString = "empty string";
constexpr const char* kNumericIsEmpty = "numeric is empty";
constexpr const char* kBadNumeric = "bad numeric!";
constexpr const char* kBadFloatValue = "Bad float value!";
constexpr const char* kBadFloat = "bad float!";
constexpr const char* kBadChars = "bad chars in expression!";
constexpr const char* kUnbalanced = "Unbalanced parentheses!";
constexpr const char* kCannotSimplify = "Cannot simplify expression";
constexpr const char* kDivisionByZero = "division by zero";

enum TokenKind : int { kOperand = 1, kParenthesis = 2, kOperator = 3 };

constexpr int kOpenParenthesis = 10;
constexpr int kCloseParenthesis = 11;

// Index = precedence rank, a higher index binds tighter. Index 0 is unused.
constexpr std::array<char, 8> kOperatorTable{'\0', '^', '|', '&', '-', '+', '/', '*'};

struct Token {
  std::string text;
  int kind = kOperand;
  int32_t intValue = 0;
  float floatValue = 0.0f;
  int op = 0;
  // The run of tokens, counted as the text was first cut, that this token stands for: a sign
  // folds only into a number whose run begins right after the sign.
  size_t first = 0;
  size_t last = 0;
  // Whether `text` is still to be read into the values: true for every operand as it was cut
  // from the text and for every operand whose value a step changed (written back, read again).
  // An operand a step left alone holds the value of its text already, so reading it again is
  // skipped.
  bool unread = true;
  bool changed = false;
};

// The tokens of one evaluation, in order. The list lives for one call and is touched by one
// thread, so it is a plain vector: a step walks it several times, and a locked list would pay
// a lock for every token visited.
using TokenList = std::vector<Token>;

[[noreturn]] void fail(const char* text) { throw ExpressionError(text); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void tokenise(std::string_view text, TokenList& tokens) {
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
}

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
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data()) fail(kBadFloat);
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

bool isParenthesis(const Token& token, int which) { return token.kind == kParenthesis && token.op == which; }

// Folds each '+' or '-' that stands first or after a non-operand into the number right after
// it in the text. Returns whether a sign was folded.
bool foldSigns(TokenList& tokens) {
  bool folded = false;
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    const Token& sign = tokens[i];
    if (sign.kind != kOperator || (sign.text != "+" && sign.text != "-")) continue;
    const bool negate = sign.text == "-";
    const size_t signFirst = sign.first;
    const size_t signLast = sign.last;
    if (i > 0 && tokens[i - 1].kind == kOperand) continue;
    Token& number = tokens[i + 1];
    if (number.kind != kOperand || number.first != signLast + 1) continue;
    if (negate) {
      number.intValue = wrap(0u - static_cast<uint32_t>(number.intValue));
      number.floatValue = -number.floatValue;
    }
    number.changed = true;
    number.first = signFirst;
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i));
    folded = true;
  }
  return folded;
}

// One reduction step: the strongest operator between the last '(' and the first ')', then
// every "( operand )" becomes the operand. Returns whether a token was removed.
bool reduce(TokenList& tokens) {
  size_t opens = 0;
  size_t closes = 0;
  size_t lastOpen = 0;
  bool anyClose = false;
  size_t firstClose = 0;
  const size_t count = tokens.size();
  for (size_t i = 0; i < count; ++i) {
    const Token& token = tokens[i];
    if (isParenthesis(token, kOpenParenthesis)) {
      ++opens;
      lastOpen = i;
    } else if (isParenthesis(token, kCloseParenthesis)) {
      ++closes;
      if (!anyClose) firstClose = i;
      anyClose = true;
    }
  }
  if (opens != closes) fail(kUnbalanced);

  bool removed = false;
  const size_t end = anyClose ? firstClose : count;
  bool found = false;
  size_t best = 0;
  int bestOp = 0;
  for (size_t i = lastOpen; i < end; ++i) {
    const Token& token = tokens[i];
    if (token.kind == kOperator && (!found || token.op > bestOp)) {
      found = true;
      best = i;
      bestOp = token.op;
    }
  }
  if (found && best > 0) {
    if (best + 1 >= tokens.size() || tokens[best - 1].kind != kOperand || tokens[best + 1].kind != kOperand) {
      fail(kCannotSimplify);
    }
    const int32_t right = tokens[best + 1].intValue;
    const size_t rightLast = tokens[best + 1].last;
    Token& left = tokens[best - 1];
    left.intValue = apply(bestOp, left.intValue, right);
    left.last = rightLast;
    left.changed = true;
    // The operator and its right operand.
    const auto at = tokens.begin() + static_cast<std::ptrdiff_t>(best);
    tokens.erase(at, at + 2);
    removed = true;
  }

  for (size_t i = 0; i + 2 < tokens.size(); ++i) {
    if (isParenthesis(tokens[i], kOpenParenthesis) && tokens[i + 1].kind == kOperand &&
        isParenthesis(tokens[i + 2], kCloseParenthesis)) {
      tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i + 2));
      tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i));
      removed = true;
    }
  }
  return removed;
}

// Every intermediate value goes back to text as "0x%x" and is read again at the next step, so
// that each one is a 32-bit integer.
void writeBack(TokenList& tokens) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    Token& token = tokens[i];
    if (token.kind != kOperand || !token.changed) continue;
    std::array<char, 8> digits{};
    const auto [end, ec] =
        std::to_chars(digits.data(), digits.data() + digits.size(), static_cast<uint32_t>(token.intValue), 16);
    token.text = "0x" + std::string(digits.data(), end);
    token.changed = false;
    token.unread = true;
  }
}

}  // namespace

int32_t ExpressionEvaluator::evaluate(std::string_view text) {
  if (text.empty()) fail(kEmptyString);
  TokenList tokens;
  tokenise(text, tokens);
  // A text of white space only cuts into no token at all.
  if (tokens.size() == 0) fail(kEmptyString);

  do {
    for (size_t i = 0; i < tokens.size(); ++i) {
      Token& token = tokens[i];
      if (token.kind == kOperand && token.unread) {
        readOperand(token);
        token.unread = false;
      }
    }
    for (size_t i = 0; i < tokens.size(); ++i) {
      Token& token = tokens[i];
      if (token.kind == kOperator && token.op == 0) classifyOperator(token);
    }
    const bool folded = foldSigns(tokens);
    const bool reduced = reduce(tokens);
    writeBack(tokens);
    if (tokens.size() > 1 && !folded && !reduced) fail(kCannotSimplify);
  } while (tokens.size() > 1);

  // A lone operator is no value.
  const Token& result = tokens[0];
  if (result.kind != kOperand) fail(kCannotSimplify);
  return result.intValue;
}

}  // namespace tovrik::markup
