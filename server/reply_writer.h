#pragma once
// Builds the reply documents, the one writer of the server's replies; a download's file goes
// out between two of its pieces (cut()), piece by piece. Values are Windows-1252 bytes, escaped
// by the shared XML rules (platform/com/xml_text.h); the written document is plain ASCII: every
// byte above 0x7F becomes the character reference of its Unicode character, and a carriage
// return becomes "&#13;" so that the CR LF line ends of descriptions survive the line-end
// normalisation of the client's XML parser. The reply therefore reads the same whether the
// client takes its bytes as Windows-1252 or as UTF-8.

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/xml_text.h"

namespace pugi {
class xml_node;
}

namespace tovrik::server {

class ReplyWriter {
 public:
  // Starts the document: the declaration and the start tag of `msg` with its typeid.
  explicit ReplyWriter(int typeId);

  ReplyWriter& start(std::string_view name);
  // Only directly after start().
  ReplyWriter& attribute(std::string_view name, std::string_view value);
  ReplyWriter& text(std::string_view value);
  // Raw ASCII text that needs no escaping (base64).
  ReplyWriter& rawText(std::string_view ascii);
  ReplyWriter& end();
  ReplyWriter& element(std::string_view name, std::string_view value);
  // Copies a parsed element with everything below it (its texts are UTF-8).
  ReplyWriter& copy(const pugi::xml_node& node);

  // Gives the document written so far and goes on with an empty text, so that a long part
  // can be sent between the pieces.
  std::string cut();
  // Closes every open element and `msg`, and gives the document.
  std::string finish();

 private:
  void closeStartTag();
  void escaped(std::string_view value, text::XmlEscape rule);

  std::string out_;
  std::vector<std::string> open_;
  bool startTagOpen_ = false;
};

// The status reply: typeid 1 with its code and description.
std::string statusReply(int code, std::string_view description);

}  // namespace tovrik::server
