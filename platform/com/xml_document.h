#pragma once
// DOM documents: the documents that cross the online component's interface. A document is a
// component object (its own class id, created in process) behind the interfaces below; the
// parser underneath is pugixml. Texts are UTF-16 on the interface.
//
// Parsing keeps line ends as they are (a description's CR LF stays CR LF) and keeps the
// document's own declaration, so that serialising a whole document gives it back. An empty
// element keeps the form it was written in: "<rom></rom>" stays a pair, "<rom/>" stays short.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/com/bstring.h"
#include "platform/com/unknown.h"

namespace tovrik::com {

inline constexpr Guid kClsidXmlDocument{0x2BB1430B, 0xCF66, 0x4BDC, {0x84, 0xA6, 0x55, 0x69, 0xFC, 0xCC, 0xD1, 0xE3}};
inline constexpr Guid kIidXmlNode{0x0D070B66, 0xA514, 0x4B05, {0xBF, 0xFE, 0x17, 0x9A, 0x0E, 0xCE, 0xFD, 0x26}};
inline constexpr Guid kIidXmlDocument{0x6720AA7A, 0x7C13, 0x4D6A, {0xA3, 0x71, 0xA1, 0xCF, 0x93, 0x34, 0xB8, 0x92}};

// A node: an element, an attribute or a whole document.
class IXmlNode : public IUnknown {
 public:
  // An element's character data together with that of all its descendants; an attribute's
  // value; a document's whole character data.
  virtual Status GetText(BString* text) = 0;
  // The node as markup: an element with everything inside it; a whole document with its own
  // declaration when it has one; an attribute as name="value".
  virtual Status GetXml(BString* xml) = 0;
  // The first node for an XPath such as "//code", "//provider/@id" or "/msg/@typeid", searched
  // from this node. kOk with a null node when nothing matches; kFail for a path that is not one.
  virtual Status SelectSingleNode(const char16_t* path, IXmlNode** node) = 0;

 protected:
  ~IXmlNode() = default;
};

class IXmlDocument : public IXmlNode {
 public:
  // Replaces the content with the parsed text. `wellFormed` says whether the text was a
  // well-formed document; when it was not, the document is left empty.
  virtual Status LoadXml(const char16_t* text, bool* wellFormed) = 0;
  // Moves `element` (an element of this or another document) in as this document's root,
  // replacing whatever the document held. The element leaves its old document; `element`
  // then stands for the moved element here. However deep the element, the move does not
  // recurse.
  virtual Status SetDocumentElement(IXmlNode* element) = 0;

 protected:
  ~IXmlDocument() = default;
};

// What a document from the network may cost, whoever sent it: how deeply its elements nest
// (the root at depth 1; the online database's replies nest 6 levels), and how many nodes
// (elements, texts between tags, attributes) its text may hold, as at most one node per so many
// bytes: a node costs a parser 64 bytes or more, so a text of nothing but tiny nodes would cost
// many times its size. The server's replies hold one node per 12 bytes or more. The online
// component refuses a reply beyond either bound, and the program reads its answers no deeper.
inline constexpr size_t kMaxNetworkDocumentDepth = 256;
inline constexpr size_t kMinNetworkBytesPerNode = 8;

enum class NetworkParse { Ok, NotWellFormed, TooDeep, TooManyNodes };

// A new empty document, with one reference for the caller.
Status createXmlDocument(IXmlDocument** document);

// Conveniences over the interface for callers in C++.
Ref<IXmlDocument> newXmlDocument();
// A new document holding `text`; empty when the text is not well-formed.
Ref<IXmlDocument> parseXmlDocument(std::u16string_view text, bool* wellFormed = nullptr);
// A document parsed from a reply's text (UTF-8), within the bounds above; none unless `outcome`
// is Ok. The node count is bounded before parsing, so a refused text costs nothing more. The
// text is taken over as the document's own storage: it is held once, not copied.
Ref<IXmlDocument> parseNetworkDocument(std::string utf8, NetworkParse& outcome);
std::u16string nodeText(IXmlNode* node);
std::u16string nodeXml(IXmlNode* node);
Ref<IXmlNode> selectNode(IXmlNode* from, std::u16string_view path);

}  // namespace tovrik::com
