#include "component/http_exchange.h"

#include <curl/curl.h>

#include <chrono>
#include <mutex>
#include <new>
#include <string>

#include "platform/com/windows1252.h"

namespace tovrik::vestrel {
namespace {

constexpr size_t kReasonBufferBytes = 255;

class RealClock final : public platform::Clock {
 public:
  uint32_t tickMs() override {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  }
  void sleepMs(uint32_t) override {}
};

RealClock& realClock() {
  static RealClock clock;
  return clock;
}

bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char x = text[i], y = prefix[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string narrowText(std::u16string_view units) {
  std::string bytes;
  text::narrow(units, bytes);
  return bytes;
}

// The state of one exchange, shared with libcurl's callbacks.
struct Transfer {
  HttpSession* session = nullptr;
  TransferProgress* progress = nullptr;
  platform::Clock* clock = nullptr;
  std::u16string* response = nullptr;

  // the reply as read from its headers
  int status = 0;  // 0 while no status line was read
  std::string reason;
  bool reasonRead = false;
  uint64_t announcedLength = 0;
  bool headersDone = false;

  std::string chunk;  // bytes of the read in progress
  uint32_t want = 0;  // bytes that read asks for
  std::string filtered;  // what the reply filter gave for the last read

  bool stopped = false;  // the exchange itself ended the transfer (not an error of the wire)
  bool tooLarge = false;
  bool timedOut = false;
  bool appendFailed = false;

  uint32_t lastActivityMs = 0;
  curl_off_t lastBytes = 0;

  uint32_t startMs = 0;
  uint64_t replyBytes = 0;  // of the head and the body, as they arrived
  bool rateWindowOpen = false;
  uint32_t rateWindowStartMs = 0;
  uint64_t rateWindowStartBytes = 0;

  // Bytes of the reply arrived; the first after a closed rate window opens the next, and what
  // comes after them counts in it.
  void arrived(size_t bytes) {
    lastActivityMs = clock->tickMs();
    replyBytes += bytes;
    if (!rateWindowOpen) {
      rateWindowOpen = true;
      rateWindowStartMs = lastActivityMs;
      rateWindowStartBytes = replyBytes;
    }
  }

  // Whether the reply trickled in over a rate window that has passed by `now`. Nothing at all
  // after the window's first bytes is silence, which the stall timer judges.
  bool tooSlow(uint32_t now) {
    const TransportSettings& limits = session->settings;
    const uint32_t elapsed = now - rateWindowStartMs;
    if (!rateWindowOpen || limits.minReplyBytesPerSecond == 0 || elapsed < limits.replyRateWindowMs) return false;
    rateWindowOpen = false;
    const uint64_t came = replyBytes - rateWindowStartBytes;
    return came > 0 && came * 1000 < uint64_t{limits.minReplyBytesPerSecond} * elapsed;
  }

  void beginRead() {
    const uint32_t length = session->contentLength;
    want = session->received + kReadChunkBytes > length ? length - session->received : kReadChunkBytes;
  }

  // One completed read: widen the bytes up to the first NUL (or what the filter makes of them)
  // and append them.
  bool finishRead() {
    if (chunk.empty()) return true;
    try {
      std::string_view bytes = std::string_view(chunk).substr(0, chunk.find('\0'));
      if (ReplyFilter* filter = session->replyFilter) {
        filtered.clear();
        const uint32_t after = session->contentLength - session->received - static_cast<uint32_t>(chunk.size());
        if (!filter->pass(bytes, after, filtered)) throw std::bad_alloc();
        bytes = filtered;
      }
      response->append(text::widen(bytes));
    } catch (const std::bad_alloc&) {
      appendFailed = true;
      return false;
    }
    session->received += static_cast<uint32_t>(chunk.size());
    chunk.clear();
    if (progress) progress->Advance(static_cast<int32_t>(session->received));
    return true;
  }

  // After the last read: what the filter held back goes into the text too.
  bool endFilter() {
    ReplyFilter* filter = session->replyFilter;
    if (!filter) return true;
    try {
      filtered.clear();
      if (!filter->end(filtered)) throw std::bad_alloc();
      response->append(text::widen(filtered));
    } catch (const std::bad_alloc&) {
      appendFailed = true;
      return false;
    }
    return true;
  }
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  t.arrived(bytes);
  std::string_view line(data, bytes);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // "HTTP/1.1 200 OK": a new reply (after an interim one) starts over.
    t.status = 0;
    t.reason.clear();
    t.reasonRead = false;
    t.announcedLength = 0;
    const size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      std::string_view rest = line.substr(space + 1);
      int code = 0;
      size_t digits = 0;
      while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9') {
        code = code * 10 + (rest[digits] - '0');
        ++digits;
      }
      if (digits == 3) {
        t.status = code;
        if (digits < rest.size() && rest[digits] == ' ') {
          t.reason = std::string(rest.substr(digits + 1, kReasonBufferBytes - 1));
          t.reasonRead = true;
        }
      }
    }
    return bytes;
  }
  if (startsWithIgnoringCase(line, "Content-Length:")) {
    std::string_view value = line.substr(15);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    uint64_t length = 0;
    size_t i = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
      length = length * 10 + static_cast<uint64_t>(value[i] - '0');
      if (length > (uint64_t{1} << 40)) break;
    }
    t.announcedLength = i > 0 ? length : 0;
    return bytes;
  }
  if (line.empty() && t.status >= 200) {
    t.headersDone = true;
    if (t.status == 200) {
      if (t.announcedLength > t.session->settings.maxReplyBytes) {
        t.tooLarge = true;
        t.stopped = true;
        return 0;
      }
      t.session->contentLength = static_cast<uint32_t>(t.announcedLength);
      if (t.progress) t.progress->Begin(static_cast<int32_t>(t.session->contentLength));
      t.beginRead();
    }
  }
  return bytes;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  t.arrived(bytes);
  // Only a 200 reply has its body read, and only as far as its Content-Length goes.
  if (t.status != 200 || t.want == 0) {
    t.stopped = true;
    return 0;
  }
  size_t taken = 0;
  while (taken < bytes) {
    if (t.want == 0) {
      t.stopped = true;
      return 0;
    }
    const size_t part = std::min<size_t>(bytes - taken, t.want - t.chunk.size());
    t.chunk.append(data + taken, part);
    taken += part;
    if (t.chunk.size() == t.want) {
      if (!t.finishRead()) return 0;
      t.beginRead();
    }
  }
  return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto& t = *static_cast<Transfer*>(user);
  const uint32_t now = t.clock->tickMs();
  const curl_off_t moved = downloaded + uploaded;
  // libcurl's own low-speed limit runs on its clock; these run on the exchange's.
  const bool overLimit = now - t.startMs >= t.session->settings.exchangeLimitMs;
  const bool slow = t.tooSlow(now);
  if (moved != t.lastBytes) {
    t.lastBytes = moved;
    t.lastActivityMs = now;
  }
  if (overLimit || slow || now - t.lastActivityMs >= t.session->settings.stallTimeoutMs) {
    t.timedOut = true;
    t.stopped = true;
    return 1;
  }
  return 0;
}

