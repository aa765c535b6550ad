// tovrik-cli expr TEXT: the value of an expression as the skin and the online replies read it.
// Every word after "expr" belongs to TEXT (joined by single spaces), so "-5+2" is an
// expression, not an option.

#include <string>

#include "cli/cli.h"
#include "markup/expression_evaluator.h"

namespace tovrik::cli {
namespace {

int runExpr(Context& ctx, Arguments& args) {
  if (args.empty()) throw UsageError("missing TEXT");
  std::string text;
  for (const std::string& word : args.rest()) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  try {
    ctx.out << markup::ExpressionEvaluator::evaluate(text) << '\n';
  } catch (const markup::ExpressionError& error) {
    return ctx.fail(error.what());
  }
  return kExitOk;
}

const CommandRegistration registration{Command{
    "expr",
    "expr TEXT                      print the value of an expression in decimal",
    runExpr,
}};

}  // namespace
}  // namespace tovrik::cli
