// tovrik-cli expr TEXT: the value of an expression as the skin and the online replies read it.
// Every word after "expr" belongs to TEXT (joined by single spaces), so "-5+2" is an
// expression, not an option.

#include <string>

#include "cli/cli.h"
#include "cli/command_tree.h"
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

const CommandRegistration kExpr(CommandSpec{
    {"expr"},
    "TEXT",
    "print the value of an expression in decimal",
    "Prints the value of the expression TEXT as the skin and the online replies read it, in decimal.\n"
    "Every word after \"expr\" belongs to TEXT (joined by single spaces), so \"-5+2\" is an\n"
    "expression, and so is \"--help\": tovrik-cli help expr shows this page.\n"
    "Exit status: 0 printed; 1 not an expression the evaluator takes (its reason on stderr); 2 no\n"
    "TEXT.",
    {},
    true,
    runExpr});

}  // namespace
}  // namespace tovrik::cli
