#include "server/reply_writer.h"

#include <pugixml.hpp>

#include "platform/com/windows1252.h"
#include "platform/com/xml_text.h"

namespace tovrik::server {

ReplyWriter::ReplyWriter(int typeId) {
  out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><msg typeid=\"" + std::to_string(typeId) + "\">";
}

void ReplyWriter::closeStartTag() {
  if (startTagOpen_) {
    out_ += '>';
    startTagOpen_ = false;
  }
}

// The shared escaping, with a step of the server's own before it: the reply is plain ASCII, so
// that it reads the same whether the client takes its bytes as Windows-1252 or as UTF-8, which
// makes every byte above 0x7F the reference of its Unicode character; a CR in element text
// becomes "&#13;" too, as the client's parser would otherwise turn the descriptions' CR LF into
// LF; and a control character, which no XML document may hold, becomes a space.
void ReplyWriter::escaped(std::string_view value, text::XmlEscape rule) {
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      out_ += "&#" + std::to_string(static_cast<unsigned>(text::widenByte(byte))) + ";";
    } else if (c == '\r') {
      out_ += "&#13;";
    } else if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7F) {
      out_ += ' ';
    } else {
      text::appendXmlEscaped(out_, c, rule);
    }
  }
}

ReplyWriter& ReplyWriter::start(std::string_view name) {
  closeStartTag();
  out_ += '<';
  out_ += name;
  open_.emplace_back(name);
  startTagOpen_ = true;
  return *this;
}

ReplyWriter& ReplyWriter::attribute(std::string_view name, std::string_view value) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  escaped(value, text::XmlEscape::Attribute);
  out_ += '"';
  return *this;
}

ReplyWriter& ReplyWriter::text(std::string_view value) {
  closeStartTag();
  escaped(value, text::XmlEscape::Text);
  return *this;
}

ReplyWriter& ReplyWriter::rawText(std::string_view ascii) {
  closeStartTag();
  out_ += ascii;
  return *this;
}

ReplyWriter& ReplyWriter::end() {
  if (open_.empty()) return *this;
  if (startTagOpen_) {
    out_ += "/>";
    startTagOpen_ = false;
  } else {
    out_ += "</";
    out_ += open_.back();
    out_ += '>';
  }
  open_.pop_back();
  return *this;
}

ReplyWriter& ReplyWriter::element(std::string_view name, std::string_view value) {
  start(name);
  text(value);
  return end();
}

namespace {

std::string bytesOf(const char* utf8) {
  std::string bytes;
  if (!text::fromUtf8(utf8, bytes)) return std::string(1, '?');
  return bytes;
}

}  // namespace

// Walks the tree without recursion, so that a stored document of any depth is copied within
// the thread's stack.
ReplyWriter& ReplyWriter::copy(const pugi::xml_node& root) {
  pugi::xml_node node = root;
  for (;;) {
    if (node.type() == pugi::node_element) {
      start(bytesOf(node.name()));
      for (pugi::xml_attribute a : node.attributes()) attribute(bytesOf(a.name()), bytesOf(a.value()));
      if (pugi::xml_node child = node.first_child()) {
        node = child;
        continue;
      }
      end();
    } else if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      text(bytesOf(node.value()));
    }
    while (node != root && !node.next_sibling()) {
      node = node.parent();
      end();
    }
    if (node == root) return *this;
    node = node.next_sibling();
  }
}

std::string ReplyWriter::cut() {
  closeStartTag();
  std::string written = std::move(out_);
  out_.clear();
  return written;
}

std::string ReplyWriter::finish() {
  while (!open_.empty()) end();
  out_ += "</msg>";
  return std::move(out_);
}

std::string statusReply(int code, std::string_view description) {
  ReplyWriter reply(1);
  reply.element("code", std::to_string(code));
  reply.element("description", description);
  return reply.finish();
}

}  // namespace tovrik::server
