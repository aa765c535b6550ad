#pragma once
// The link's diagnostic channel: the lines that name an operation and its failed step
// ("GBA_GetBlock Failed!\n"). The program writes them to the standard output; the command-line
// front end sends them to stderr. Texts carry their own line ends, exactly as written.

#include <cstdarg>
#include <iosfwd>
#include <string>
#include <string_view>

namespace tovrik::link {

// printf-style formatting into a string (no locale-dependent conversions are used).
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatTextV(const char* format, va_list arguments);

class Diagnostics {
 public:
  // Lines go to `out`; none when it is null.
  explicit Diagnostics(std::ostream* out = nullptr) : out_(out) {}
  void write(std::string_view text);
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  std::ostream* out_;
};

}  // namespace tovrik::link
