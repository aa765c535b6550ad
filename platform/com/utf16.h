#pragma once
// UTF-16 <-> UTF-8, for handing the component's wide text to libraries that speak UTF-8 (the
// DOM's parser) and to the terminal. Ill-formed input becomes U+FFFD, never an error.

#include <string>
#include <string_view>

namespace tovrik::text {

std::string utf16ToUtf8(std::u16string_view units);
std::u16string utf8ToUtf16(std::string_view utf8);

}  // namespace tovrik::text
