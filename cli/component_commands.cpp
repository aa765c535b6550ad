// `tovrik-cli component register [LIBRARY]` and `component unregister`: write and remove the
// registration entry of the online component, as the program's RegServer and UnregServer do.

#include <ostream>

#include "cli/cli.h"
#include "cli/command_tree.h"
#include "component/ilink.h"
#include "platform/com/component_system.h"

namespace tovrik::cli {
namespace {

// Takes the library from the optional LIBRARY argument, or else from com::findUnregisteredLibrary
// for the link class id, and fails with a message naming the usage when neither gives one.
int runRegister(Context& ctx, Arguments& args) {
  const auto given = args.takeOptional();
  args.expectEnd();
  std::filesystem::path library;
  if (given) {
    library = *given;
  } else if (auto found = com::findUnregisteredLibrary(vestrel::kClsidLink)) {
    library = *found;
  } else {
    return ctx.fail("the online component library was not found; name it: component register LIBRARY");
  }
  std::string error;
  // registerClass reports its reason through `error`, which becomes part of the failure message.
  if (!com::registerClass(vestrel::kClsidLink, library, &error)) return ctx.fail("cannot register: " + error);
  // Prints the library that the registration entry points to when read back; if nothing can be
  // read back, the library just registered is printed instead.
  ctx.out << com::locateClassLibrary(vestrel::kClsidLink).value_or(library).string() << '\n';
  return kExitOk;
}

int runUnregister(Context& ctx, Arguments& args) {
  args.expectEnd();
  std::string error;
  // The exit status follows only the result of unregisterClass; the command takes no arguments, so
  // anything after `unregister` is a usage error.
  if (!com::unregisterClass(vestrel::kClsidLink, &error)) return ctx.fail("cannot unregister: " + error);
  return kExitOk;
}

// The group entry for `component` gives only the usage line and the help text; the two entries
// below it carry the handlers for `register` and `unregister`.
const CommandRegistration kComponent(CommandSpec{
    {"component"},
    "register [LIBRARY] | unregister",
    "the online component's registration entry",
    "The registration entry through which the program and the online commands find the online\n"
    "component's library, as the program's RegServer and UnregServer switches write and remove it."});

const CommandRegistration kRegister(CommandSpec{
    {"component", "register"},
    "[LIBRARY]",
    "write the online component's registration entry; prints the library",
    "Writes the registration entry of the online component, naming LIBRARY (without it, the library\n"
    "found beside the programs), and prints the library's path.\n"
    "Exit status: 0 written; 1 no library, or the entry not written; 2 usage error.",
    {},
    false,
    runRegister});

const CommandRegistration kUnregister(CommandSpec{
    {"component", "unregister"},
    "",
    "remove the online component's registration entry",
    "Removes the registration entry of the online component.\n"
    "Exit status: 0 removed (or there was none); 1 not removed; 2 usage error.",
    {},
    false,
    runUnregister});

}  // namespace
}  // namespace tovrik::cli
