#pragma once
// A model of the evaluator that follows its rules word for word on a plain vector: every step
// reads every operand, classifies every operator, folds signs in one pass from the left,
// reduces one operator between the last '(' and the first ')', replaces every "( operand )",
// and writes every operand back as "0x%x". It costs time in proportion to the square of the
// text; the evaluator must give the same value or the same error text for every text.

#include <cstdint>
#include <string_view>
#include <vector>

#include "markup/expression_token.h"

namespace tovrik::markup::testing {

inline int32_t evaluateLiterally(std::string_view text) {
  using namespace expression;
  if (text.empty()) fail(kEmptyString);
  std::vector<Token> tokens = tokenise(text);
  if (tokens.empty()) fail(kEmptyString);
  const auto erase = [&](size_t i) { tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i)); };
  do {
    bool removed = false;
    for (Token& token : tokens) {
      if (token.kind == kOperand) readOperand(token);
    }
    for (Token& token : tokens) {
      if (token.kind == kOperator) classifyOperator(token);
    }
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
      if (!isSign(tokens[i]) || (i > 0 && tokens[i - 1].kind == kOperand)) continue;
      Token& number = tokens[i + 1];
      if (number.kind != kOperand || number.first != tokens[i].last + 1) continue;
      if (tokens[i].text == "-") number.intValue = negated(number.intValue);
      number.first = tokens[i].first;
      erase(i);
      removed = true;
    }
    // The range ends before the first ')', or before the last token when there is none.
    size_t opens = 0, closes = 0, lastOpen = 0, end = tokens.size() - 1;
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (isParenthesis(tokens[i], kOpenParenthesis)) {
        ++opens;
        lastOpen = i;
      } else if (isParenthesis(tokens[i], kCloseParenthesis)) {
        if (closes++ == 0) end = i;
      }
    }
    if (opens != closes) fail(kUnbalanced);
    size_t best = tokens.size();
    for (size_t i = lastOpen; i < end; ++i) {
      if (tokens[i].kind == kOperator && (best == tokens.size() || tokens[i].op > tokens[best].op)) best = i;
    }
    if (best < tokens.size() && best > 0) {
      if (best + 1 >= tokens.size() || tokens[best - 1].kind != kOperand || tokens[best + 1].kind != kOperand) {
        fail(kCannotSimplify);
      }
      tokens[best - 1].intValue = apply(tokens[best].op, tokens[best - 1].intValue, tokens[best + 1].intValue);
      tokens[best - 1].last = tokens[best + 1].last;
      erase(best + 1);
      erase(best);
      removed = true;
    }
    for (size_t i = 0; i + 2 < tokens.size(); ++i) {
      if (isParenthesis(tokens[i], kOpenParenthesis) && tokens[i + 1].kind == kOperand &&
          isParenthesis(tokens[i + 2], kCloseParenthesis)) {
        erase(i + 2);
        erase(i);
        removed = true;
      }
    }
    for (Token& token : tokens) {
      if (token.kind == kOperand) token.text = writtenBack(token.intValue);
    }
    if (tokens.size() > 1 && !removed) fail(kCannotSimplify);
  } while (tokens.size() > 1);
  if (tokens[0].kind != kOperand) fail(kCannotSimplify);
  return tokens[0].intValue;
}

}  // namespace tovrik::markup::testing
