// `tovrik-cli component register [LIBRARY]` and `component unregister`: write and remove the
// registration entry of the online component, as the program's RegServer and UnregServer do.

#include <ostream>

#include "cli/cli.h"
#include "component/ilink.h"
#include "platform/com/component_system.h"

namespace tovrik::cli {
namespace {

int runComponent(Context& ctx, Arguments& args) {
  const std::string action = args.take("register or unregister");
  if (action == "register") {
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
    if (!com::registerClass(vestrel::kClsidLink, library, &error)) return ctx.fail("cannot register: " + error);
    ctx.out << com::locateClassLibrary(vestrel::kClsidLink).value_or(library).string() << '\n';
    return kExitOk;
  }
  if (action == "unregister") {
    args.expectEnd();
    std::string error;
    if (!com::unregisterClass(vestrel::kClsidLink, &error)) return ctx.fail("cannot unregister: " + error);
    return kExitOk;
  }
  throw UsageError("unknown action '" + action + "'");
}

const CommandRegistration componentCommand(Command{
    "component",
    "component register [LIBRARY]  (writes the online component's registration entry; prints the library)\n"
    "  component unregister        (removes it)",
    runComponent});

}  // namespace
}  // namespace tovrik::cli
