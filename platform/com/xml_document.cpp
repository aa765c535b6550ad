#include "platform/com/xml_document.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/com/utf16.h"

namespace tovrik::com {
namespace {

// Asks a node of ours for its implementation; never handed out beyond this file.
constexpr Guid kIidNodeImplementation{0x9E1D4C25, 0x3B7A, 0x4F0E, {0x8B, 0x61, 0x2C, 0x55, 0x0A, 0x7D, 0x91, 0xE4}};

// Line ends are kept as they stand; the declaration is kept as a node so that it serialises.
// Parsing as a fragment keeps text outside the root, so that the check below can refuse it.
constexpr unsigned kParseOptions =
    (pugi::parse_default & ~pugi::parse_eol) | pugi::parse_declaration | pugi::parse_fragment;
constexpr unsigned kPrintOptions = pugi::format_raw | pugi::format_no_declaration;

// Counts the bytes of a serialisation, then copies them into the place made for them.
class CountingWriter final : public pugi::xml_writer {
 public:
  void write(const void*, size_t size) override { bytes += size; }
  size_t bytes = 0;
};

class PlacingWriter final : public pugi::xml_writer {
 public:
  explicit PlacingWriter(char* at, size_t room) : at_(at), room_(room) {}
  void write(const void* data, size_t size) override {
    const size_t taken = std::min(size, room_);
    std::memcpy(at_, data, taken);
    at_ += taken;
    room_ -= taken;
  }

 private:
  char* at_;
  size_t room_;
};

class StringWriter final : public pugi::xml_writer {
 public:
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
  std::string text;
};

// Visits every node below `top` in document order, without recursion: a reply may nest deeper
// than the stack would allow.
template <class Visit>
void forEachBelow(const pugi::xml_node& top, Visit&& visit) {
  pugi::xml_node node = top.first_child();
  while (node) {
    if (!visit(node)) return;
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && node != top && !node.next_sibling()) node = node.parent();
    if (!node || node == top) return;
    node = node.next_sibling();
  }
}

void collectText(const pugi::xml_node& top, std::string& out) {
  forEachBelow(top, [&](const pugi::xml_node& node) {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) out += node.value();
    return true;
  });
}

// How deeply elements nest below `top`: a child element of `top` is at depth 1.
size_t elementDepth(const pugi::xml_node& top) {
  size_t depth = 1;
  size_t deepest = 0;
  pugi::xml_node node = top.first_child();
  while (node) {
    if (node.type() == pugi::node_element && depth > deepest) deepest = depth;
    if (node.first_child()) {
      node = node.first_child();
      ++depth;
      continue;
    }
    while (node != top && !node.next_sibling()) {
      node = node.parent();
      --depth;
    }
    if (node == top) break;
    node = node.next_sibling();
  }
  return deepest;
}

// At least as many as the nodes the parser makes of `text`: every element starts with a '<'
// that no '/' follows (so does every other markup but an end tag), every text between tags is
// counted once and every attribute has its '='. Quotes are followed in start tags only, where
// they hold values.
size_t nodeCountBound(std::string_view text) {
  size_t count = 0;
  bool inTag = false;
  bool startTag = false;
  char quote = 0;
  bool textHere = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inTag) {
      if (c == '<') {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        count += (textHere ? 1 : 0) + (next == '/' ? 0 : 1);
        textHere = false;
        inTag = true;
        startTag = next != '!' && next != '?' && next != '/';
      } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
        textHere = true;
      }
    } else if (quote) {
      if (c == quote) quote = 0;
    } else if (startTag && (c == '"' || c == '\'')) {
      quote = c;
    } else if (c == '=') {
      ++count;
    } else if (c == '>') {
      inTag = false;
    }
  }
  return count + (textHere ? 1 : 0);
}