curl_slist* headerList(std::u16string_view block) {
  curl_slist* list = nullptr;
  auto add = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) {
      curl_slist_free_all(list);
      list = nullptr;
      return false;
    }
    list = next;
    return true;
  };
  const std::string bytes = narrowText(block);
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    if (end > start && !add(bytes.substr(start, end - start))) return nullptr;
    start = end + 2;
  }
  // No "Expect: 100-continue" for large bodies: the request is the message and nothing else.
  if (!add("Expect:")) return nullptr;
  return list;
}

// One exchange's request as libcurl sends it.
struct Request {
  std::string url;
  std::string verb;
  std::string payload;  // the narrow body
  curl_slist* headers = nullptr;
};

// The handle's options for one exchange: the request byte for byte, the limits, and the
// callbacks that read the reply into `t`.
void setUpRequest(CURL* curl, const TransportSettings& settings, const Request& request, Transfer& t) {
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, request.headers);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.payload.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.payload.size()));
  if (request.verb != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.verb.c_str());
  // One connection per exchange, closed when it ends; no decoding of the reply's content.
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // CURLOPT_NOSIGNAL stays off: the resolver runs on its own thread here, and with it off a
  // peer that closes a TLS connection under a write cannot raise SIGPIPE in the process.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeoutMs));
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kReadChunkBytes));
  if (!settings.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings.caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
}

// The result of an exchange that never read a complete reply head.
int failureWithoutReply(const Transfer& t, CURLcode rc) {
  if (t.timedOut || rc == CURLE_OPERATION_TIMEDOUT) return kExchangeTimedOut;
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return kExchangeConnectFailed;
    case CURLE_SEND_ERROR:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_OUT_OF_MEMORY:
      return kExchangeSendFailed;
    default:
      return kExchangeBadStatus;
  }
}

// The result of an exchange whose reply head was read; the last read's bytes are appended.
int replyResult(Transfer& t, CURLcode rc) {
  if (t.status != 200) return kExchangeBadStatus;
  if (t.tooLarge) return kExchangeReplyTooLarge;
  if (t.timedOut || rc == CURLE_OPERATION_TIMEDOUT) {
    t.finishRead();
    return kExchangeTimedOut;
  }
  if (t.appendFailed) return kExchangeAppendFailed;
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.stopped)) {
    t.finishRead();
    return t.appendFailed ? kExchangeAppendFailed : kExchangeReadFailed;
  }
  if (!t.finishRead() || !t.endFilter()) return kExchangeAppendFailed;
  return kExchangeOk;
}

