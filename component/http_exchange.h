#pragma once
// The component's transport: the internet session each Link owns, the server address, and
// HttpExchange, which posts one message and reads the whole reply as text.
//
// Request, byte for byte (a scripted peer checks it):
//   POST <path> HTTP/1.1
//   Host: <host>[:<port> unless the scheme's own port]
//   User-Agent: ZentorDbClientApp
//   the seven lines of kMessageHeaders, each as written (trailing spaces included)
//   Content-Length: <bytes of the body>
//   <body: the message narrowed to Windows-1252>
// Reply: the status line's code and reason phrase; for 200 the body, read in chunks of at most
// kReadChunkBytes bounded by the Content-Length (none means an empty body), each chunk widened
// and appended, with progress calls Begin(length), Advance(received) per chunk, then Finish.

#include <cstdint>
#include <string>
#include <string_view>

#include "component/ilink.h"
#include "platform/clock.h"

typedef void CURL;

namespace tovrik::vestrel {

inline constexpr const char* kUserAgent = "ZentorDbClientApp";
inline constexpr char16_t kMessageHeaders[] =
    u"Accept: text/html, text/plain, text/*, text/xml, image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
    u"image/png, */* \r\n"
    u"Accept-Charset: ISO-8859-1, *, UTF-8\r\n"
    u"Accept-Language: en-gb \r\n"
    u"Connection: Keep-Alive \r\n"
    u"Content-Type: text/xml \r\n"
    u"Accept-Encoding: gzip, deflate \r\n"
    u"Cache-Control: no-cache \r\n";
inline constexpr uint32_t kReadChunkBytes = 51200;
inline constexpr uint16_t kHttpPort = 80;
inline constexpr uint16_t kHttpsPort = 443;

// Results of HttpExchange.
inline constexpr int kExchangeOk = 0;
inline constexpr int kExchangeBadStatus = 1;      // status unreadable, or not 200
inline constexpr int kExchangeConnectFailed = 2;  // also: no internet session, unusable address
inline constexpr int kExchangeSendFailed = 3;     // also: TLS handshake or certificate refused
inline constexpr int kExchangeNoHost = 5;
inline constexpr int kExchangeNoPath = 6;
inline constexpr int kExchangeBadVerb = 7;
inline constexpr int kExchangeNoHeaders = 8;
inline constexpr int kExchangeNoBody = 9;
inline constexpr int kExchangeNoResponse = 10;
inline constexpr int kExchangeNoStatusText = 11;
inline constexpr int kExchangeTimedOut = 12002;      // connect time-out or a stalled reply
inline constexpr int kExchangeReplyTooLarge = 12004;  // reply body over the limit
inline constexpr int kExchangeReadFailed = 12030;     // connection lost while reading the body
inline constexpr int kExchangeAppendFailed = -1;      // out of memory for the response text

// Limits that keep an exchange from hanging or filling memory. Tests shrink them.
struct TransportSettings {
  static constexpr uint32_t kConnectTimeoutMs = 30000;
  static constexpr uint32_t kStallTimeoutMs = 60000;
  static constexpr uint32_t kMaxReplyBytes = 64u << 20;
  static constexpr uint32_t kMinReplyBytesPerSecond = 256;
  static constexpr uint32_t kReplyRateWindowMs = 30000;
  static constexpr uint32_t kExchangeLimitMs = 30 * 60 * 1000;

  uint32_t connectTimeoutMs = kConnectTimeoutMs;
  // No byte sent or received for this long ends the exchange.
  uint32_t stallTimeoutMs = kStallTimeoutMs;
  uint32_t maxReplyBytes = kMaxReplyBytes;
  // A reply that trickles in ends the exchange: once bytes of the reply come, at least
  // minReplyBytesPerSecond must follow on average over the next replyRateWindowMs (unless the
  // reply is complete before); the next byte after such a window opens the next one. A window in
  // which nothing more came is silence, the stall timer's to judge. 0 bytes per second: no floor.
  uint32_t minReplyBytesPerSecond = kMinReplyBytesPerSecond;
  uint32_t replyRateWindowMs = kReplyRateWindowMs;
  // No exchange, however its bytes come, lasts longer than this.
  uint32_t exchangeLimitMs = kExchangeLimitMs;
  // The clock the stall, the rate and the limit are measured on; null for the real one.
  platform::Clock* clock = nullptr;
  // Certificates to trust instead of the system's; empty for libcurl's default store.
  std::string caFile;
};

// Scheme, host and path of the server page.
struct ServerAddress {
  std::u16string scheme;
  std::u16string host;
  std::u16string path;
};

// Splits a URL: backslashes count as slashes; the scheme is the text before the first "://";
// the host runs to the first "/" after it, the path from there ("/" when there is none). False,
// with `address` unchanged, when no URL is given.
bool ParseServerAddress(const char16_t* url, ServerAddress& address);

// Where an address connects: "https" uses TLS and port 443, anything else plain HTTP on port
// 80; a ":port" after the host replaces the port. False for a port that is not 1 to 65535.
struct Endpoint {
  bool secure = false;
  std::u16string host;  // without the port
  uint16_t port = kHttpPort;
};
bool ResolveEndpoint(const ServerAddress& address, Endpoint& endpoint);

// Sees the bytes of each read of a 200 reply's body (up to their first NUL) before they are
// widened into the response text, and gives the bytes that go there instead; `remaining` is how
// many bytes of the reply are still to come after these. `end` follows the last read and may
// give bytes held back. False: out of memory, the exchange fails as a failed append.
class ReplyFilter {
 public:
  virtual ~ReplyFilter() = default;
  virtual bool pass(std::string_view bytes, uint32_t remaining, std::string& text) = 0;
  virtual bool end(std::string& text) = 0;
};

class HttpSession {
 public:
  HttpSession();
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Sends one request and reads its reply. `secure` picks TLS. Returns one of the kExchange
  // results; `response` gets the body text (possibly empty) and `statusText`
  // "HTTP status code: <code>, reason: <reason> \r\n" once a status was read.
  int HttpExchange(uint16_t port, bool secure, const char16_t* host, const char16_t* path, const char16_t* verb,
                   const char16_t* headers, const char16_t* body, TransferProgress* progress,
                   std::u16string* response, std::u16string* statusText);

  TransportSettings settings;
  // When set, the reply's body passes through it on its way into the response text.
  ReplyFilter* replyFilter = nullptr;
  uint32_t received = 0;
  uint32_t contentLength = 0;

 private:
  CURL* curl_ = nullptr;
};

}  // namespace tovrik::vestrel