// Removes `top` and everything inside it from its document, leaf by leaf: pugixml frees a
// subtree by recursion, which a deep one would take past the end of the stack.
void removeSubtree(pugi::xml_node top) {
  pugi::xml_node node = top;
  for (;;) {
    while (node.first_child()) node = node.first_child();
    pugi::xml_node parent = node.parent();
    const bool last = node == top;
    parent.remove_child(node);
    if (last) return;
    node = parent;
  }
}

bool inside(pugi::xml_node node, const pugi::xml_node& ancestor) {
  for (; node; node = node.parent()) {
    if (node == ancestor) return true;
  }
  return false;
}

Status handOut(std::string_view utf8, BString* out) {
  if (!out) return kNullPointer;
  *out = allocBString(text::utf8ToUtf16(utf8));
  return *out ? kOk : kOutOfMemory;
}

class Document;

// The common part of an element or attribute node and a document.
class Node : public IXmlDocument {
 public:
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }

  virtual ~Node() = default;

 protected:
  std::atomic<uint32_t> references_{1};
};

// An element or attribute inside a document; it keeps its document alive.
class ElementNode final : public Node {
 public:
  ElementNode(Document* document, pugi::xml_node node, pugi::xml_attribute attribute);
  ~ElementNode() override;

  Status QueryInterface(const Guid& iid, void** object) override {
    if (!object) return kNullPointer;
    if (iid == kIidUnknown || iid == kIidXmlNode) {
      *object = static_cast<IXmlNode*>(this);
    } else if (iid == kIidNodeImplementation) {
      *object = this;
      return kOk;  // no reference: used inside this file only
    } else {
      *object = nullptr;
      return kNoInterface;
    }
    AddRef();
    return kOk;
  }
  Status GetText(BString* text) override {
    std::string value;
    if (attribute_) value = attribute_.value();
    else if (node_) collectText(node_, value);
    return handOut(value, text);
  }
  Status GetXml(BString* xml) override {
    StringWriter writer;
    if (attribute_) {
      pugi::xml_document scratch;
      scratch.append_child("a").append_attribute(attribute_.name()) = attribute_.value();
      scratch.first_child().print(writer, "", kPrintOptions);
      // "<a name=\"value\"/>" without the element around it
      std::string& t = writer.text;
      if (t.size() >= 5) t = t.substr(3, t.size() - 5);
    } else if (node_) {
      node_.print(writer, "", kPrintOptions);
    }
    return handOut(writer.text, xml);
  }
  Status SelectSingleNode(const char16_t* path, IXmlNode** node) override;
  Status LoadXml(const char16_t*, bool*) override { return kFail; }
  Status SetDocumentElement(IXmlNode*) override { return kFail; }

  // The node is gone from its document (moved or replaced): it stands for nothing now.
  void detach() {
    node_ = pugi::xml_node();
    attribute_ = pugi::xml_attribute();
  }
  void rebind(Document* document, pugi::xml_node node);
  // The node's part of its document was copied from `original` to `twin`: it stands for that.
  void follow(const pugi::xml_node& original, const pugi::xml_node& twin) {
    if (attribute_) {
      pugi::xml_attribute counterpart = twin.first_attribute();
      for (auto a = original.first_attribute(); a && a != attribute_; a = a.next_attribute()) {
        counterpart = counterpart.next_attribute();
      }
      attribute_ = counterpart;
    }
    node_ = twin;
  }

  Document* document_;
  pugi::xml_node node_;            // the element, or the attribute's element
  pugi::xml_attribute attribute_;  // set for an attribute node
};

