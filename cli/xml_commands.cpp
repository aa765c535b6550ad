// tovrik-cli xml FILE PATH [--fragment]: the text of every element that a '!' path query walks
// to, one a line, in the order find() and then findNext() give them. An element without text
// prints an empty line; no match prints nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/atomic_file.h"
#include "cli/cli.h"
#include "markup/xml_document.h"

namespace tovrik::cli {
namespace {

int runXml(Context& ctx, Arguments& args) {
  const bool fragment = args.takeFlag("--fragment");
  const std::string file = args.take("FILE");
  const std::string path = args.take("PATH");
  args.expectEnd();

  std::vector<uint8_t> bytes;
  std::string error;
  if (!app::readWholeFile(file, bytes, &error)) {
    return ctx.fail("cannot read " + file + (error.empty() ? "" : ": " + error));
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto root = fragment ? markup::XmlDocument::parseFragment(text) : markup::XmlDocument::parseDocument(text);
  if (!root) {
    return ctx.fail(file + (fragment ? " holds no XML element" : " is no XML document (it must begin with \"<?xml\")"));
  }
  for (const markup::XmlNode* node = markup::XmlDocument::find(root.get(), path); node;
       node = markup::XmlDocument::findNext(node, path)) {
    ctx.out << node->text().value_or("") << '\n';
  }
  return kExitOk;
}

const CommandRegistration registration{Command{
    "xml",
    "xml FILE PATH [--fragment]     print the text of each element at a '!' path (SKIN!BUTTON_1!_Pos)",
    runXml,
}};

}  // namespace
}  // namespace tovrik::cli
