#include "markup/expression_evaluator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "tests/markup/literal_expression_evaluator.h"

namespace tovrik::markup {
namespace {

struct ValueCase {
  const char* text;
  int32_t value;
};

struct ErrorCase {
  const char* text;
  const char* error;
};

// The error text of a failed evaluation, or a note that it did not fail.
std::string errorOf(const std::string& text) {
  try {
    const int32_t value = ExpressionEvaluator::evaluate(text);
    return "no error (value " + std::to_string(value) + ")";
  } catch (const ExpressionError& e) {
    return e.what();
  }
}

TEST(ExpressionEvaluator, ReadsLiterals) {
  const ValueCase cases[] = {
      {"19", 19},
      {"0x1F", 31},
      {"0X1f", 31},          // taken in lower case
      {"017", 15},           // leading 0: octal
      {"0", 0},
      {"2.9", 2},            // floats are truncated toward zero
      {"-2.9", -2},
      {".5", 0},
      {"1.", 1},
      {"1e2", 100},
      {"1.5e1", 15},
      {"1e-1", 0},           // the '-' after 'e' belongs to the number
      {"1e-50", 0},          // too small for a float: zero, not a failure
      {"1e-400", 0},
      {"0e5", 0},
      {"0xfffffffd", -3},    // literals are read modulo 2^32
      {"4294967299", 3},
      {"037777777777", -1},
      {"0x1e+1", 31},        // a '+' after an 'e' is an operator
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpressionEvaluator::evaluate(c.text), c.value) << c.text;
  }
}

TEST(ExpressionEvaluator, PrecedenceTableAndReductionOrder) {
  const ValueCase cases[] = {
      {"2+3*4", 14},
      {"8/2*2", 2},       // '*' binds tighter than '/'
      {"12/2*3", 2},
      {"5-1+1", 3},       // '+' binds tighter than '-'
      {"10-2+3", 5},
      {"2-3-4", -5},      // equals reduce from the left
      {"100/2/5", 10},
      {"6&3|8", 10},
      {"1^3", 2},
      {"3^1|2", 0},       // '|' binds tighter than '^'
      {"((1+2)*3)", 9},   // nested groups from the inside out
      {"2*(3+4)", 14},
      {"(1)+(2)", 3},     // single operands lose their parentheses first
      {"((3))", 3},
      {"(400-16)/2", 192},
      {"100/2", 50},
      {" 3*4", 12},
      {"\t1 + 2\n", 3},
      {"2.5*2", 4},       // the float is truncated when it is read
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpressionEvaluator::evaluate(c.text), c.value) << c.text;
  }
}

TEST(ExpressionEvaluator, SignsFoldOnlyIntoTheNumberRightAfterThem) {
  const ValueCase cases[] = {
      {"-5+2", -3},
      {"+5", 5},
      {"2*-3", -6},
      {"2*(-3)", -6},
      {"1--3", 4},
      {"--3", 3},
      {"- 7", -7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpressionEvaluator::evaluate(c.text), c.value) << c.text;
  }
  // After "(3)" loses its parentheses the 3 follows the sign, but not in the text.
  EXPECT_EQ(errorOf("-(3)"), "Cannot simplify expression");
  EXPECT_EQ(errorOf("2*-(3)"), "Cannot simplify expression");
}

TEST(ExpressionEvaluator, ArithmeticWrapsInThirtyTwoBits) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  const ValueCase cases[] = {
      {"2147483647+1", kMin},
      {"0-2147483647-2", 2147483647},
      {"0xffffffff*0xffffffff", 1},
      {"65536*65536", 0},
      {"0x80000000/-1", kMin},   // the most negative number divided by -1 wraps
      {"-2147483648/-1", kMin},
      {"7/-2", -3},              // division truncates toward zero
      {"-7/2", -3},
      {"0xfffffffd+3", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpressionEvaluator::evaluate(c.text), c.value) << c.text;
  }
}

TEST(ExpressionEvaluator, FailsWithItsErrorTexts) {
  const ErrorCase cases[] = {
      {"", "empty string"},
      {"   ", "empty string"},
      {"1.2.3", "Bad float value!"},
      {"1e2e3", "Bad float value!"},
      {"..", "Bad float value!"},
      {".", "bad float!"},
      {".e5", "bad float!"},
      {"1e99", "bad float!"},             // beyond the range of a float
      {"08", "bad numeric!"},
      {"abc", "bad numeric!"},
      {"0x", "bad numeric!"},
      {"0x1g", "bad numeric!"},
      {"12abc", "bad numeric!"},
      {"1.5f", "bad numeric!"},
      {"0xe-1", "bad numeric!"},          // the '-' after 'e' joined the hexadecimal number
      {"3%2", "bad chars in expression!"},
      {"4,5", "bad chars in expression!"},
      {"1<<2", "bad chars in expression!"},
      {"\xe9", "bad chars in expression!"},
      {"(1+2", "Unbalanced parentheses!"},
      {"1+2)", "Unbalanced parentheses!"},
      {"(1+2)*(3+4)", "Cannot simplify expression"},
      {")(", "Cannot simplify expression"},
      {"()", "Cannot simplify expression"},
      {"1 2", "Cannot simplify expression"},
      {"1+", "Cannot simplify expression"},
      {"*3", "Cannot simplify expression"},
      {"+", "Cannot simplify expression"},  // a lone operator is no value
      {"1/0", "division by zero"},
      {"5/(3-3)", "division by zero"},
      // Without a ')' the range stops before the last token: the trailing '*' is never taken,
      // so the division is tried before the step gives up.
      {"1/0*", "division by zero"},
      {"(1)/0*", "division by zero"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(c.text), c.error) << '"' << c.text << '"';
  }
}

