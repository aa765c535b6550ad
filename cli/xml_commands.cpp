// tovrik-cli xml FILE PATH [--fragment]: the text of every element that a '!' path query walks
// to, one a line, in the order find() and then findNext() give them. An element without text
// prints an empty line; no match prints nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/atomic_file.h"
#include "cli/cli.h"
#include "cli/command_tree.h"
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

const CommandRegistration kXml(CommandSpec{
    {"xml"},
    "FILE PATH [--fragment]",
    "print the text of each element at a '!' path",
    "Prints the text of every element that the '!' path query PATH walks to in the XML document FILE,\n"
    "one a line, in the order the program finds them; an element without text prints an empty line,\n"
    "no match prints nothing. The document must begin with \"<?xml\"; with --fragment a root element\n"
    "without the declaration is read (as the online replies are).\n"
    "Exit status: 0 printed; 1 FILE not read or no XML; 2 usage error.",
    {{"--fragment", ""}},
    false,
    runXml});

}  // namespace
}  // namespace tovrik::cli
