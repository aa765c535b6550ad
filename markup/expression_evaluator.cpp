#include "markup/expression_evaluator.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <vector>

#include "markup/expression_token.h"

namespace tovrik::markup {
namespace {

using namespace expression;

constexpr size_t kNone = std::numeric_limits<size_t>::max();

// The evaluation of one text, step by step. Each step reads the operands, classifies the
// operators, folds the signs, reduces the strongest operator between the last '(' and the
// first ')', replaces every "( operand )" by the operand and writes the changed operands back
// as "0x%x".
//
// The tokens stay where they were cut (their number is their place in the text) and are
// linked in order; removing one unlinks it. The operators are kept in one ordered set per
// table index and the parentheses in two ordered sets, so a step finds its operator without
// walking the list. Only the first step looks at every token: after it, a sign can fold only
// into a number that has just taken in the sign after it, and "( operand )" can only appear
// around an operand whose neighbours a removal has just changed, so each later step looks at
// those places only. A long text thus costs time in proportion to its length (times a
// logarithm), not to its square.
class Evaluation {
 public:
  explicit Evaluation(std::string_view text) : tokens_(tokenise(text)) {
    const size_t count = tokens_.size();
    prev_.resize(count);
    next_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      prev_[i] = i == 0 ? kNone : i - 1;
      next_[i] = i + 1 == count ? kNone : i + 1;
    }
    head_ = count == 0 ? kNone : 0;
    tail_ = count == 0 ? kNone : count - 1;
    count_ = count;
  }

  int32_t run() {
    // A text of white space only cuts into no token at all.
    if (count_ == 0) fail(kEmptyString);
    firstStep();
    while (count_ > 1) laterStep();
    // A lone operator is no value.
    const Token& result = tokens_[head_];
    if (result.kind != kOperand) fail(kCannotSimplify);
    return result.intValue;
  }

 private:
  void firstStep() {
    for (Token& token : tokens_) {
      if (token.kind == kOperand) readOperand(token);
    }
    for (size_t id = 0; id < tokens_.size(); ++id) {
      Token& token = tokens_[id];
      if (token.kind == kOperator) {
        classifyOperator(token);
        operators_[static_cast<size_t>(token.op)].insert(operators_[static_cast<size_t>(token.op)].end(), id);
      } else if (isParenthesis(token, kOpenParenthesis)) {
        opens_.insert(opens_.end(), id);
      } else if (isParenthesis(token, kCloseParenthesis)) {
        closes_.insert(closes_.end(), id);
      }
    }
    bool removed = false;
    // Signs, in one pass from the left.
    for (size_t id = head_; id != kNone && next_[id] != kNone;) {
      const size_t number = next_[id];
      if (tryFold(id)) {
        removed = true;
        id = next_[number];
      } else {
        id = number;
      }
    }
    removed |= reduceOperator();
    std::vector<size_t> everyOperand;
    for (size_t id = head_; id != kNone; id = next_[id]) {
      if (tokens_[id].kind == kOperand) everyOperand.push_back(id);
    }
    removed |= removeParentheses(everyOperand);
    endStep(removed);
  }

  void laterStep() {
    // Only operands written back by the last step have new text; reading it again gives the
    // value it was written from, so every intermediate value is a 32-bit integer.
    for (const size_t id : written_) readOperand(tokens_[id]);
    written_.clear();
    // Operators were all classified in the first step; none has been added since.

    bool removed = false;
    std::vector<size_t> absorbed;
    absorbed.swap(absorbed_);
    std::sort(absorbed.begin(), absorbed.end());
    absorbed.erase(std::unique(absorbed.begin(), absorbed.end()), absorbed.end());
    for (const size_t number : absorbed) {
      if (alive(number) && prev_[number] != kNone && tryFold(prev_[number])) removed = true;
    }
    removed |= reduceOperator();
    std::vector<size_t> around;
    around.swap(touched_);
    removed |= removeParentheses(around);
    endStep(removed);
  }

  void endStep(bool removed) {
    for (const size_t id : changed_) {
      if (alive(id)) {
        tokens_[id].text = writtenBack(tokens_[id].intValue);
        written_.push_back(id);
      }
    }
    changed_.clear();
    if (count_ > 1 && !removed) fail(kCannotSimplify);
  }

