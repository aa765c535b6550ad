#pragma once
// The program's own small XML reader: elements, their own text and their attributes, nothing
// more. Comments, document type declarations, character data sections and any other "<!"
// markup are skipped. Elements are addressed by '!' paths of element names from the root
// element down, such as "SKIN!BUTTON_1!_Pos" or "response!game!saves!save!name".
//
// Strings are bytes as they stand in the text (no character set conversion, no numeric
// character references). The reader never reports an error: a text it cannot use gives no tree.
// Building, querying and destroying a tree never recurse, so a deeply nested or very long text
// cannot exhaust the stack.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrik::markup {

struct XmlAttribute {
  std::string name;
  std::optional<std::string> value;  // none for an attribute written without quotes
};

// The hash kept beside every path: the sum, over the bytes of the path, of (byte value + length
// of the path), modulo 2^32. Queries compare it before comparing the strings.
uint32_t pathHash(std::string_view path);

// One element. The tree owns all of its nodes: a node owns its first child and its next
// sibling, so destroying the root frees the whole tree.
class XmlNode {
 public:
  XmlNode() = default;
  XmlNode(const XmlNode&) = delete;
  XmlNode& operator=(const XmlNode&) = delete;
  ~XmlNode();

  // The names of the element's ancestors and its own, joined by '!'; for the root, its name.
  // (Built on demand from the names: a tree keeps no copy of every path, so a deeply nested
  // text does not cost memory in proportion to the square of its depth.)
  std::string path() const;
  uint32_t pathHash() const;
  // The tag name: the bytes after '<' up to the first space or '>' (so <br/> is named "br/").
  // Empty for a tag with a space right after its '<' and for a processing instruction met where
  // an element is expected; such an element stays in the tree but matches no path.
  const std::string& name() const { return name_; }
  // The element's own text: the text before its first child tag, trimmed of CR, LF, TAB and
  // space, with the five named entities decoded; none when nothing is left.
  const std::optional<std::string>& text() const { return text_; }
  // The value of the first attribute of that name (exact, case-sensitive), or none when there
  // is no such attribute or it has no value.
  std::optional<std::string> attribute(std::string_view name) const;
  const std::vector<XmlAttribute>& attributes() const { return attributes_; }

  const XmlNode* parent() const { return parent_; }
  const XmlNode* firstChild() const { return firstChild_.get(); }
  const XmlNode* lastChild() const { return lastChild_; }
  const XmlNode* nextSibling() const { return nextSibling_.get(); }
  const XmlNode* previousSibling() const { return previousSibling_; }

 private:
  friend class XmlDocument;
  friend class XmlTreeBuilder;

  size_t pathLength_ = 0;    // length of path()
  uint32_t pathByteSum_ = 0; // sum of the bytes of path(), modulo 2^32
  std::string name_;
  std::optional<std::string> text_;
  std::vector<XmlAttribute> attributes_;
  XmlNode* parent_ = nullptr;
  std::unique_ptr<XmlNode> firstChild_;
  XmlNode* lastChild_ = nullptr;
  std::unique_ptr<XmlNode> nextSibling_;
  XmlNode* previousSibling_ = nullptr;
};

// What a text from the network may cost the reader, whoever wrote it: a text with an element
// nested deeper than maxDepth (the root is at depth 1), or with more than maxElements elements,
// gives no tree, and reading it stops there.
struct XmlLimits {
  size_t maxDepth = SIZE_MAX;
  size_t maxElements = SIZE_MAX;
};

class XmlDocument {
 public:
  // A text that begins, after any CR, LF, space and TAB, with "<?xml" and holds its "?>"; the
  // root element follows the declaration. None for any other text. Used for "Layout.xml".
  static std::unique_ptr<XmlNode> parseDocument(std::string_view text, const XmlLimits& limits = {});
  // A text that begins, after the same white space, with the root element itself. Used for the
  // online database's replies.
  static std::unique_ptr<XmlNode> parseFragment(std::string_view text, const XmlLimits& limits = {});

  // The first element in document order among start, its descendants, its following siblings
  // and their descendants whose path equals `path` (byte for byte); none when there is none.
  static const XmlNode* find(const XmlNode* start, std::string_view path);
  // find() started at node's next sibling; none when node has no next sibling. Together with
  // find() it walks repeated elements: find the first "response!game", then findNext from each.
  static const XmlNode* findNext(const XmlNode* node, std::string_view path);
};

}  // namespace tovrik::markup
