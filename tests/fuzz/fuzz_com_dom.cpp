// Feeds arbitrary bytes to the DOM documents as a server reply arrives (Windows-1252 bytes
// widened to UTF-16), asks the paths the online component asks, moves the response element into
// a new document and serialises: whatever a document serialises to must load again as a
// well-formed document. The component's own reading of a reply, bounded in depth and nodes,
// must accept nothing that is not well-formed and nothing deeper than its bound.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/utf16.h"
#include "platform/com/windows1252.h"
#include "platform/com/xml_document.h"

using namespace tovrik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string text = text::widen(std::string_view(reinterpret_cast<const char*>(data), size));
  bool wellFormed = false;
  auto reply = com::parseXmlDocument(text, &wellFormed);
  com::NetworkParse outcome = com::NetworkParse::NotWellFormed;
  const auto bounded = com::parseNetworkDocument(text::utf16ToUtf8(text), outcome);
  if (bounded && !wellFormed) __builtin_trap();
  if (outcome == com::NetworkParse::TooDeep && !wellFormed) __builtin_trap();
  if (!reply) return 0;
  for (const char16_t* path : {u"/msg/@typeid", u"//code", u"//description", u"//sessionid", u"//binary"}) {
    com::nodeText(com::selectNode(reply.get(), path).get());
  }
  const std::u16string whole = com::nodeXml(reply.get());
  if (wellFormed) {
    bool again = false;
    com::parseXmlDocument(whole, &again);
    if (!again) __builtin_trap();
  }
  if (auto response = com::selectNode(reply.get(), u"//response")) {
    auto content = com::newXmlDocument();
    if (content->SetDocumentElement(response.get()) != com::kOk) __builtin_trap();
    bool again = false;
    com::parseXmlDocument(com::nodeXml(content.get()), &again);
    if (!again) __builtin_trap();
    com::nodeText(response.get());
    com::nodeXml(reply.get());
  }
  return 0;
}
