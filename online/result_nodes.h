#pragma once
// Reading the online database's answers, as the online panel reads them (inside the panel's
// own files only): a path step below an element is one child name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "markup/expression_evaluator.h"
#include "markup/xml_document.h"

namespace tovrik::online {

// A search or an update check that failed, whichever of the two was under way.
inline constexpr std::string_view kSearchFailed = "Internet Search\tFailed";

inline const markup::XmlNode* childNamed(const markup::XmlNode* node, std::string_view name) {
  for (const markup::XmlNode* c = node ? node->firstChild() : nullptr; c; c = c->nextSibling()) {
    if (c->name() == name) return c;
  }
  return nullptr;
}

inline std::string textOf(const markup::XmlNode* node) {
  return node && node->text() ? *node->text() : std::string();
}

// Visits the children of that name in order while `visit` answers true.
template <class Visit>
void forEachChild(const markup::XmlNode* node, std::string_view name, Visit visit) {
  for (const markup::XmlNode* c = node ? node->firstChild() : nullptr; c; c = c->nextSibling()) {
    if (c->name() == name && !visit(c)) return;
  }
}

// An id attribute evaluated as the program evaluates numbers; none when it has no value or
// does not evaluate.
inline std::optional<int32_t> idOf(const markup::XmlNode* node) {
  const auto text = node ? node->attribute("id") : std::nullopt;
  if (!text) return std::nullopt;
  try {
    return markup::ExpressionEvaluator::evaluate(*text);
  } catch (const markup::ExpressionError&) {
    return std::nullopt;
  }
}

}  // namespace tovrik::online