class Document final : public Node {
 public:
  Status QueryInterface(const Guid& iid, void** object) override {
    if (!object) return kNullPointer;
    if (iid == kIidUnknown || iid == kIidXmlNode || iid == kIidXmlDocument) {
      *object = static_cast<IXmlDocument*>(this);
      AddRef();
      return kOk;
    }
    *object = nullptr;
    return kNoInterface;
  }
  Status GetText(BString* text) override {
    std::string value;
    collectText(tree_, value);
    return handOut(value, text);
  }
  // Written twice, as UTF-16 straight away: counted, then into the string handed out, so that a
  // large document's text is held once beside the tree.
  Status GetXml(BString* xml) override {
    if (!xml) return kNullPointer;
    CountingWriter counter;
    tree_.save(counter, "", kPrintOptions, pugi::encoding_utf16);
    *xml = allocBStringOfLength(counter.bytes / sizeof(char16_t));
    if (!*xml) return kOutOfMemory;
    PlacingWriter placing(reinterpret_cast<char*>(*xml), counter.bytes);
    tree_.save(placing, "", kPrintOptions, pugi::encoding_utf16);
    return kOk;
  }
  Status SelectSingleNode(const char16_t* path, IXmlNode** node) override { return select(tree_, path, node); }

  Status LoadXml(const char16_t* text, bool* wellFormed) override {
    if (wellFormed) *wellFormed = false;
    if (!text) return kFail;
    const bool ok = load(text::utf16ToUtf8(wideView(text)));
    if (wellFormed) *wellFormed = ok;
    return kOk;
  }

  // Replaces the content with the parsed text; false, leaving the document empty, when the
  // text is not a well-formed document.
  bool load(const std::string& utf8) {
    detachAll(nullptr);
    const pugi::xml_parse_result result = tree_.load_buffer(utf8.data(), utf8.size(), kParseOptions, pugi::encoding_utf8);
    const bool ok = result && singleRoot();
    if (!ok) tree_.reset();
    if (ok) keepEndTags(utf8);
    return ok;
  }

  size_t depth() const { return elementDepth(tree_); }

  Status SetDocumentElement(IXmlNode* element) override {
    if (!element) return kNullPointer;
    void* raw = nullptr;
    if (element->QueryInterface(kIidNodeImplementation, &raw) != kOk) return kFail;
    auto* moving = static_cast<ElementNode*>(raw);
    if (moving->attribute_ || !moving->node_ || moving->node_.type() != pugi::node_element) return kFail;
    Document* source = moving->document_;
    pugi::xml_node root;
    if (source == this) {
      // The element is part of what goes: it is copied out first.
      pugi::xml_document copy;
      if (!copy.append_copy(moving->node_)) return kOutOfMemory;
      detachAll(moving);
      tree_.reset();
      root = tree_.append_copy(copy.first_child());
    } else {
      detachAll(moving);
      tree_.reset();
      if (takeOver(*source, moving)) root = moving->node_;
    }
    if (!root) return kOutOfMemory;
    moving->rebind(this, root);
    return kOk;
  }

  Status select(const pugi::xml_node& from, const char16_t* path, IXmlNode** node) {
    if (!node) return kNullPointer;
    *node = nullptr;
    if (!path) return kFail;
    pugi::xpath_node found;
    try {
      const std::string query = text::utf16ToUtf8(wideView(path));
      pugi::xpath_query compiled(query.c_str());
      if (!compiled) return kFail;
      found = compiled.evaluate_node(from);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    } catch (const std::exception&) {
      return kFail;
    }
    if (!found) return kOk;
    ElementNode* made = nullptr;
    if (found.attribute()) {
      made = new (std::nothrow) ElementNode(this, found.parent(), found.attribute());
    } else if (found.node().type() == pugi::node_element) {
      made = new (std::nothrow) ElementNode(this, found.node(), pugi::xml_attribute());
    } else {
      return kOk;  // text and other nodes are not handed out
    }
    if (!made) return kOutOfMemory;
    *node = made;
    return kOk;
  }

