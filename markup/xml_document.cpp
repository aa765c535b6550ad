#include "markup/xml_document.h"

#include <algorithm>
#include <array>

namespace tovrik::markup {
namespace {

constexpr size_t npos = std::string_view::npos;

bool isLeadingBlank(char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

size_t skipLeadingBlanks(std::string_view text) {
  size_t p = 0;
  while (p < text.size() && isLeadingBlank(text[p])) ++p;
  return p;
}

enum class MarkupKind { Closing, Skipped, StartTag, SelfClosingTag };

struct Markup {
  MarkupKind kind;
  size_t open;   // the '<'
  size_t close;  // the last byte of the markup (the '>' of a tag)
};

// The next markup at or after `from`, or none when there is no further '<' or the markup is not
// closed before the end of the text (then the reader has no further markup at all).
std::optional<Markup> nextMarkup(std::string_view text, size_t from) {
  const size_t open = text.find('<', from);
  if (open == npos) return std::nullopt;
  const std::string_view rest = text.substr(open);
  if (rest.size() > 1 && rest[1] == '!') {
    size_t close = npos;
    if (rest.starts_with("<![CDATA[")) {
      const size_t end = text.find("]]>", open + 9);
      if (end != npos) close = end + 2;
    } else if (rest.starts_with("<!--")) {
      const size_t end = text.find("-->", open + 4);
      if (end != npos) close = end + 2;
    } else {
      // "<!DOCTYPE" and every other "<!" declaration end at the next '>'.
      close = text.find('>', open + 2);
    }
    if (close == npos) return std::nullopt;
    return Markup{MarkupKind::Skipped, open, close};
  }
  const size_t close = text.find('>', open + 1);
  if (close == npos) return std::nullopt;
  if (rest.size() > 1 && rest[1] == '/') return Markup{MarkupKind::Closing, open, close};
  // Self-closing when the first '/' after the '<' is the byte right before the '>'.
  const std::string_view inside = text.substr(open + 1, close - open - 1);
  const size_t slash = inside.find('/');
  const bool selfClosing = slash != npos && slash + 1 == inside.size();
  return Markup{selfClosing ? MarkupKind::SelfClosingTag : MarkupKind::StartTag, open, close};
}

struct Entity {
  std::string_view name;
  char byte;
};
constexpr std::array<Entity, 5> kEntities{{
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};

// The five named entities become their bytes; any other '&' stays as it is.
std::string decodeEntities(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  size_t p = 0;
  while (p < text.size()) {
    if (text[p] == '&') {
      const std::string_view rest = text.substr(p);
      const auto entity = std::find_if(kEntities.begin(), kEntities.end(),
                                       [&](const Entity& e) { return rest.starts_with(e.name); });
      if (entity != kEntities.end()) {
        decoded += entity->byte;
        p += entity->name.size();
        continue;
      }
    }
    decoded += text[p++];
  }
  return decoded;
}

// The element's own text: what stands between the tag's '>' and the next '<' of the whole text.
std::optional<std::string> elementText(std::string_view text, size_t tagClose) {
  const size_t next = text.find('<', tagClose + 1);
  if (next == npos) return std::nullopt;
  std::string_view raw = text.substr(tagClose + 1, next - tagClose - 1);
  while (!raw.empty() && isLeadingBlank(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && isLeadingBlank(raw.back())) raw.remove_suffix(1);
  if (raw.empty()) return std::nullopt;
  return decodeEntities(raw);
}

// Attributes of a tag, given the bytes between its '<' and its '>'. Every search stays inside
// the tag, so a tag costs time in proportion to its own length only.
std::vector<XmlAttribute> tagAttributes(std::string_view inside) {
  std::vector<XmlAttribute> attributes;
  if (inside.find('=') == npos) return attributes;
  size_t p = inside.find(' ');
  if (p == npos) return attributes;
  const auto quoted = [&](size_t after, char quote) -> std::optional<std::pair<size_t, size_t>> {
    const size_t first = inside.find(quote, after);
    if (first == npos) return std::nullopt;
    const size_t second = inside.find(quote, first + 1);
    if (second == npos) return std::nullopt;
    return std::pair{first, second};
  };
  while (true) {
    while (p < inside.size() && (inside[p] == ' ' || inside[p] == '\n' || inside[p] == '\r')) ++p;
    if (p >= inside.size()) break;
    const size_t equals = inside.find('=', p);
    if (equals == npos) break;
    std::string_view name = inside.substr(p, equals - p);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    XmlAttribute attribute{std::string(name), std::nullopt};
    auto quotes = quoted(equals + 1, '\'');
    if (!quotes) quotes = quoted(equals + 1, '"');
    if (quotes) {
      attribute.value = std::string(inside.substr(quotes->first + 1, quotes->second - quotes->first - 1));
      attributes.push_back(std::move(attribute));
      p = quotes->second + 1;
      continue;
    }
    // No quoted value: the attribute has none, and the next one starts after the next space.
    attributes.push_back(std::move(attribute));
    const size_t space = inside.find(' ', equals + 1);
    if (space == npos) break;
    p = space + 1;
  }
  return attributes;
}

}  // namespace

// Builds the tree one markup at a time with an explicit stack of open elements, so that the
// depth of the text never becomes the depth of the call stack.
class XmlTreeBuilder {
 public:
  static std::unique_ptr<XmlNode> build(std::string_view text, size_t from, const XmlLimits& limits) {
    size_t elements = 0;
    std::unique_ptr<XmlNode> root;
    // The elements being filled, innermost last. Only the outermost level may be without one
    // (until its first tag); every inner level starts with the start tag that opened it.
    std::vector<XmlNode*> open{nullptr};
    size_t position = from;
    while (!open.empty()) {
      const std::optional<Markup> markup = nextMarkup(text, position);
      if (!markup) break;
      position = markup->close + 1;
      switch (markup->kind) {
        case MarkupKind::Closing:
          open.pop_back();
          break;
        case MarkupKind::Skipped:
          break;
        case MarkupKind::StartTag:
        case MarkupKind::SelfClosingTag: {
          if (++elements > limits.maxElements) return nullptr;
          std::unique_ptr<XmlNode> node = nodeFromTag(text, *markup);
          XmlNode* added = node.get();
          const bool opens = markup->kind == MarkupKind::StartTag;
          if (open.back() == nullptr) {
            // The first tag of the outermost level is the root; later tags become its children.
            setPath(*added, nullptr);
            root = std::move(node);
            open.back() = added;
          } else {
            if (open.size() >= limits.maxDepth) return nullptr;  // the new element's depth is open.size() + 1
            appendChild(*open.back(), std::move(node));
            if (opens) open.push_back(added);
          }
          break;
        }
      }
    }
    return root;
  }

  static void setPath(XmlNode& node, const XmlNode* parent) {
    const uint32_t nameSum = byteSum(node.name_);
    if (parent && parent->pathLength_ > 0) {
      node.pathLength_ = parent->pathLength_ + 1 + node.name_.size();
      node.pathByteSum_ = parent->pathByteSum_ + static_cast<uint32_t>('!') + nameSum;
    } else {
      node.pathLength_ = node.name_.size();
      node.pathByteSum_ = nameSum;
    }
  }

  static uint32_t byteSum(std::string_view bytes) {
    uint32_t sum = 0;
    for (const char c : bytes) sum += static_cast<unsigned char>(c);
    return sum;
  }

  // Compares the node's path with `path` from its end, name by name up the ancestors, without
  // building the node's path.
  static bool pathEquals(const XmlNode& node, std::string_view path) {
    if (node.pathLength_ != path.size()) return false;
    size_t end = path.size();
    for (const XmlNode* n = &node; n; n = n->parent_) {
      const std::string& name = n->name_;
      if (end < name.size() || path.substr(end - name.size(), name.size()) != name) return false;
      end -= name.size();
      if (!n->parent_ || n->parent_->pathLength_ == 0) return end == 0;
      if (end == 0 || path[end - 1] != '!') return false;
      --end;
    }
    return end == 0;
  }

 private:
  static std::unique_ptr<XmlNode> nodeFromTag(std::string_view text, const Markup& tag) {
    auto node = std::make_unique<XmlNode>();
    const std::string_view inside = text.substr(tag.open + 1, tag.close - tag.open - 1);
    // A processing instruction where an element is expected (an XML declaration at the start
    // of a fragment) gives an element without a name: it matches no path, and its children
    // take paths of their own names, so "<?xml ...?><response>" still answers "response!game".
    if (!inside.starts_with('?')) node->name_ = std::string(inside.substr(0, inside.find(' ')));
    node->text_ = elementText(text, tag.close);
    node->attributes_ = tagAttributes(inside);
    return node;
  }

  static void appendChild(XmlNode& parent, std::unique_ptr<XmlNode> child) {
    XmlNode* added = child.get();
    added->parent_ = &parent;
    setPath(*added, &parent);
    if (parent.lastChild_) {
      added->previousSibling_ = parent.lastChild_;
      parent.lastChild_->nextSibling_ = std::move(child);
    } else {
      parent.firstChild_ = std::move(child);
    }
    parent.lastChild_ = added;
  }
};

uint32_t pathHash(std::string_view path) {
  const auto length = static_cast<uint32_t>(path.size());
  // The sum of (byte + length) over the bytes is the sum of the bytes plus length squared.
  return XmlTreeBuilder::byteSum(path) + length * length;
}

XmlNode::~XmlNode() {
  // Children and siblings are released from a work list, never by nested destructor calls, so
  // a long run of siblings or a deep nesting cannot exhaust the stack.
  std::vector<std::unique_ptr<XmlNode>> pending;
  if (firstChild_) pending.push_back(std::move(firstChild_));
  if (nextSibling_) pending.push_back(std::move(nextSibling_));
  while (!pending.empty()) {
    std::unique_ptr<XmlNode> node = std::move(pending.back());
    pending.pop_back();
    if (node->firstChild_) pending.push_back(std::move(node->firstChild_));
    if (node->nextSibling_) pending.push_back(std::move(node->nextSibling_));
  }
}

uint32_t XmlNode::pathHash() const {
  const auto length = static_cast<uint32_t>(pathLength_);
  return pathByteSum_ + length * length;
}

std::string XmlNode::path() const {
  std::string path(pathLength_, '\0');
  size_t end = pathLength_;
  for (const XmlNode* node = this; node; node = node->parent_) {
    end -= node->name_.size();
    std::copy(node->name_.begin(), node->name_.end(), path.begin() + static_cast<std::ptrdiff_t>(end));
    if (!node->parent_ || node->parent_->pathLength_ == 0) break;
    path[--end] = '!';
  }
  return path;
}

std::optional<std::string> XmlNode::attribute(std::string_view name) const {
  for (const XmlAttribute& attribute : attributes_) {
    if (attribute.name == name) return attribute.value;
  }
  return std::nullopt;
}


std::unique_ptr<XmlNode> XmlDocument::parseDocument(std::string_view text, const XmlLimits& limits) {
  const size_t start = skipLeadingBlanks(text);
  if (start == text.size()) return nullptr;
  if (!text.substr(start).starts_with("<?xml")) return nullptr;
  const size_t declarationEnd = text.find("?>", start + 5);
  if (declarationEnd == npos) return nullptr;
  return XmlTreeBuilder::build(text, declarationEnd + 1, limits);
}

std::unique_ptr<XmlNode> XmlDocument::parseFragment(std::string_view text, const XmlLimits& limits) {
  const size_t start = skipLeadingBlanks(text);
  if (start == text.size()) return nullptr;
  return XmlTreeBuilder::build(text, start, limits);
}

const XmlNode* XmlDocument::find(const XmlNode* start, std::string_view path) {
  if (!start) return nullptr;
  const uint32_t hash = pathHash(path);
  const XmlNode* boundary = start->parent();
  const XmlNode* node = start;
  while (node) {
    // An element without a name matches no path.
    if (!node->name().empty() && node->pathHash() == hash && XmlTreeBuilder::pathEquals(*node, path)) {
      return node;
    }
    if (node->firstChild()) {
      node = node->firstChild();
      continue;
    }
    while (node && !node->nextSibling()) {
      node = node->parent();
      if (node == boundary) return nullptr;
    }
    if (node) node = node->nextSibling();
  }
  return nullptr;
}

const XmlNode* XmlDocument::findNext(const XmlNode* node, std::string_view path) {
  if (!node || !node->nextSibling()) return nullptr;
  return find(node->nextSibling(), path);
}

}  // namespace tovrik::markup