// "HTTP status code: <code>, reason: <reason> \r\n"
std::u16string statusTextOf(const Transfer& t) {
  std::u16string status = u"HTTP status code: ";
  for (const char c : std::to_string(t.status)) status += static_cast<char16_t>(c);
  status += u", reason: ";
  status += t.reasonRead ? text::widen(t.reason) : std::u16string(u"Unknown");
  status += u" \r\n";
  return status;
}

}  // namespace

bool ParseServerAddress(const char16_t* url, ServerAddress& address) {
  if (!url) return false;
  address = ServerAddress{};
  std::u16string copy(com::wideView(url));
  for (auto& c : copy) {
    if (c == u'\\') c = u'/';
  }
  std::u16string rest = copy;
  if (const size_t sep = copy.find(u"://"); sep != std::u16string::npos) {
    address.scheme = copy.substr(0, sep);
    rest = copy.substr(sep + 3);
  }
  if (const size_t slash = rest.find(u'/'); slash != std::u16string::npos) {
    address.host = rest.substr(0, slash);
    address.path = rest.substr(slash);
  } else {
    address.host = rest;
    address.path.assign(1, u'/');
  }
  return true;
}

bool ResolveEndpoint(const ServerAddress& address, Endpoint& endpoint) {
  endpoint = Endpoint{};
  endpoint.secure = equalsIgnoringCase(address.scheme, u"https");
  endpoint.port = endpoint.secure ? kHttpsPort : kHttpPort;
  std::u16string_view host = address.host;
  std::u16string_view port;
  if (!host.empty() && host.front() == u'[') {
    // [v6 address] or [v6 address]:port
    const size_t close = host.find(u']');
    if (close == std::u16string_view::npos) return false;
    if (close + 1 < host.size()) {
      if (host[close + 1] != u':') return false;
      port = host.substr(close + 2);
    }
    host = host.substr(0, close + 1);
  } else if (const size_t colon = host.rfind(u':'); colon != std::u16string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  endpoint.host = std::u16string(host);
  if (!port.empty() || address.host.find(u':') != std::u16string::npos) {
    if (port.empty() && !(address.host.front() == u'[' && address.host.back() == u']')) return false;
    if (!port.empty()) {
      uint32_t value = 0;
      for (const char16_t c : port) {
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + static_cast<uint32_t>(c - u'0');
        if (value > 65535) return false;
      }
      if (value == 0) return false;
      endpoint.port = static_cast<uint16_t>(value);
    }
  }
  return true;
}

HttpSession::HttpSession() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  curl_ = curl_easy_init();
}

HttpSession::~HttpSession() {
  if (curl_) curl_easy_cleanup(curl_);
}

int HttpSession::HttpExchange(uint16_t port, bool secure, const char16_t* host, const char16_t* path,
                              const char16_t* verb, const char16_t* headers, const char16_t* body,
                              TransferProgress* progress, std::u16string* response, std::u16string* statusText) {
  if (!host) return kExchangeNoHost;
  if (!path) return kExchangeNoPath;
  if (!verb || !(equalsIgnoringCase(com::wideView(verb), u"POST") || equalsIgnoringCase(com::wideView(verb), u"GET")))
    return kExchangeBadVerb;
  if (!headers) return kExchangeNoHeaders;
  if (!body) return kExchangeNoBody;
  if (!response) return kExchangeNoResponse;
  if (!statusText) return kExchangeNoStatusText;

  received = 0;
  if (!curl_) return kExchangeConnectFailed;
  const std::string hostBytes = narrowText(com::wideView(host));
  if (hostBytes.empty()) return kExchangeConnectFailed;

  Request request;
  request.url = std::string(secure ? "https://" : "http://") + hostBytes + ":" + std::to_string(port) +
                narrowText(com::wideView(path));
  request.verb = narrowText(com::wideView(verb));
  request.payload = narrowText(com::wideView(body));
  request.headers = headerList(com::wideView(headers));
  if (!request.headers) return kExchangeSendFailed;

  Transfer t;
  t.session = this;
  t.progress = progress;
  t.clock = settings.clock ? settings.clock : &realClock();
  t.startMs = t.clock->tickMs();
  t.lastActivityMs = t.startMs;
  std::u16string text;
  t.response = &text;

  setUpRequest(curl_, settings, request, t);
  const CURLcode rc = curl_easy_perform(curl_);
  // Nothing of this exchange may outlive it in the handle.
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_slist_free_all(request.headers);

  // No reply was read: the connection, the request or the status line failed.
  if (t.status == 0 || !t.headersDone) return failureWithoutReply(t, rc);
  const int result = replyResult(t, rc);
  if (progress) progress->Finish();
  *statusText = statusTextOf(t);
  *response = std::move(text);
  return result;
}

}  // namespace tovrik::vestrel
