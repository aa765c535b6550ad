// The search document for any date text and game name: readDateText never fails, and the
// query is always one well-formed document whose title reads back as the name typed.
//   input: date text, a 0 byte, the game name (8-bit text, its 0 bytes dropped); the last byte
//   picks the region

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "online/search_criteria.h"
#include "platform/com/windows1252.h"
#include "platform/com/xml_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  tovrik::online::SearchCriteria criteria;
  criteria.platform = "GBA";
  criteria.dateText = std::string(input.substr(0, split));
  // Program texts are C strings: a typed name never holds a 0 byte.
  std::string title;
  if (split != std::string_view::npos) {
    for (char c : input.substr(split + 1)) {
      if (c != '\0') title += c;
    }
  }
  const int region = size ? static_cast<int>(data[size - 1] % 5) - 1 : -1;
  tovrik::online::acceptSearchDialog(criteria, region, title);
  const auto reading = tovrik::online::readDateText(criteria.dateText);
  if (reading.text.size() < 17) std::abort();

  for (int kind : {0, 1}) {
    criteria.kind = kind;
    criteria.dateMode = static_cast<int>(size % 4);
    const std::u16string query = tovrik::online::buildSearchQuery(criteria);
    bool wellFormed = false;
    auto doc = tovrik::com::parseXmlDocument(query, &wellFormed);
    if (!wellFormed) std::abort();
    // A title of only white space is not kept by the DOM's text reading; compare the rest.
    auto node = tovrik::com::selectNode(doc.get(), kind == 0 ? u"/search/save/title" : u"/search/rom/title");
    if (title.empty() != !node) std::abort();
    if (node && tovrik::com::nodeText(node.get()) != tovrik::text::widen(title)) {
      bool blank = true;
      for (char c : title) blank = blank && (c == ' ' || c == '\t' || c == '\r' || c == '\n');
      if (!blank) std::abort();
    }
  }
  return 0;
}
