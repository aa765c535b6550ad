#pragma once
// XML escaping, written once for every document that the program, the online component and the
// server write by hand. Element text needs '&' and '<' as entity references, and '>' as well so
// that "]]>" can never appear; the search document also writes '"' as "&quot;", which element
// text allows. An attribute value stands in double quotes, so '"' must be escaped there, and TAB,
// LF and CR become character references because a reader turns them into spaces otherwise.

#include <string>
#include <string_view>
#include <type_traits>

namespace tovrik::text {

enum class XmlEscape {
  Text,          // element text: & < >
  TextAndQuote,  // element text with '"' escaped too
  Attribute,     // a double-quoted attribute value: & < > " TAB LF CR
};

// The reference that stands for `c` under `rule`, or nullptr when `c` stands for itself.
constexpr const char* xmlReference(char32_t c, XmlEscape rule) {
  switch (c) {
    case U'&': return "&amp;";
    case U'<': return "&lt;";
    case U'>': return "&gt;";
    case U'"': return rule == XmlEscape::Text ? nullptr : "&quot;";
    case U'\t': return rule == XmlEscape::Attribute ? "&#9;" : nullptr;
    case U'\n': return rule == XmlEscape::Attribute ? "&#10;" : nullptr;
    case U'\r': return rule == XmlEscape::Attribute ? "&#13;" : nullptr;
    default: return nullptr;
  }
}

// Appends `c`, or the reference that stands for it, to `out`.
template <class Char>
void appendXmlEscaped(std::basic_string<Char>& out, Char c, XmlEscape rule) {
  const auto unit = static_cast<char32_t>(static_cast<std::make_unsigned_t<Char>>(c));
  if (const char* reference = xmlReference(unit, rule)) {
    for (; *reference; ++reference) out += static_cast<Char>(*reference);
  } else {
    out += c;
  }
}

template <class Char>
void appendXmlEscaped(std::basic_string<Char>& out, std::basic_string_view<Char> text, XmlEscape rule) {
  out.reserve(out.size() + text.size());
  for (const Char c : text) appendXmlEscaped(out, c, rule);
}

}  // namespace tovrik::text
