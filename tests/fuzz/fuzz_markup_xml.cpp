// Feeds arbitrary bytes to the XML reader as a document and as a fragment, then queries the tree
// it gives: every path found must lead back to an element with that path, and walking,
// searching and destroying any tree must stay within the text and the stack.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "markup/xml_document.h"

namespace {

using tovrik::markup::XmlDocument;
using tovrik::markup::XmlNode;

constexpr int kQueriedNodes = 64;

void query(const XmlNode* root) {
  if (!root) return;
  int queried = 0;
  // A depth-first walk by the links, without a stack.
  for (const XmlNode* node = root; node && queried < kQueriedNodes; ++queried) {
    const std::string path = node->path();
    if (node->pathHash() != tovrik::markup::pathHash(path)) __builtin_trap();
    if (!node->name().empty()) {
      const XmlNode* found = XmlDocument::find(root, path);
      if (!found || found->path() != path) __builtin_trap();
      XmlDocument::findNext(found, path);
    }
    for (const auto& attribute : node->attributes()) node->attribute(attribute.name);
    if (node->text() && node->text()->empty()) __builtin_trap();
    if (node->firstChild()) {
      node = node->firstChild();
      continue;
    }
    while (node && !node->nextSibling()) node = node->parent();
    if (node) node = node->nextSibling();
  }
  XmlDocument::find(root, "response!game!title");
  XmlDocument::find(root, "SKIN!BUTTON_1!_Pos");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  query(XmlDocument::parseDocument(text).get());
  query(XmlDocument::parseFragment(text).get());
  return 0;
}
