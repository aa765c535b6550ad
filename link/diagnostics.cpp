/*
 * Formats printf-style text into a std::string by measuring it first and then writing it into a
 * buffer of exactly that size. Finished text goes to the optional diagnostic stream, which is
 * flushed after every write.
 */
#include "link/diagnostics.h"

#include <cstdio>
#include <ostream>
#include <vector>

namespace tovrik::link {

std::string formatTextV(const char* format, va_list arguments) {
  va_list copy;
  // The measuring pass consumes a va_list, so it runs on a copy and the original stays usable for
  // the real pass; a negative or zero count yields an empty string.
  va_copy(copy, arguments);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed <= 0) return {};
  std::vector<char> buffer(static_cast<size_t>(needed) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
  return std::string(buffer.data(), static_cast<size_t>(needed));
}

std::string formatText(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = formatTextV(format, arguments);
  va_end(arguments);
  return text;
}

void Diagnostics::write(std::string_view text) {
  if (out_) {
    out_->write(text.data(), static_cast<std::streamsize>(text.size()));
    out_->flush();
  }
}

void Diagnostics::print(const char* format, ...) {
  if (!out_) return;
  va_list arguments;
  va_start(arguments, format);
  const std::string text = formatTextV(format, arguments);
  va_end(arguments);
  write(text);
}

}  // namespace tovrik::link
