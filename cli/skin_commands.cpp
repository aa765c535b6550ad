// tovrik-cli skin check [DIR]: reads DIR/Layout.xml (without DIR, the layout the program would
// find) as the program does at start-up and prints every problem, one a line, "KEY: what" or
// "FILE: what"; status 1 when there is any, else "ok" and status 0.
// tovrik-cli skin outline FILE COLOUR: the outline of a bitmap for a transparent colour
// (0x00BBGGRR), one rectangle a line "x0 y0 x1 y1", rows from the top and runs from the left.

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/command_tree.h"
#include "skinning/skin_bitmap.h"
#include "skinning/skin_layout.h"

namespace tovrik::cli {
namespace {

int runCheck(Context& ctx, Arguments& args) {
  const std::optional<std::string> dir = args.takeOptional();
  args.expectEnd();
  const std::filesystem::path layoutFile = dir ? std::filesystem::path(*dir) / skinning::kLayoutFileName
                                               : skinning::findLayoutFile(std::filesystem::current_path());
  skinning::SkinLayout layout;
  skinning::SkinProblem problem;
  std::vector<skinning::SkinProblem> problems;
  if (!layout.load(layoutFile, &problem)) {
    problems.push_back(problem);
  } else {
    skinning::SkinGeometry geometry;
    layout.readGeometry(geometry, problems);
  }
  if (problems.empty()) {
    ctx.out << "ok\n";
    return kExitOk;
  }
  for (const skinning::SkinProblem& p : problems) ctx.out << p.line() << '\n';
  ctx.err << layoutFile.generic_string() << ": " << problems.size() << (problems.size() == 1 ? " problem\n" : " problems\n");
  return kExitFailure;
}

int runOutline(Context& ctx, Arguments& args) {
  const std::string file = args.take("FILE");
  const uint32_t colour = parseNumber(args.take("COLOUR"), "COLOUR");
  args.expectEnd();
  skinning::SkinBitmap bitmap;
  std::string error;
  if (!bitmap.loadFile(file, &error)) return ctx.fail(file + ": " + error);
  bitmap.buildOutline(colour);
  for (const skinning::OutlineRect& r : bitmap.outline()) {
    ctx.out << r.x0 << ' ' << r.y0 << ' ' << r.x1 << ' ' << r.y1 << '\n';
  }
  return kExitOk;
}

const CommandRegistration kSkin(CommandSpec{
    {"skin"},
    "check|outline ...",
    "check a skin; print a bitmap's outline",
    "The program's skin: a folder with Layout.xml and its bitmaps."});

const CommandRegistration kCheck(CommandSpec{
    {"skin", "check"},
    "[DIR]",
    "check DIR/Layout.xml (default: the layout the program finds) and its pictures",
    "Reads DIR/Layout.xml (without DIR, the layout the program would find: the working directory's,\n"
    "the installed one, the source tree's) as the program does at start-up and prints every problem,\n"
    "one a line, \"KEY: what\" or \"FILE: what\"; \"ok\" when there is none.\n"
    "Exit status: 0 ok; 1 problems found; 2 usage error.",
    {},
    false,
    runCheck});

const CommandRegistration kOutline(CommandSpec{
    {"skin", "outline"},
    "FILE COLOUR",
    "print a bitmap's outline for a transparent colour, \"x0 y0 x1 y1\" a line",
    "Prints the outline of the bitmap FILE for the transparent COLOUR (0x00BBGGRR): one rectangle a\n"
    "line, \"x0 y0 x1 y1\", rows from the top and runs from the left.\n"
    "Exit status: 0 printed; 1 FILE is no bitmap the program reads; 2 usage error.",
    {},
    false,
    runOutline});

}  // namespace
}  // namespace tovrik::cli