  // Takes the element `moving` stands for out of `source` without copying it: this document
  // takes over the source's whole storage, in which the element stands already, and keeps the
  // element alone; what of the source lies outside the element (a reply's envelope, a few
  // nodes) is copied back to the source. False, with the source as it was, when that copy
  // cannot be made.
  bool takeOver(Document& source, ElementNode* moving) {
    const pugi::xml_node element = moving->node_;
    pugi::xml_document& from = source.tree_;
    pugi::xml_node parent = element.parent();
    const pugi::xml_node before = element.previous_sibling();
    // At the top, the element leaves the rest as the other top-level nodes.
    if (!from.append_move(element)) return false;
    pugi::xml_document rest;
    for (pugi::xml_node node = from.first_child(); node; node = node.next_sibling()) {
      if (node != element && !rest.append_copy(node)) {
        if (before) {
          parent.insert_move_after(element, before);
        } else {
          parent.prepend_move(element);
        }
        return false;
      }
    }
    source.detachAll(moving, element);
    source.followCopies(element, rest);
    tree_ = std::move(from);
    for (pugi::xml_node node = tree_.first_child(); node;) {
      const pugi::xml_node next = node.next_sibling();
      if (node != element) removeSubtree(node);
      node = next;
    }
    from = std::move(rest);
    return true;
  }

  // The nodes handed out for parts of this document outside `element` stand for the same parts
  // of `copy`, whose top-level nodes copy this document's other than `element`, in order.
  void followCopies(const pugi::xml_node& element, const pugi::xml_document& copy) {
    std::unordered_map<pugi::xml_node_struct*, std::vector<ElementNode*>> wanted;
    for (ElementNode* node : live_) {
      if (node->node_ && !inside(node->node_, element)) wanted[node->node_.internal_object()].push_back(node);
    }
    if (wanted.empty()) return;
    pugi::xml_node copied = copy.first_child();
    for (pugi::xml_node top = tree_.first_child(); top && copied; top = top.next_sibling()) {
      if (top == element) continue;
      // Both subtrees in step, without recursion.
      pugi::xml_node original = top;
      pugi::xml_node twin = copied;
      for (;;) {
        if (const auto found = wanted.find(original.internal_object()); found != wanted.end()) {
          for (ElementNode* node : found->second) node->follow(original, twin);
        }
        if (original.first_child()) {
          original = original.first_child();
          twin = twin.first_child();
          continue;
        }
        while (original != top && !original.next_sibling()) {
          original = original.parent();
          twin = twin.parent();
        }
        if (original == top) break;
        original = original.next_sibling();
        twin = twin.next_sibling();
      }
      copied = copied.next_sibling();
    }
  }

  void enlist(ElementNode* node) { live_.insert(node); }
  void delist(ElementNode* node) { live_.erase(node); }

 private:
  // Every node standing for a part of `within` (all of the document when it is empty) stands
  // for nothing afterwards, except `keep`.
  void detachAll(ElementNode* keep, pugi::xml_node within = pugi::xml_node()) {
    for (ElementNode* node : live_) {
      if (node == keep) continue;
      if (!within || inside(node->node_, within)) node->detach();
    }
  }

  // What the parser lets pass but a well-formed document may not hold: text outside the root,
  // more or fewer than one root, an attribute given twice.
  bool singleRoot() const {
    int elements = 0;
    for (auto child = tree_.first_child(); child; child = child.next_sibling()) {
      if (child.type() == pugi::node_element) ++elements;
      if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) return false;
    }
    return elements == 1 && attributesUnique(tree_);
  }

  // In time linear in the attributes, however many one element has.
  static bool attributesUnique(const pugi::xml_node& top) {
    bool unique = true;
    std::unordered_set<std::string_view> names;
    forEachBelow(top, [&](const pugi::xml_node& element) {
      names.clear();
      for (auto a = element.first_attribute(); a && unique; a = a.next_attribute()) {
        unique = names.insert(a.name()).second;
      }
      return unique;
    });
    return unique;
  }

  // An empty element written with an end tag ("<rom></rom>") serialises the same way, not as
  // "<rom/>": a query goes out as the text its caller wrote. pugixml does not tell the two forms
  // apart, so the start tag is looked up in the source and such an element gets an empty text.
  void keepEndTags(const std::string& source) {
    std::vector<pugi::xml_node> paired;
    forEachBelow(tree_, [&](const pugi::xml_node& node) {
      if (node.type() != pugi::node_element || node.first_child()) return true;
      const ptrdiff_t at = node.offset_debug();
      if (at < 0 || static_cast<size_t>(at) >= source.size()) return true;
      char quote = 0;
      size_t i = static_cast<size_t>(at);
      for (; i < source.size(); ++i) {
        const char c = source[i];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      if (i < source.size() && source[i - 1] != '/') paired.push_back(node);
      return true;
    });
    for (pugi::xml_node& node : paired) node.append_child(pugi::node_pcdata);
  }

  pugi::xml_document tree_;
  std::set<ElementNode*> live_;
};