  // Folds the sign `id` into the number right after it, when the sign stands first or after a
  // non-operand and the number follows it in the text.
  bool tryFold(size_t id) {
    const Token& sign = tokens_[id];
    const size_t number = next_[id];
    if (!isSign(sign) || number == kNone) return false;
    if (prev_[id] != kNone && tokens_[prev_[id]].kind == kOperand) return false;
    Token& value = tokens_[number];
    if (value.kind != kOperand || value.first != sign.last + 1) return false;
    if (sign.text == "-") value.intValue = negated(value.intValue);
    value.first = sign.first;
    remove(id);
    changed_.push_back(number);
    absorbed_.push_back(number);
    touched_.push_back(number);
    return true;
  }

  bool reduceOperator() {
    if (opens_.size() != closes_.size()) fail(kUnbalanced);
    // The range runs from the last '(' (the first token when there is none) up to, not
    // including, the first ')' (the last token when there is none: a trailing operator is
    // never taken, so "1/0*" divides before it gives up).
    const size_t from = opens_.empty() ? 0 : *opens_.rbegin();
    const size_t to = closes_.empty() ? tail_ : *closes_.begin();
    size_t best = kNone;
    int bestOp = 0;
    for (int op = static_cast<int>(kOperatorTable.size()) - 1; op > 0 && best == kNone; --op) {
      const std::set<size_t>& ids = operators_[static_cast<size_t>(op)];
      const auto it = ids.lower_bound(from);
      if (it != ids.end() && *it < to) {
        best = *it;
        bestOp = op;
      }
    }
    if (best == kNone || best == head_) return false;
    const size_t left = prev_[best];
    const size_t right = next_[best];
    if (right == kNone || tokens_[left].kind != kOperand || tokens_[right].kind != kOperand) fail(kCannotSimplify);
    tokens_[left].intValue = apply(bestOp, tokens_[left].intValue, tokens_[right].intValue);
    tokens_[left].last = tokens_[right].last;
    remove(right);
    remove(best);
    changed_.push_back(left);
    touched_.push_back(left);
    return true;
  }

  // Replaces every "( operand )" around one of `operands` that stands now, all at once (a group
  // that only appears by these removals, as in "((3))", is left to the next step).
  bool removeParentheses(const std::vector<size_t>& operands) {
    std::vector<size_t> enclosed;
    for (const size_t id : operands) {
      if (!alive(id) || tokens_[id].kind != kOperand) continue;
      const size_t before = prev_[id];
      const size_t after = next_[id];
      if (before != kNone && after != kNone && isParenthesis(tokens_[before], kOpenParenthesis) &&
          isParenthesis(tokens_[after], kCloseParenthesis)) {
        enclosed.push_back(id);
      }
    }
    std::sort(enclosed.begin(), enclosed.end());
    enclosed.erase(std::unique(enclosed.begin(), enclosed.end()), enclosed.end());
    for (const size_t id : enclosed) {
      remove(prev_[id]);
      remove(next_[id]);
      touched_.push_back(id);
    }
    return !enclosed.empty();
  }

  bool alive(size_t id) const { return prev_[id] != kRemoved; }

  void remove(size_t id) {
    const Token& token = tokens_[id];
    if (token.kind == kOperator) operators_[static_cast<size_t>(token.op)].erase(id);
    if (isParenthesis(token, kOpenParenthesis)) opens_.erase(id);
    if (isParenthesis(token, kCloseParenthesis)) closes_.erase(id);
    const size_t before = prev_[id];
    const size_t after = next_[id];
    if (before != kNone) {
      next_[before] = after;
    } else {
      head_ = after;
    }
    if (after != kNone) {
      prev_[after] = before;
    } else {
      tail_ = before;
    }
    prev_[id] = next_[id] = kRemoved;
    --count_;
  }

  static constexpr size_t kRemoved = kNone - 1;

  std::vector<Token> tokens_;
  std::vector<size_t> prev_;
  std::vector<size_t> next_;
  size_t head_ = kNone;
  size_t tail_ = kNone;
  size_t count_ = 0;
  std::array<std::set<size_t>, kOperatorTable.size()> operators_;
  std::set<size_t> opens_;
  std::set<size_t> closes_;
  std::vector<size_t> changed_;   // operands whose value this step changed
  std::vector<size_t> written_;   // operands written back, to be read at the next step
  std::vector<size_t> absorbed_;  // numbers that took in a sign: the sign before may fold next
  std::vector<size_t> touched_;   // operands whose neighbours changed: "( operand )" may stand
};

}  // namespace

int32_t ExpressionEvaluator::evaluate(std::string_view text) {
  if (text.empty()) fail(kEmptyString);
  return Evaluation(text).run();
}

}  // namespace tovrik::markup