TEST(ExpressionEvaluator, ChecksOperandsBeforeOperatorsAndParentheses) {
  const ErrorCase cases[] = {
      {"abc%2", "bad numeric!"},
      {"2%abc", "bad numeric!"},
      {"(abc", "bad numeric!"},
      {"(3%2", "bad chars in expression!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(c.text), c.error) << c.text;
  }
}

TEST(ExpressionEvaluator, KeepsNoStateBetweenTexts) {
  EXPECT_EQ(errorOf("(1+2"), "Unbalanced parentheses!");
  EXPECT_EQ(ExpressionEvaluator::evaluate("1+2"), 3);
  EXPECT_EQ(ExpressionEvaluator::evaluate("1+2"), 3);
}

// The value, or the error text, that an evaluation gives.
template <typename Evaluate>
std::string outcomeOf(Evaluate evaluate, const std::string& text) {
  try {
    return std::to_string(evaluate(text));
  } catch (const ExpressionError& e) {
    return e.what();
  }
}

// Random texts of expression pieces, most of them no expression at all.
std::string randomPieces(std::mt19937& random) {
  static const char* const pieces[] = {"0", "1", "2", "3", "7", "10", "0x1f", "0xffffffff", "017", "2.5", "1e1",
                                       "08", "-", "-", "+", "+", "*", "/", "&", "|", "^", "(", "(", ")", ")", " ", "%"};
  std::string text;
  for (int i = std::uniform_int_distribution<int>(1, 24)(random); i > 0; --i) {
    text += pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(random)];
  }
  return text;
}

// Random well-formed expressions: terms with chains of signs, nested groups, every operator.
std::string randomExpression(std::mt19937& random, int depth) {
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  static const char* const numbers[] = {"0", "1", "2", "3", "7", "10", "0x1f", "0xffffffff", "2.5", "0x80000000"};
  const auto term = [&] {
    std::string t;
    while (pick(4) == 0) t += pick(2) ? "-" : "+";
    if (depth > 0 && pick(3) == 0) return t + "(" + randomExpression(random, depth - 1) + ")";
    return t + numbers[pick(10)];
  };
  std::string text = term();
  for (int n = pick(5); n > 0; --n) {
    text += "-+*/&|^"[pick(7)];
    if (pick(6) == 0) text += ' ';
    text += term();
  }
  return text;
}

// The evaluator skips the places of the token list that a step cannot change; on every text it
// must agree with the word-for-word model of its steps.
TEST(ExpressionEvaluator, AgreesWithTheStepByStepModel) {
  std::mt19937 random(20240601);
  int values = 0;
  for (int n = 0; n < 40000; ++n) {
    const std::string text = n % 2 ? randomPieces(random) : randomExpression(random, 4);
    const std::string expected = outcomeOf(testing::evaluateLiterally, text);
    ASSERT_EQ(outcomeOf(ExpressionEvaluator::evaluate, text), expected) << '"' << text << '"';
    if (expected[0] == '-' || (expected[0] >= '0' && expected[0] <= '9')) ++values;
  }
  EXPECT_GT(values, 5000);  // the texts reach the arithmetic, not only the errors
}

// Long runs of operators, deep nesting and long chains of signs come to an end.
TEST(ExpressionEvaluator, LongAndDeepTextsEnd) {
  std::string sum = "1";
  for (int i = 0; i < 100000; ++i) sum += "+1";
  EXPECT_EQ(ExpressionEvaluator::evaluate(sum), 100001);

  const std::string nested = std::string(100000, '(') + "7" + std::string(100000, ')');
  EXPECT_EQ(ExpressionEvaluator::evaluate(nested), 7);

  EXPECT_EQ(ExpressionEvaluator::evaluate(std::string(99999, '-') + "5"), -5);
  EXPECT_EQ(errorOf(std::string(100000, '(') + "1"), "Unbalanced parentheses!");
  EXPECT_EQ(errorOf(std::string(100000, '*')), "Cannot simplify expression");
}

}  // namespace
}  // namespace tovrik::markup