ElementNode::ElementNode(Document* document, pugi::xml_node node, pugi::xml_attribute attribute)
    : document_(document), node_(node), attribute_(attribute) {
  document_->AddRef();
  document_->enlist(this);
}

ElementNode::~ElementNode() {
  document_->delist(this);
  document_->Release();
}

void ElementNode::rebind(Document* document, pugi::xml_node node) {
  if (document != document_) {
    document->AddRef();
    document->enlist(this);
    document_->delist(this);
    document_->Release();
    document_ = document;
  }
  node_ = node;
  attribute_ = pugi::xml_attribute();
}

Status ElementNode::SelectSingleNode(const char16_t* path, IXmlNode** node) {
  if (attribute_ || !node_) {
    if (!node) return kNullPointer;
    *node = nullptr;
    return path ? kOk : kFail;
  }
  return document_->select(node_, path, node);
}

}  // namespace

Status createXmlDocument(IXmlDocument** document) {
  if (!document) return kNullPointer;
  *document = new (std::nothrow) Document();
  return *document ? kOk : kOutOfMemory;
}

Ref<IXmlDocument> newXmlDocument() {
  Ref<IXmlDocument> document;
  createXmlDocument(document.put());
  return document;
}

Ref<IXmlDocument> parseXmlDocument(std::u16string_view text, bool* wellFormed) {
  auto document = newXmlDocument();
  bool ok = false;
  if (document) {
    const std::u16string terminated(text);
    document->LoadXml(terminated.c_str(), &ok);
  }
  if (wellFormed) *wellFormed = ok;
  return document;
}

Ref<IXmlDocument> parseNetworkDocument(std::string utf8, NetworkParse& outcome) {
  outcome = NetworkParse::TooManyNodes;
  if (nodeCountBound(utf8) > utf8.size() / kMinNetworkBytesPerNode + 1) return {};
  outcome = NetworkParse::NotWellFormed;
  auto* document = new (std::nothrow) Document();
  if (!document) return {};
  Ref<IXmlDocument> made = Ref<IXmlDocument>::adopt(document);
  const bool ok = document->load(utf8);
  utf8 = std::string();  // the parser holds its own copy
  if (!ok) return {};
  if (document->depth() > kMaxNetworkDocumentDepth) {
    outcome = NetworkParse::TooDeep;
    return {};
  }
  outcome = NetworkParse::Ok;
  return made;
}

std::u16string nodeText(IXmlNode* node) {
  if (!node) return {};
  BStringHolder text;
  if (node->GetText(text.put()) != kOk) return {};
  return text.str();
}

std::u16string nodeXml(IXmlNode* node) {
  if (!node) return {};
  BStringHolder xml;
  if (node->GetXml(xml.put()) != kOk) return {};
  return xml.str();
}

Ref<IXmlNode> selectNode(IXmlNode* from, std::u16string_view path) {
  Ref<IXmlNode> node;
  if (!from) return node;
  const std::u16string terminated(path);
  if (from->SelectSingleNode(terminated.c_str(), node.put()) != kOk) node.reset();
  return node;
}

}  // namespace tovrik::com
