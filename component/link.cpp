/*
 * Builds the XML message for each ILink operation, sends it over the object's HTTP session and
 * reads the reply. Every operation runs inside `frame`, which writes the return code and comment
 * and turns anything thrown into kCodeException. ExchangeMessage parses the reply and reduces a
 * status reply to its code and description. Initialize stores the provider id that SigninUser
 * sends, and a successful sign-in stores the session id that every later message carries. GetSave
 * and GetRom install a BinaryExtractor as the reply filter, so the base64 text between the binary
 * tags is decoded into the object's payload as it arrives instead of being parsed.
 */
#include "component/link.h"

#include <limits>
#include <new>
#include <stdexcept>

#include "component/base64.h"
#include "component/message_types.h"
#include "platform/com/utf16.h"
#include "platform/com/xml_text.h"

namespace tovrik::vestrel {
namespace {

// The messages, one line each, nothing between the pieces:
//   <declaration><msg typeid="N">body</msg>
// typeid  operation             declaration  body
//   2     SigninUser            D1           <login><user>u</user><pass>p</pass><provider>id</provider></login>
//   4     SignoutUser           D1           <sessionid>s</sessionid><logout/>
//  10     SynchronizeDbContent  D1           <sessionid>s</sessionid><sync>[search element]</sync>
//  11     GetCheats             D1           <sessionid>s</sessionid><request>[cheat id element]</request>
//  11     GetSave / GetRom      D2           <sessionid>s</sessionid><request><save>n</save></request> (<rom>)
//  13     SubmitCheats          D2           <sessionid>s</sessionid><submit><title>..<language>..</language>
//                                            <cheats>[whole cheat document]</cheats></submit>
//  13     SubmitSave            D2           <sessionid>s</sessionid><submit><save><title>..<language>..</language>
//                                            <binary>[base64, padded, no line breaks]</binary></save></submit>
// Replies: <msg typeid="1"> is a status reply with <code> and <description>; any other typeid
// is an ordinary reply read by element name; the first element of a name anywhere counts.
constexpr char16_t kDeclarationSpaced[] = u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
constexpr char16_t kDeclarationTight[] = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Codes this side produces on its own, all negative; a status reply's code can be any int32_t, so
// a server can send these same values.
constexpr int32_t kCodeException = -1;
constexpr int32_t kCodeSendFailed = -2;
constexpr int32_t kCodeBadFormat = -5;
constexpr int32_t kCodeUnrecognised = -6;
constexpr int32_t kCodeNoBuffer = -7;
constexpr int32_t kCodeCannotDecode = -8;
constexpr int32_t kCodeNoBinary = -9;
constexpr int32_t kCodeInvalidArgument = -10;

constexpr char16_t kSendFailed[] = u"Failed to send HTTP Request";
constexpr char16_t kBadFormat[] = u"Bad data format returned";
constexpr char16_t kUnrecognised[] = u"Unrecognised XML Format";
constexpr char16_t kNoBuffer[] = u"Unable to allocate binary buffer";
constexpr char16_t kCannotDecode[] = u"Unable to decode binary data";
constexpr char16_t kNoBinary[] = u"No binary data returned";

constexpr std::string_view kBinaryOpen = "<binary>";
constexpr std::string_view kBinaryClose = "</binary>";

// How many of the last bytes of `text` are the start of `tag` (never all of it).
size_t tagStartAtEnd(std::string_view text, std::string_view tag) {
  // Starts at the longest possible partial match, one short of the whole tag, because a whole tag
  // would already have been found by the caller's find. Example: text "ab<bin" and tag "<binary>":
  // k=6 and k=5 fail, k=4 matches "<bin", so 4 bytes are held back.
  for (size_t k = std::min(text.size(), tag.size() - 1); k > 0; --k) {
    if (text.substr(text.size() - k) == tag.substr(0, k)) return k;
  }
  return 0;
}

// An argument the operation cannot work with: ends it as an unexpected failure.
struct Unexpected : std::runtime_error {
  // Thrown inside an operation's work; frame's catch-all turns it into kCodeException with that
  // operation's exception text.
  Unexpected() : std::runtime_error("unexpected") {}
};

// Only the value is escaped; every caller passes a literal name.
std::u16string element(std::u16string_view name, std::u16string_view value) {
  std::u16string out;
  out += u'<';
  out += name;
  out += u'>';
  text::appendXmlEscaped(out, value, text::XmlEscape::Text);
  out += u"</";
  out += name;
  out += u'>';
  return out;
}

// std::to_string gives only ASCII digits and '-', so widening char by char is exact: -10 becomes
// u"-10".
std::u16string decimal(int64_t value) {
  std::u16string out;
  for (const char c : std::to_string(value)) out += static_cast<char16_t>(c);
  return out;
}

// The declaration, the msg element and the body are joined with nothing between them, so the
// message is a single line.
std::u16string envelope(const char16_t* declaration, MessageType type, std::u16string_view body) {
  std::u16string out = declaration;
  out += u"<msg typeid=\"";
  out += decimal(typeId(type));
  out += u"\">";
  out += body;
  out += u"</msg>";
  return out;
}

std::u16string sessionElement(const std::u16string& sessionId) { return element(u"sessionid", sessionId); }

// A status reply's code: an optional '-' and the decimal digits up to the first other character.
int32_t codeValue(std::u16string_view text) {
  bool negative = false;
  size_t i = 0;
  if (i < text.size() && text[i] == u'-') {
    negative = true;
    ++i;
  }
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Pinning the running value at max+1 keeps a long run of digits from overflowing int64_t, and
    // it still lets "-2147483648" come out exactly as the int32_t minimum.
    if (value > std::numeric_limits<int32_t>::max()) value = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  }
  if (negative) value = -value;
  // "2147483648" or longer clamps to 2147483647.
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Gives an empty Ref when the object is not a DOM document; every caller tests for that.
com::Ref<com::IXmlDocument> asDocument(IUnknown* object) {
  return com::Ref<IUnknown>::share(object).query<com::IXmlDocument>(com::kIidXmlDocument);
}

std::u16string textAt(com::IXmlNode* from, std::u16string_view path) {
  const auto node = com::selectNode(from, path);
  // A path that matches nothing yields "", so a sign-in document without <user> sends an empty
  // <user></user>.
  return node ? com::nodeText(node.get()) : std::u16string();
}

// The common frame of every operation: success text first, the work, then the comment copied
// out and the status derived from the code. Anything the work throws is its exception text.
template <class Work>
Status frame(int32_t* pnRetCode, BString* pbstrRetComment, const char16_t* successText, const char16_t* exceptionText,
             Work&& work) {
  int32_t code = 0;
  std::u16string comment;
  *pnRetCode = 0;
  try {
    // The success text stands unless the work replaces it; the work reports failure only through
    // `code`.
    comment = successText;
    work(code, comment);
  } catch (...) {
    code = kCodeException;
    comment = exceptionText;
  }
  *pnRetCode = code;
  *pbstrRetComment = com::allocBString(comment);
  // The return code has already been written when the comment cannot be allocated; the status is
  // then kOutOfMemory whatever the code.
  if (!*pbstrRetComment) return com::kOutOfMemory;
  return code == 0 ? com::kOk : com::kFail;
}

std::u16string submissionFields(const char16_t* title, const char16_t* region, const char16_t* platform,
                                const char16_t* comments, const char16_t* language) {
  // Each field is escaped as element text and sent in this fixed order: title, region, platform,
  // comments, language.
  return element(u"title", com::wideView(title)) + element(u"region", com::wideView(region)) +
         element(u"platform", com::wideView(platform)) + element(u"comments", com::wideView(comments)) +
         element(u"language", com::wideView(language));
}

}  // namespace

// Always returns true. Example with a tag split over two reads: "..<bin" passes ".." and carries
// "<bin". Then "ary>QUJD</binary>.." is joined to "<binary>QUJD</binary>..", the open tag goes to
// `text`, "QUJD" is decoded, and "</binary>.." goes to `text`.
bool BinaryExtractor::pass(std::string_view bytes, uint32_t remaining, std::string& text) {
  // After the close tag everything goes straight to the parser, a second <binary> included.
  if (closed_) {
    text.append(bytes);
    return true;
  }
  // A tag may be cut between two reads: the held-back start of one goes first.
  std::string joined;
  // carry_ is always shorter than the tag it may begin, so this join stays small.
  if (!carry_.empty()) {
    joined.reserve(carry_.size() + bytes.size());
    joined = carry_;
    joined.append(bytes);
    carry_.clear();
    bytes = joined;
  }
  if (!open_) {
    const size_t at = bytes.find(kBinaryOpen);
    if (at == std::string_view::npos) {
      const size_t keep = tagStartAtEnd(bytes, kBinaryOpen);
      text.append(bytes.substr(0, bytes.size() - keep));
      carry_.assign(bytes.substr(bytes.size() - keep));
      return true;
    }
    text.append(bytes.substr(0, at + kBinaryOpen.size()));
    bytes.remove_prefix(at + kBinaryOpen.size());
    open_ = true;
    // Called at most once per extractor, because open_ is never reset. The bound counts this read
    // after the open tag plus `remaining`, which includes the close tag and any trailing text; it
    // only needs to be an upper limit.
    begin(bytes.size() + remaining);
  }
  const size_t at = bytes.find(kBinaryClose);
  if (at == std::string_view::npos) {
    // A close tag cut at the end of a read is held back undecoded until the next read shows
    // whether it is the tag.
    const size_t keep = tagStartAtEnd(bytes, kBinaryClose);
    take(bytes.substr(0, bytes.size() - keep));
    carry_.assign(bytes.substr(bytes.size() - keep));
    return true;
  }
  take(bytes.substr(0, at));
  closed_ = true;
  // Starts at the close tag, so the parser sees "<binary></binary>".
  text.append(bytes.substr(at));
  return true;
}

bool BinaryExtractor::end(std::string& text) {
  // If the reply ended before any open tag, a held-back partial tag is ordinary reply text. If it
  // ended inside the binary text, the held-back bytes are decoded too, and unterminated() stays
  // true for ExchangeMessage to refuse.
  if (!open_) {
    text.append(carry_);
  } else if (!closed_) {
    take(carry_);
  }
  carry_.clear();
  return true;
}

void BinaryExtractor::begin(size_t bound) {
  // Without a payload no decoder is made; take() then only counts.
  if (!payload_) return;
  // Every 4 characters give at most 3 bytes; the one allocation of the download.
  const size_t most = bound / 4 * 3 + 3;
  if (payload_->buffer && static_cast<size_t>(payload_->capacity) >= most) {
    // The payload's buffer is decoded into in place, so bytes a caller still holds from the
    // previous download are overwritten.
    decoder_.emplace(payload_->buffer.get(), static_cast<size_t>(payload_->capacity));
    return;
  }
  // Above int32_t max nothing is allocated, because the payload keeps its capacity as int32_t;
  // that case reports noMemory.
  if (most <= static_cast<size_t>(std::numeric_limits<int32_t>::max())) own_.reset(new (std::nothrow) uint8_t[most]);
  if (!own_) {
    noMemory_ = true;
    return;
  }
  ownSize_ = most;
  decoder_.emplace(own_.get(), most);
}

void BinaryExtractor::take(std::string_view text) {
  // Counted even when there is no decoder, so downloadBinary can tell empty text from a decoder
  // that was never made.
  characters_ += text.size();
  if (decoder_) decoder_->take(text);
}

size_t BinaryExtractor::finish() {
  const size_t written = decoder_ ? decoder_->finish() : 0;
  // The own buffer passes to the payload only here; if a download fails before finish, it is freed
  // with the extractor and the payload keeps its old buffer.
  if (own_ && payload_) {
    payload_->buffer = std::move(own_);
    payload_->capacity = static_cast<int32_t>(ownSize_);
  }
  return written;
}

Link::Link() { libraryObjectCreated(); }

Link::~Link() { libraryObjectDestroyed(); }

Status Link::QueryInterface(const Guid& iid, void** object) {
  if (!object) return com::kNullPointer;
  // Both interfaces give the same pointer, with the reference counted as the convention requires.
  if (iid == com::kIidUnknown || iid == kIidILink) {
    *object = static_cast<ILink*>(this);
    AddRef();
    return com::kOk;
  }
  *object = nullptr;
  return com::kNoInterface;
}

// references_ starts at 0, so an object holds its first reference only after its first AddRef or
// successful QueryInterface.
uint32_t Link::AddRef() { return ++references_; }

uint32_t Link::Release() {
  // The decrement and its result are one atomic step, so only the Release that reaches zero
  // deletes the object.
  const uint32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

// Returns 0 for an ordinary reply, the server's own code for a status reply (which may also be 0),
// or a negative local code. `comment` is changed only on failure or on a status reply.
int Link::ExchangeMessage(TransferProgress* progress, const std::u16string& message,
                          com::Ref<com::IXmlDocument>* reply, std::u16string& comment, BinaryExtractor* binary) {
  std::u16string response;
  std::u16string statusText;
  // Without an address from a sign-in, nothing is sent and the call ends as a send failure.
  int result = kExchangeNoHost;
  // The binary text is taken out of the reply as it comes, so that a large image never goes
  // through the response text or the parser.
  BinaryExtractor dropped(nullptr);
  // A plain exchange still gets a payload-less extractor, so binary text in any reply is stripped
  // and counted, never parsed.
  if (!binary) binary = &dropped;
  http_.replyFilter = binary;
  if (address_) {
    Endpoint endpoint;
    result = ResolveEndpoint(*address_, endpoint)
                 ? http_.HttpExchange(endpoint.port, endpoint.secure, endpoint.host.c_str(), address_->path.c_str(),
                                      u"POST", kMessageHeaders, message.c_str(), progress, &response, &statusText)
                 : kExchangeConnectFailed;
  }
  // The filter is a pointer into this call's frame and may be the local `dropped`, so it must be
  // cleared before returning.
  http_.replyFilter = nullptr;
  // An unresolved endpoint, a missing address and any transport error all end here with the same
  // code and text.
  if (result != kExchangeOk) {
    comment = kSendFailed;
    return kCodeSendFailed;
  }

  // A <binary> that is never closed leaves no well-formed reply. A reply nested too deeply or
  // made of too many nodes is refused as one that is not well-formed: whatever the server
  // sends, reading it costs a bounded multiple of its size. The wide text goes before the
  // parser's tree comes.
  com::Ref<com::IXmlDocument> document;
  if (!binary->unterminated()) {
    std::string utf8 = text::utf16ToUtf8(response);
    response = std::u16string();
    com::NetworkParse outcome = com::NetworkParse::NotWellFormed;
    document = com::parseNetworkDocument(std::move(utf8), outcome);
  }
  if (!document) {
    comment = kBadFormat;
    return kCodeBadFormat;
  }
  // The document is handed out before its type is checked, so callers get it even for status
  // replies; each caller reads it only when the code is 0.
  if (reply) *reply = document;

  const auto type = com::selectNode(document.get(), u"/msg/@typeid");
  if (!type) {
    comment = kUnrecognised;
    return kCodeUnrecognised;
  }
  // The type is compared as text, so a typeid of "01" counts as an ordinary reply, not a status
  // reply.
  if (com::nodeText(type.get()) != decimal(typeId(MessageType::Status))) return 0;

  const auto code = com::selectNode(document.get(), u"//code");
  if (!code) {
    comment = kUnrecognised;
    return kCodeUnrecognised;
  }
  const auto description = com::selectNode(document.get(), u"//description");
  // Without a description, the HTTP status text becomes the comment, replacing the success text
  // even when the code is 0.
  comment = description ? com::nodeText(description.get()) : statusText;
  return codeValue(com::nodeText(code.get()));
}

Status Link::Initialize(IUnknown* pXmlInitDetails, int32_t* pnRetCode, BString* pbstrRetComment) {
  if (!pXmlInitDetails || !pnRetCode || !pbstrRetComment) return com::kFail;
  return frame(pnRetCode, pbstrRetComment, u"Initialize Success", u"Exception in Initialize",
               [&](int32_t&, std::u16string&) {
                 const auto document = asDocument(pXmlInitDetails);
                 if (!document) throw Unexpected();
                 // Both values are optional; a missing one keeps what an earlier Initialize
                 // stored. Nothing is sent to the server.
                 if (const auto id = com::selectNode(document.get(), u"//provider/@id")) providerId_ = com::nodeText(id.get());
                 if (const auto name = com::selectNode(document.get(), u"//provider")) providerName_ = com::nodeText(name.get());
               });
}

Status Link::SigninUser(IUnknown* pXmlSigninDetails, const char16_t* bstrServerURL, int32_t* pnRetCode,
                        BString* pbstrRetComment) {
  if (!pXmlSigninDetails || !pnRetCode || !pbstrRetComment) return com::kFail;
  return frame(pnRetCode, pbstrRetComment, u"Signin Success", u"Exception in SigninUser",
               [&](int32_t& code, std::u16string& comment) {
                 ServerAddress address;
                 // A URL that does not parse keeps the previous address.
                 if (ParseServerAddress(bstrServerURL, address)) address_ = address;
                 const auto details = asDocument(pXmlSigninDetails);
                 if (!details) throw Unexpected();
                 const std::u16string body = u"<login>" + element(u"user", textAt(details.get(), u"//user")) +
                                             element(u"pass", textAt(details.get(), u"//pass")) +
                                             element(u"provider", providerId_) + u"</login>";
                 com::Ref<com::IXmlDocument> reply;
                 code = ExchangeMessage(nullptr, envelope(kDeclarationSpaced, MessageType::SignIn, body), &reply, comment);
                 // A failed sign-in keeps any earlier session id.
                 if (code != 0) return;
                 const auto session = com::selectNode(reply.get(), u"//sessionid");
                 if (!session) {
                   code = kCodeUnrecognised;
                   comment = kUnrecognised;
                   return;
                 }
                 sessionId_ = com::nodeText(session.get());
               });
}

namespace {

// SynchronizeDbContent and GetCheats: the caller's document element goes out inside `wrapper`,
// the reply's first <response> comes back as the root of a new document.
template <class Exchange>
void queryWithDocument(IUnknown* argument, const char16_t* invalidText, const char16_t* wrapper, MessageType type,
                       const std::u16string& sessionId, IUnknown** result, int32_t& code, std::u16string& comment,
                       Exchange&& exchange) {
  const auto document = asDocument(argument);
  if (!document) {
    code = kCodeInvalidArgument;
    comment = invalidText;
    return;
  }
  // A document with no element sends an empty wrapper.
  const auto root = com::selectNode(document.get(), u"/*");
  const std::u16string open = std::u16string(u"<") + wrapper + u">";
  const std::u16string close = std::u16string(u"</") + wrapper + u">";
  const std::u16string body = sessionElement(sessionId) + open + (root ? com::nodeXml(root.get()) : u"") + close;
  com::Ref<com::IXmlDocument> reply;
  // The exchange is passed in as a callable because this free function cannot reach Link's private
  // ExchangeMessage.
  code = exchange(envelope(kDeclarationSpaced, type, body), &reply, comment);
  if (code != 0) return;
  com::Ref<com::IXmlNode> response;
  // If the select succeeds but yields no node, the caller still receives a new document with no
  // root.
  if (reply->SelectSingleNode(u"//response", response.put()) != com::kOk) {
    code = kCodeUnrecognised;
    comment = kUnrecognised;
    return;
  }
  auto content = com::newXmlDocument();
  if (!content) throw std::bad_alloc();
  if (response && content->SetDocumentElement(response.get()) != com::kOk) throw Unexpected();
  // detach hands the reference to the caller; with no out pointer the new document is released
  // here.
  if (result) *result = content.detach();
}

}  // namespace

Status Link::SynchronizeDbContent(IUnknown* pXmlSearch, int32_t* pnRetCode, BString* pbstrRetComment,
                                  IUnknown** ppXmlContent) {
  if (!pnRetCode || !pbstrRetComment) return com::kFail;
  // Cleared before any work, so every failure leaves null.
  if (ppXmlContent) *ppXmlContent = nullptr;
  return frame(pnRetCode, pbstrRetComment, u"Success", u"Exception in SynchronizeDbContent",
               [&](int32_t& code, std::u16string& comment) {
                 // A null or non-document pXmlSearch ends as kCodeInvalidArgument, not as an
                 // exception.
                 queryWithDocument(pXmlSearch, u"Invalid pXmlSearch parmaeter", u"sync", MessageType::Search, sessionId_, ppXmlContent,
                                   code, comment, [&](const std::u16string& m, com::Ref<com::IXmlDocument>* r, std::u16string& c) {
                                     return ExchangeMessage(nullptr, m, r, c);
                                   });
               });
}

Status Link::GetCheats(IUnknown* pXmlCheatIds, int32_t* pnRetCode, BString* pbstrRetComment,
                       IUnknown** ppXmlCheatData) {
  if (!pnRetCode || !pbstrRetComment) return com::kFail;
  if (ppXmlCheatData) *ppXmlCheatData = nullptr;
  return frame(pnRetCode, pbstrRetComment, u"Success", u"Exception in GetCheats",
               [&](int32_t& code, std::u16string& comment) {
                 queryWithDocument(pXmlCheatIds, u"Invalid pXmlCheatsIds parameter", u"request", MessageType::Request, sessionId_,
                                   ppXmlCheatData, code, comment,
                                   [&](const std::u16string& m, com::Ref<com::IXmlDocument>* r, std::u16string& c) {
                                     return ExchangeMessage(nullptr, m, r, c);
                                   });
               });
}

int Link::downloadBinary(TransferProgress* progress, const char16_t* name, int32_t id, std::u16string& comment,
                         uint8_t** binary, int32_t* length) {
  // The id is written as decimal text, so a negative id is sent as "-n".
  const std::u16string body = sessionElement(sessionId_) + u"<request>" + element(name, decimal(id)) + u"</request>";
  com::Ref<com::IXmlDocument> reply;
  BinaryExtractor text(&payload_);
  const int code = ExchangeMessage(progress, envelope(kDeclarationTight, MessageType::Request, body), &reply, comment, &text);
  if (code != 0) return code;
  // The extractor keeps the empty <binary></binary> in the reply, so this finds it even for a
  // large download.
  if (!com::selectNode(reply.get(), u"//binary")) {
    comment = kNoBinary;
    return kCodeNoBinary;
  }
  // Text needs a buffer; no text is only answered from one the object has already.
  const bool needsOwn = text.found() && text.characters() > 0;
  // Example: a self-closing "<binary/>" never matches the open tag, so found() is false. That
  // gives kCodeNoBuffer on an object with no earlier buffer, and kCodeCannotDecode on one that has
  // a buffer. An empty <binary></binary> on an object with no buffer also ends here.
  if (text.noMemory() || (!needsOwn && !payload_.buffer)) {
    comment = kNoBuffer;
    return kCodeNoBuffer;
  }
  // No text at all, or text that is not base64.
  if (!text.found() || !text.clean()) {
    comment = kCannotDecode;
    return kCodeCannotDecode;
  }
  // Done last, so a failed download never passes an own buffer to the payload.
  const size_t written = text.finish();
  *binary = payload_.buffer.get();
  *length = static_cast<int32_t>(written);
  return 0;
}

Status Link::GetSave(void* pProgressObject, int32_t nSaveId, int32_t* pnRetCode, BString* pbstrRetComment,
                     uint8_t** pucSaveBinary, int32_t* pnBinaryLength) {
  if (!pnRetCode || !pbstrRetComment || !pucSaveBinary || !pnBinaryLength) return com::kFail;
  *pucSaveBinary = nullptr;
  *pnBinaryLength = 0;
  return frame(pnRetCode, pbstrRetComment, u"Success", u"Exception in GetSave",
               [&](int32_t& code, std::u16string& comment) {
                 code = downloadBinary(static_cast<TransferProgress*>(pProgressObject), u"save", nSaveId, comment,
                                       pucSaveBinary, pnBinaryLength);
               });
}

Status Link::GetRom(void* pProgressObject, int32_t nRomId, int32_t* pnRetCode, BString* pbstrRetComment,
                    uint8_t** pucRomBinary, int32_t* pnBinaryLength) {
  if (!pnRetCode || !pbstrRetComment || !pucRomBinary || !pnBinaryLength) return com::kFail;
  *pucRomBinary = nullptr;
  *pnBinaryLength = 0;
  return frame(pnRetCode, pbstrRetComment, u"Success", u"Exception in GetRom",
               [&](int32_t& code, std::u16string& comment) {
                 // The same download as GetSave; only the request element's name differs.
                 code = downloadBinary(static_cast<TransferProgress*>(pProgressObject), u"rom", nRomId, comment,
                                       pucRomBinary, pnBinaryLength);
               });
}

Status Link::SubmitCheats(const char16_t* bstrGameTitle, const char16_t* bstrRegion, const char16_t* bstrPlatform,
                          const char16_t* bstrComments, const char16_t* bstrLanguage, IUnknown* pXmlCheatData,
                          int32_t* pnRetCode, BString* pbstrRetComment) {
  if (!pnRetCode || !pbstrRetComment) return com::kFail;
  return frame(pnRetCode, pbstrRetComment, u"Success", u"Exception in SubmitCheats",
               [&](int32_t& code, std::u16string& comment) {
                 const auto cheats = asDocument(pXmlCheatData);
                 // A missing or non-document argument ends as kCodeInvalidArgument with nothing
                 // sent.
                 if (!cheats) {
                   code = kCodeInvalidArgument;
                   comment = u"Invalid pXmlCheatData parameter";
                   return;
                 }
                 const std::u16string body =
                     sessionElement(sessionId_) + u"<submit>" +
                     submissionFields(bstrGameTitle, bstrRegion, bstrPlatform, bstrComments, bstrLanguage) +
                     u"<cheats>" + com::nodeXml(cheats.get()) + u"</cheats></submit>";
                 // No reply document is requested; only the code and comment matter.
                 code = ExchangeMessage(nullptr, envelope(kDeclarationTight, MessageType::Submit, body), nullptr, comment);
               });
}

Status Link::SubmitSave(void* pProgressObject, const char16_t* bstrGameTitle, const char16_t* bstrRegion,
                        const char16_t* bstrPlatform, const char16_t* bstrComments, const char16_t* bstrLanguage,
                        const uint8_t* pucSaveData, int32_t nSaveDataLength, int32_t* pnRetCode,
                        BString* pbstrRetComment) {
  if (!pnRetCode || !pbstrRetComment || !pucSaveData) return com::kFail;
  return frame(pnRetCode, pbstrRetComment, u"Success", u"Exception in SubmitSave",
               [&](int32_t& code, std::u16string& comment) {
                 std::string encoded;
                 try {
                   // A negative length is thrown as std::bad_alloc, so it takes the same
                   // kCodeNoBuffer path as a failed encoding.
                   if (nSaveDataLength < 0) throw std::bad_alloc();
                   encoded = Base64Encode(pucSaveData, static_cast<size_t>(nSaveDataLength), kBase64NoLineBreaks);
                 } catch (const std::bad_alloc&) {
                   code = kCodeNoBuffer;
                   comment = kNoBuffer;
                   return;
                 }
                 std::u16string body = sessionElement(sessionId_) + u"<submit><save>" +
                                       submissionFields(bstrGameTitle, bstrRegion, bstrPlatform, bstrComments,
                                                        bstrLanguage) +
                                       u"<binary>";
                 // Widened byte by byte without escaping; the base64 alphabet has no character
                 // that needs escaping in XML text.
                 body.append(encoded.begin(), encoded.end());
                 body += u"</binary></save></submit>";
                 code = ExchangeMessage(static_cast<TransferProgress*>(pProgressObject),
                                        envelope(kDeclarationTight, MessageType::Submit, body), nullptr, comment);
               });
}

Status Link::SignoutUser(int32_t* pnRetCode, BString* pbstrRetComment) {
  if (!pnRetCode || !pbstrRetComment) return com::kFail;
  return frame(pnRetCode, pbstrRetComment, u"Success", u"Exception in SignoutUser",
               [&](int32_t& code, std::u16string& comment) {
                 struct Forget {
                   std::u16string& id;
                   // Clears the session id when the work ends, by return or by exception, whether
                   // the server accepted the sign-out or not.
                   ~Forget() { id.clear(); }
                 } forget{sessionId_};
                 // Built while the id is still set, so the sign-out message carries the current
                 // session.
                 const std::u16string body = sessionElement(sessionId_) + u"<logout/>";
                 code = ExchangeMessage(nullptr, envelope(kDeclarationSpaced, MessageType::SignOut, body), nullptr, comment);
               });
}

}  // namespace tovrik::vestrel
