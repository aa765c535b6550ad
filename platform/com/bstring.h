#pragma once
// Length-prefixed UTF-16 strings: the strings an interface operation hands out. The sender
// allocates, the receiver frees with freeBString. A 32-bit byte count sits just before the
// first unit and a NUL follows the last, so a BString also reads as a plain NUL-terminated text.

#include <cstdint>
#include <string>
#include <string_view>

namespace tovrik::com {

using BString = char16_t*;

// A new string holding `text`; null when it cannot be allocated.
BString allocBString(std::u16string_view text);
// A new string of `units` units for the sender to fill (its terminator is in place); null when
// it cannot be allocated.
BString allocBStringOfLength(size_t units);
// Frees a string from allocBString; null is allowed.
void freeBString(BString text);
// Units in the string (from its prefix); 0 for null.
uint32_t bstringLength(const char16_t* text);

// Units of a NUL-terminated input text; 0 for null. Inputs are measured this way, so a plain
// wide literal is accepted wherever a string is taken.
size_t wideLength(const char16_t* text);
inline std::u16string_view wideView(const char16_t* text) { return {text ? text : u"", wideLength(text)}; }

// The receiving side's holder: frees the string it holds.
class BStringHolder {
 public:
  BStringHolder() = default;
  BStringHolder(const BStringHolder&) = delete;
  BStringHolder& operator=(const BStringHolder&) = delete;
  ~BStringHolder() { freeBString(text_); }

  // For an output parameter: frees what is held and hands out the slot.
  BString* put() {
    freeBString(text_);
    text_ = nullptr;
    return &text_;
  }
  std::u16string_view view() const { return {text_ ? text_ : u"", bstringLength(text_)}; }
  std::u16string str() const { return std::u16string(view()); }
  bool empty() const { return text_ == nullptr; }

 private:
  BString text_ = nullptr;
};

}  // namespace tovrik::com
