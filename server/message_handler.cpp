/*
 * Turns each message body from a client into an answer. answer limits how many large bodies are
 * handled at once. parsed makes cheap checks on the raw bytes first: a session pre-check from
 * readEnvelope and the bounds from beyondMarkupBounds. It then strips inner declarations, converts
 * the bytes to UTF-8, parses with pugixml and hands the msg element to dispatch, which routes by
 * typeid to signIn, signOut, search, request or submit. Handlers throw Refusal, which parsed turns
 * into a status reply. An Answer carries a reply as text, an optional stored file sent as base64,
 * and a tail; writeFrom streams it in bounded pieces from any offset.
 */
#include "server/message_handler.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <pugixml.hpp>
#include <vector>

#include "component/message_types.h"
#include "platform/com/windows1252.h"
#include "server/base64.h"
#include "server/password_hasher.h"
#include "server/reply_writer.h"
#include "server/text_rules.h"

namespace tovrik::server {

namespace {

using vestrel::MessageType;
using vestrel::typeId;
// The integer type ids that the pre-read envelope and the parsed typeid attribute are compared
// against.
constexpr int kSignIn = typeId(MessageType::SignIn);
constexpr int kSignOut = typeId(MessageType::SignOut);
constexpr int kSearch = typeId(MessageType::Search);
constexpr int kRequest = typeId(MessageType::Request);
constexpr int kSubmit = typeId(MessageType::Submit);

// A refusal on its way to a status reply.
struct Refusal {
  // Thrown by the helpers and handlers below and caught only in parsed, so any handler can stop at
  // any depth; the status is cast to int for statusReply.
  Status status;
  std::string description;
};

std::string refuse(const Refusal& r) { return statusReply(static_cast<int>(r.status), r.description); }

// The Windows-1252 bytes of a parsed text; a character that Windows-1252 cannot hold is refused.
std::string bytesOf(const char* utf8, const char* what) {
  std::string bytes;
  // text::fromUtf8 failing means the parsed text holds a character with no Windows-1252 byte, and
  // the whole message is refused as BadRequest.
  if (!text::fromUtf8(utf8, bytes)) throw Refusal{Status::BadRequest, std::string(what) + " holds a character that cannot be stored"};
  return bytes;
}

std::string textOf(const pugi::xml_node& node, const char* what) { return bytesOf(node.text().get(), what); }

// Only for children a message cannot do without; optional children are read with child(), whose
// missing node yields empty text.
pugi::xml_node required(const pugi::xml_node& parent, const char* name) {
  pugi::xml_node child = parent.child(name);
  if (!child) throw Refusal{Status::BadRequest, std::string("Missing element ") + name};
  return child;
}

// A decimal id: digits only, no sign, within 1 to 2^31 - 1 (the client's ids are 32-bit).
std::optional<int64_t> idOf(std::string_view text) {
  // Trims the whitespace XML may leave around element text, so " 42\n" is checked as "42".
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  // Eleven or more digits can never be at most 2147483647. Up to ten digits always fit in int64,
  // so the from_chars below cannot overflow and its result needs no check; "9999999999" parses and
  // is then refused by the range test.
  if (text.empty() || text.size() > 10) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  // Zero is refused, as is anything above the 32-bit maximum; e.g. "0" and "2147483648" both give
  // nullopt.
  if (value < 1 || value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return value;
}

// Empty text or "non" means no region and is stored as "". The three known codes pass unchanged;
// anything else is refused, and bytesOf may itself refuse first if the name holds a character
// Windows-1252 lacks.
std::string regionOf(const pugi::xml_node& node) {
  std::string region = node.text().get();
  if (region.empty() || region == "non") return "";
  if (region == "us" || region == "uk" || region == "jap") return region;
  throw Refusal{Status::BadRequest, "Unknown region " + bytesOf(region.c_str(), "The region")};
}

std::string dateLimit(const pugi::xml_node& node) {
  // A missing from or to element means no limit on that side. A present one whose text
  // normaliseDate rejects refuses the whole search.
  if (!node) return "";
  std::string iso;
  if (!normaliseDate(node.text().get(), iso)) throw Refusal{Status::BadRequest, std::string("Bad date in ") + node.name()};
  return iso;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The client places a whole cheat document, declaration and all, inside <cheats>; a
// declaration there is not well-formed XML, so it is dropped before parsing. One pass: each
// search goes on from where the last one ended, and once no "?>" is left none is looked for.
std::string withoutInnerDeclarations(std::string_view body) {
  // Example: "<a><cheats>  <?xml v?><c/></cheats></a>" becomes "<a><cheats><c/></cheats></a>". The
  // whitespace between <cheats> and the declaration is dropped with it, because `at` jumps past
  // "?>".
  std::string out;
  out.reserve(body.size());
  size_t at = 0;
  bool closeLeft = true;
  for (;;) {
    size_t tag = body.find("<cheats>", at);
    if (tag == std::string_view::npos) break;
    size_t after = tag + 8;
    out.append(body.substr(at, after - at));
    size_t next = after;
    while (next < body.size() && isSpace(body[next])) ++next;
    at = after;
    if (closeLeft && body.substr(next, 5) == "<?xml") {
      size_t close = body.find("?>", next + 5);
      // With no "?>" left after this point, later searches could only fail, so closeLeft stops
      // them and the pass stays linear. The unclosed declaration stays in the text for the parser
      // to reject.
      if (close == std::string_view::npos) closeLeft = false;
      else at = close + 2;
    }
  }
  out.append(body.substr(at));
  return out;
}

// ASCII text has the same bytes in Windows-1252 and UTF-8, so parsed skips the conversion when
// this is false.
bool hasHighBytes(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// What the start of a message says before it is parsed: its type, and whether its msg element
// has a sessionid child and what that holds. Only an ordinary envelope is read this way
// (declaration, msg with a decimal typeid, children); for anything else `read` stays false and
// the parser judges the message. Every step goes forward through the body, so this is linear.
struct Envelope {
  bool read = false;
  int typeId = 0;
  enum class Session { Unknown, Missing, Given } session = Session::Unknown;
  std::string_view sessionId;
};

// Steps forward through leading whitespace, processing instructions and comments. It then needs
// "<msg" followed by whitespace or '>', reads the attributes while keeping typeid, and scans the
// children. Any unclosed or unexpected markup returns early with whatever is set so far.
Envelope readEnvelope(std::string_view body) {
  constexpr size_t npos = std::string_view::npos;
  Envelope envelope;
  size_t at = 0;
  auto startsAt = [&](size_t pos, std::string_view text) { return body.substr(pos, text.size()) == text; };
  // Skips a comment, processing instruction or CDATA section at `at`; false when it is not
  // closed.
  auto skipMarkup = [&](std::string_view open, std::string_view close) {
    size_t end = body.find(close, at + open.size());
    if (end == npos) return false;
    at = end + close.size();
    return true;
  };
  for (;;) {
    while (at < body.size() && isSpace(body[at])) ++at;
    if (startsAt(at, "<?")) {
      if (!skipMarkup("<?", "?>")) return envelope;
    } else if (startsAt(at, "<!--")) {
      if (!skipMarkup("<!--", "-->")) return envelope;
    } else {
      break;
    }
  }
  // The bound check makes sure body[at] after the four-character advance is in range, and "<msgx"
  // fails the test below as another element name.
  if (!startsAt(at, "<msg") || at + 4 >= body.size()) return envelope;
  at += 4;
  if (!isSpace(body[at]) && body[at] != '>') return envelope;
  std::string_view typeText;
  bool typeGiven = false;
  for (;;) {
    while (at < body.size() && isSpace(body[at])) ++at;
    // A '/' here means "<msg/>" or broken markup. read stays false, so the parser decides.
    if (at >= body.size() || body[at] == '/') return envelope;
    if (body[at] == '>') {
      ++at;
      break;
    }
    size_t nameStart = at;
    while (at < body.size() && !isSpace(body[at]) && body[at] != '=' && body[at] != '>' && body[at] != '/') ++at;
    std::string_view name = body.substr(nameStart, at - nameStart);
    while (at < body.size() && isSpace(body[at])) ++at;
    if (at >= body.size() || body[at] != '=') return envelope;
    ++at;
    while (at < body.size() && isSpace(body[at])) ++at;
    if (at >= body.size() || (body[at] != '"' && body[at] != '\'')) return envelope;
    // The value runs to the next quote of the same kind it opened with.
    size_t end = body.find(body[at], at + 1);
    if (end == npos) return envelope;
    if (name == "typeid") {
      typeText = body.substr(at + 1, end - at - 1);
      typeGiven = true;
    }
    at = end + 1;
  }
  // Nine digits at most (999999999) always fit in int, so from_chars cannot overflow. A later
  // typeid attribute overwrites an earlier one.
  if (!typeGiven || typeText.empty() || typeText.size() > 9) return envelope;
  for (char c : typeText)
    if (c < '0' || c > '9') return envelope;
  std::from_chars(typeText.data(), typeText.data() + typeText.size(), envelope.typeId);
  envelope.read = true;

  // The children of msg, down to the first sessionid among them or the end of msg.
  int depth = 1;
  for (;;) {
    at = body.find('<', at);
    if (at == npos) return envelope;
    if (startsAt(at, "<!--")) {
      if (!skipMarkup("<!--", "-->")) return envelope;
    } else if (startsAt(at, "<![CDATA[")) {
      if (!skipMarkup("<![CDATA[", "]]>")) return envelope;
    } else if (startsAt(at, "<?")) {
      if (!skipMarkup("<?", "?>")) return envelope;
    } else if (startsAt(at, "<!")) {
      return envelope;
    } else if (startsAt(at, "</")) {
      // End tag names are not matched against start tags here. Nesting errors are the parser's to
      // find.
      size_t end = body.find('>', at + 2);
      if (end == npos) return envelope;
      at = end + 1;
      if (--depth == 0) {
        envelope.session = Envelope::Session::Missing;
        return envelope;
      }
    } else {
      size_t tagStart = at;
      size_t p = at + 1;
      while (p < body.size() && !isSpace(body[p]) && body[p] != '>' && body[p] != '/') ++p;
      std::string_view name = body.substr(at + 1, p - at - 1);
      bool empty = false;
      // Looks for the '>' closing this start tag, stepping over quoted attribute values so that a
      // '>' inside one does not end the tag.
      for (;;) {
        if (p >= body.size()) return envelope;
        char c = body[p];
        if (c == '"' || c == '\'') {
          size_t end = body.find(c, p + 1);
          if (end == npos) return envelope;
          p = end + 1;
        } else if (c == '>') {
          // A start tag ending in "/>" is empty: it does not go a level deeper.
          empty = p > tagStart + 1 && body[p - 1] == '/';
          ++p;
          break;
        } else {
          ++p;
        }
      }
      at = p;
      // Only a sessionid that is a direct child of msg counts; one deeper down is passed over like
      // any other element.
      if (depth == 1 && name == "sessionid") {
        if (!empty) {
          // The id is the raw text up to the next '<', with no entity decoding or trimming.
          // "<sessionid/>" gives Given with an empty id.
          size_t end = body.find('<', at);
          if (end == npos) return envelope;
          envelope.sessionId = body.substr(at, end - at);
        }
        envelope.session = Envelope::Session::Given;
        return envelope;
      }
      if (!empty) ++depth;
    }
  }
}

// Whether the markup of `body` nests deeper than kMaxNestingDepth or holds more than
// kMaxElements elements. One pass: comments, instructions, declarations, CDATA sections and
// quoted attribute values are stepped over, and each start tag that is not empty goes one level
// down until its end tag. What is not well-formed is left to the parser.
bool beyondMarkupBounds(std::string_view body) {
  // Example: "<a><b/></a>" reaches depth 1 and counts 2 elements, since an empty tag counts as an
  // element but not as a level. An unclosed comment or instruction skips to the end of the body.
  constexpr size_t npos = std::string_view::npos;
  size_t depth = 0;
  size_t elements = 0;
  size_t at = 0;
  auto skipTo = [&](std::string_view close, size_t from) {
    size_t end = body.find(close, from);
    at = end == npos ? body.size() : end + close.size();
  };
  while ((at = body.find('<', at)) != npos) {
    std::string_view rest = body.substr(at);
    if (rest.starts_with("</")) {
      if (depth > 0) --depth;
      skipTo(">", at + 2);
    } else if (rest.starts_with("<!--")) {
      skipTo("-->", at + 4);
    } else if (rest.starts_with("<![CDATA[")) {
      skipTo("]]>", at + 9);
    } else if (rest.starts_with("<?")) {
      skipTo("?>", at + 2);
    } else if (rest.starts_with("<!")) {
      skipTo(">", at + 2);
    } else {
      size_t p = at + 1;
      while (p < body.size() && body[p] != '>') {
        if (body[p] == '"' || body[p] == '\'') {
          size_t end = body.find(body[p], p + 1);
          p = end == npos ? body.size() : end + 1;
        } else {
          ++p;
        }
      }
      // A start tag never closed cannot be counted fully; returning false leaves the message to
      // the parser, which rejects it.
      if (p >= body.size()) return false;
      if (body[p - 1] != '/' && ++depth > kMaxNestingDepth) return true;
      if (++elements > kMaxElements) return true;
      at = p + 1;
    }
  }
  return false;
}

// One password check at a time per slot, released however the check ends.
class SlotGuard {
 public:
  // Blocks in the constructor while every slot of the semaphore is taken. The destructor returns
  // the slot even when the password check throws.
  explicit SlotGuard(std::counting_semaphore<4>& slots) : slots_(slots) { slots_.acquire(); }
  ~SlotGuard() { slots_.release(); }
  SlotGuard(const SlotGuard&) = delete;
  SlotGuard& operator=(const SlotGuard&) = delete;

 private:
  std::counting_semaphore<4>& slots_;
};

// The base64 text of a stored file is written in pieces of this many bytes of the file (a
// multiple of 3, so that only the last piece is padded).
constexpr size_t kBinaryPiece = 48 * 1024;

// Padded base64 length: 4 bytes give (4 + 2) / 3 * 4 = 8 characters, and 0 bytes give 0.
size_t base64Length(size_t bytes) { return (bytes + 2) / 3 * 4; }

}  // namespace

// Counted in characters of the reply as sent, not in bytes of the stored file.
size_t Answer::size() const { return text.size() + (binary ? base64Length(binary->size()) : 0) + tail.size(); }

// Writes from `offset` to the end in calls of at most `limit` characters, walking through three
// segments: text, base64 of the file, then tail. Base64 is made on the fly from whole three-byte
// groups. limit is raised to at least 4 so that each call can carry one whole group. Returns false
// as soon as a file read or a write fails.
bool Answer::writeFrom(size_t offset, size_t limit, const std::function<bool(const char*, size_t)>& write) const {
  size_t end = size();
  limit = std::max<size_t>(limit, 4);
  while (offset < end) {
    if (offset < text.size()) {
      size_t length = std::min(limit, text.size() - offset);
      if (!write(text.data() + offset, length)) return false;
      offset += length;
      continue;
    }
    size_t encodedLength = binary ? base64Length(binary->size()) : 0;
    size_t inBinary = offset - text.size();
    if (inBinary < encodedLength) {
      // From the group of four characters that holds `offset`, a piece of whole groups.
      size_t group = inBinary / 4;
      size_t first = group * 3;
      // The piece is a multiple of 3 bytes except at the file's end, so pieces encode to the same
      // text as the whole file. Example: limit 100 and inBinary 10 give group 2 and first byte 6,
      // then up to 75 bytes (100 characters). The first 2 characters are skipped, so 98 are
      // written.
      size_t bytes = std::min({binary->size() - first, kBinaryPiece, std::max<size_t>(3, limit / 4 * 3)});
      std::vector<uint8_t> piece(bytes);
      // The file is read again on each pass; nothing is kept between calls, so each call costs one
      // read of at most kBinaryPiece bytes.
      if (!binary->read(first, piece.data(), bytes)) return false;
      std::string encoded = base64Encode(piece);
      size_t skip = inBinary - group * 4;
      size_t length = std::min(limit, encoded.size() - skip);
      if (!write(encoded.data() + skip, length)) return false;
      offset += length;
      continue;
    }
    size_t inTail = inBinary - encodedLength;
    // Past the base64 the offset falls in the tail, which closes the binary element and the
    // message.
    size_t length = std::min(limit, tail.size() - inTail);
    if (!write(tail.data() + inTail, length)) return false;
    offset += length;
  }
  return true;
}

// Builds the whole reply in memory. Each pass asks for kBinaryPiece / 3 * 4 characters, so one
// whole piece of the file is encoded per read. If the file cannot be read, a server-error status
// reply replaces everything.
std::string Answer::joined() const {
  if (!binary) return text + tail;
  std::string whole;
  whole.reserve(size());
  bool read = writeFrom(0, kBinaryPiece / 3 * 4, [&whole](const char* data, size_t length) {
    whole.append(data, length);
    return true;
  });
  if (!read) return statusReply(static_cast<int>(Status::ServerError), "Server error");
  return whole;
}

// An empty `now` falls back to utcNow. Passwords are checked with PasswordHasher::verify, and the
// sign-in limits run on the session table's clock.
MessageHandler::MessageHandler(Database& db, SessionTable& sessions, std::function<std::string()> now)
    : db_(db),
      sessions_(sessions),
      now_(now ? std::move(now) : std::function<std::string()>(utcNow)),
      check_(PasswordHasher::verify),
      signInLimits_(sessions.clock()) {}

Answer MessageHandler::answer(std::string_view body, const std::string& client) {
  // Bodies of kLargeBodyBytes or more wait for a slot of largeBodies_. The Release guard returns
  // the slot however parsed ends, including by an exception.
  if (body.size() < kLargeBodyBytes) return parsed(body, client);
  largeBodies_.acquire();
  struct Release {
    std::counting_semaphore<kLargeBodiesAtOnce>& slots;
    ~Release() { slots.release(); }
  } release{largeBodies_};
  return parsed(body, client);
}

Answer MessageHandler::parsed(std::string_view body, const std::string& client) {
  try {
    // A message that needs a session is refused before parsing when its envelope shows there
    // is none: no work for a client that never signed in.
    Envelope envelope = readEnvelope(body);
    // Only a read envelope with a known session state is checked here. When the pre-read could not
    // tell, the message is parsed and dispatch makes the same check on the parsed sessionid.
    if (envelope.read && envelope.session != Envelope::Session::Unknown &&
        (envelope.typeId == kSignOut || envelope.typeId == kSearch || envelope.typeId == kRequest ||
         envelope.typeId == kSubmit)) {
      if (envelope.session == Envelope::Session::Missing || !sessions_.use(std::string(envelope.sessionId)))
        return {refuse({Status::NoSession, "Not signed in or session expired"})};
    }
    // Runs before pugixml builds any tree, so a deep or huge message is refused without the parser
    // spending memory on it.
    if (beyondMarkupBounds(body)) return {refuse({Status::BadRequest, "Message is nested too deeply or too large"})};
    // Windows-1252 bytes, whatever the declaration says: each byte is one character.
    std::string text = withoutInnerDeclarations(body);
    // Every byte is taken as a Windows-1252 character and turned into UTF-8, so the parser below
    // can be told the buffer is UTF-8.
    if (hasHighBytes(text)) text = text::toUtf8(text);
    pugi::xml_document doc;
    // The parse is in place: the node names and text in `doc` point into `text`, which therefore
    // has to outlive every handler call below. parse_ws_pcdata_single keeps whitespace-only text
    // that is an element's only child, so a password made only of spaces is not lost.
    pugi::xml_parse_result parsed = doc.load_buffer_inplace(text.data(), text.size(),
                                                            pugi::parse_default | pugi::parse_ws_pcdata_single,
                                                            pugi::encoding_utf8);
    if (!parsed) return {refuse({Status::BadRequest, std::string("Message is not well-formed XML: ") + parsed.description()})};
    pugi::xml_node msg = doc.document_element();
    if (std::string_view(msg.name()) != "msg") return {refuse({Status::BadRequest, "Message has no msg element"})};
    pugi::xml_attribute type = msg.attribute("typeid");
    if (!type) return {refuse({Status::BadRequest, "Message has no typeid"})};
    std::string_view typeText = type.value();
    int typeId = 0;
    auto [end, ec] = std::from_chars(typeText.data(), typeText.data() + typeText.size(), typeId);
    // A typeid that is not wholly an int, such as "7x" or "", is an unknown type rather than a bad
    // request. A value that parses, even a negative one, is left to dispatch.
    if (ec != std::errc() || end != typeText.data() + typeText.size() || typeText.empty())
      return {refuse({Status::UnknownType, "Unknown message type"})};
    return dispatch(typeId, msg, client);
  } catch (const Refusal& r) {
    return {refuse(r)};
  } catch (const std::exception&) {
    return {refuse({Status::ServerError, "Server error"})};
  }
}

Answer MessageHandler::dispatch(int typeId, const pugi::xml_node& msg, const std::string& client) {
  // Signing in is the only type that needs no session. Sign-out closes the session it names; the
  // other three need sessions_.use to return the signed-in user, which submit records as the
  // submitter.
  if (typeId == kSignIn) return {signIn(msg, client)};
  if (typeId != kSignOut && typeId != kSearch && typeId != kRequest && typeId != kSubmit)
    return {refuse({Status::UnknownType, "Unknown message type"})};
  if (typeId == kSignOut) return {signOut(msg)};
  std::optional<std::string> user = sessions_.use(msg.child("sessionid").text().get());
  if (!user) return {refuse({Status::NoSession, "Not signed in or session expired"})};
  if (typeId == kSearch) return {search(msg)};
  if (typeId == kRequest) return request(msg);
  return {submit(msg, *user)};
}

// Gives the hash that a name with no user is checked against. An existing user's hash is
// preferred. With no users, one hash of 16 random bytes is made once under call_once, so
// concurrent first sign-ins share it.
std::string MessageHandler::standInHash() {
  if (std::optional<std::string> hash = db_.anyPasswordHash()) return *hash;
  // No users at all: a hash of the cost new users get.
  std::call_once(standInMade_, [this] {
    PasswordHasher hasher;
    unsigned char random[16];
    randombytes_buf(random, sizeof random);
    hasher.hash(std::string(reinterpret_cast<const char*>(random), sizeof random), standIn_);
  });
  return standIn_;
}

std::string MessageHandler::signIn(const pugi::xml_node& msg, const std::string& client) {
  pugi::xml_node login = required(msg, "login");
  std::string user = textOf(required(login, "user"), "The user name");
  std::string password = textOf(required(login, "pass"), "The password");
  // The limit is checked before any hash work, so a blocked client or name costs nothing. Only
  // failures are recorded below.
  if (!signInLimits_.admit(client, user))
    return refuse({Status::BadLogin, "Too many failed sign-ins; try again in a minute"});
  // An empty user name is never looked up and always ends as a failed sign-in.
  std::optional<std::string> hash = user.empty() ? std::nullopt : db_.passwordHash(user);
  bool good = false;
  {
    // A name that is no user's costs the same check as a wrong password, so the time of the
    // answer does not tell which names exist.
    std::string checked = hash ? *hash : standInHash();
    SlotGuard slot(hashSlots_);
    // An empty hash counts as no match without calling check_. Even a matching password fails when
    // the name had no hash of its own.
    bool matches = !checked.empty() && check_(password, checked);
    good = hash && matches;
  }
  if (!good) {
    signInLimits_.failed(client, user);
    return refuse({Status::BadLogin, "Invalid user name or password"});
  }
  ReplyWriter reply(kSignIn);
  // A session is opened only after the check passes, and its id goes back in the sessionid
  // element.
  reply.element("sessionid", sessions_.open(user));
  return reply.finish();
}

std::string MessageHandler::signOut(const pugi::xml_node& msg) {
  // A missing sessionid child reads as empty text, and close returning false for it, or for any
  // unknown id, gives NoSession.
  if (!sessions_.close(msg.child("sessionid").text().get()))
    return refuse({Status::NoSession, "Not signed in or session expired"});
  return statusReply(0, "Signed out");
}

std::string MessageHandler::search(const pugi::xml_node& msg) {
  pugi::xml_node query = required(required(msg, "sync"), "search");
  std::string_view matchText = query.attribute("match").value();
  // An absent or unrecognised match attribute means Contains. Only the exact text "true" makes the
  // search case-sensitive.
  TitleMatch match = matchText == "exact"    ? TitleMatch::Exact
                     : matchText == "fuzzy"  ? TitleMatch::Fuzzy
                     : matchText == "prefix" ? TitleMatch::Prefix
                                             : TitleMatch::Contains;
  bool caseSensitive = std::string_view(query.attribute("caseSensitive").value()) == "true";
  SearchLimits limits;
  limits.region = regionOf(query.child("region"));
  limits.from = dateLimit(query.child("date").child("from"));
  limits.to = dateLimit(query.child("date").child("to"));

  ReplyWriter reply(kSearch);
  // An image search ignores the title, region and date limits. If the first image is not the cheat
  // list, a placeholder with empty date and size 0 is put first. With no images at all, nothing is
  // inserted and the response is empty.
  if (pugi::xml_node rom = query.child("rom")) {
    // The downloadable images: the cheat list first, then the firmware. When only the
    // firmware is there, an empty cheat list entry keeps it in second place, where the client
    // looks for it.
    std::vector<ImageInfo> images = db_.images();
    reply.start("response");
    if (!images.empty() && images.front().id != kCheatListImageId)
      images.insert(images.begin(), ImageInfo{kCheatListImageId, "No cheat list", "", 0});
    for (const ImageInfo& image : images) {
      reply.start("rom").attribute("id", std::to_string(image.id));
      reply.element("name", image.name).element("date", image.date).end();
    }
    return reply.finish();
  }

  // When a search names both save and cheats, save is used.
  pugi::xml_node kind = query.child("save");
  bool cheats = false;
  if (!kind) {
    kind = query.child("cheats");
    cheats = true;
  }
  if (!kind) throw Refusal{Status::BadRequest, "Search names no save, rom or cheats"};
  std::string title = textOf(kind.child("title"), "The title");
  std::string description = textOf(kind.child("description"), "The description");
  // A search with no title is capped at kMaxRowsWithoutTitle rows.
  if (title.empty()) limits.maxRows = kMaxRowsWithoutTitle;
  // The database narrows the rows by the title (by an index for an exact or prefix match);
  // the match below decides, so the rows found are those the match alone would find. A fuzzy
  // match is worked out on the games' titles first, and only the rows of the games it keeps
  // are read.
  std::vector<TitleFilter> filters;
  // Fuzzy with a title yields one Game filter per matching game. If no game matches, no query runs
  // and the response is empty. Fuzzy with an empty title falls to the other branch with
  // Kind::None, so the database narrows nothing by title.
  if (match == TitleMatch::Fuzzy && !title.empty()) {
    for (const GameTitle& game : db_.gameTitles())
      if (titleMatches(game.title, title, match, caseSensitive))
        filters.push_back(TitleFilter{.kind = TitleFilter::Kind::Game, .folded = false, .text = {}, .gameId = game.id});
  } else {
    TitleFilter filter;
    filter.kind = match == TitleMatch::Exact    ? TitleFilter::Kind::Exact
                  : match == TitleMatch::Prefix ? TitleFilter::Kind::Prefix
                  : match == TitleMatch::Fuzzy  ? TitleFilter::Kind::None
                                                : TitleFilter::Kind::Contains;
    // Case-insensitive filters carry the folded title and say so, so that the database compares
    // folded text with folded text.
    filter.folded = !caseSensitive;
    filter.text = caseSensitive ? title : foldedTitle(title);
    filters.push_back(std::move(filter));
  }
  // Each game's match is worked out once: its rows come one after another.
  int64_t lastGame = 0;
  bool lastMatched = false;
  // Caches the last game's result: a run of rows from one game costs one titleMatches call.
  auto matches = [&](int64_t gameId, const std::string& gameTitle) {
    if (gameId != lastGame) {
      lastGame = gameId;
      lastMatched = titleMatches(gameTitle, title, match, caseSensitive);
    }
    return lastMatched;
  };

  reply.start("response");
  int64_t openGame = 0;
  // A new game element opens whenever the game id differs from the last one written. The first row
  // opens without closing anything, since openGame starts at 0.
  auto openGameEntry = [&](int64_t gameId, const std::string& gameTitle) {
    if (openGame == gameId) return;
    if (openGame != 0) reply.end().end();  // saves (or cheats), game
    reply.start("game");
    reply.start("title").attribute("id", std::to_string(gameId)).text(gameTitle).end();
    reply.start(cheats ? "cheats" : "saves");
    openGame = gameId;
  };
  for (const TitleFilter& filter : filters) {
    if (!cheats) {
      for (const SaveSummary& save : db_.findSaves(limits, filter)) {
        if (!matches(save.gameId, save.title)) continue;
        if (!titleMatches(save.description, description, TitleMatch::Contains, caseSensitive)) continue;
        openGameEntry(save.gameId, save.title);
        reply.start("save").attribute("id", std::to_string(save.id));
        reply.element("name", save.name).element("description", save.description);
        reply.element("region", save.region).element("date", save.date).end();
      }
    } else {
      for (const CheatListSummary& list : db_.findCheatLists(limits, filter)) {
        if (!matches(list.gameId, list.title)) continue;
        if (!titleMatches(list.comments, description, TitleMatch::Contains, caseSensitive)) continue;
        openGameEntry(list.gameId, list.title);
        reply.start("cheat").attribute("id", std::to_string(list.id));
        // The name shown for a cheat list is made from its comments with firstLine and 64.
        reply.element("name", firstLine(list.comments, 64)).element("description", list.comments);
        reply.element("region", list.region).element("language", list.language).element("date", list.date).end();
      }
    }
  }
  return reply.finish();
}

// Looks for save, then rom, then any other first element child as a holder of cheat ids; the first
// that is present decides.
Answer MessageHandler::request(const pugi::xml_node& msg) {
  pugi::xml_node what = required(msg, "request");
  std::unique_ptr<BlobReader> file;
  if (pugi::xml_node save = what.child("save")) {
    std::optional<int64_t> id = idOf(save.text().get());
    if (!id) throw Refusal{Status::BadRequest, "Bad save id"};
    file = db_.openSaveFile(*id);
    if (!file) throw Refusal{Status::NotFound, "No save of that id"};
  } else if (pugi::xml_node rom = what.child("rom")) {
    std::optional<int64_t> id = idOf(rom.text().get());
    if (!id) throw Refusal{Status::BadRequest, "Bad rom id"};
    // Only ids up to kFirmwareImageId are looked up. Larger ones stay without a file and are
    // refused as NotFound.
    if (*id <= kFirmwareImageId) file = db_.openImageSent(static_cast<int>(*id));
    if (!file) throw Refusal{Status::NotFound, "No image of that id"};
  } else if (pugi::xml_node ids = what.first_child(); ids.type() == pugi::node_element) {
    // Cheat ids: every "id" attribute and every <id> element below the request's element.
    std::vector<int64_t> wanted;
    auto take = [&](std::string_view text) {
      std::optional<int64_t> id = idOf(text);
      if (!id) throw Refusal{Status::BadRequest, "Bad cheat list id"};
      wanted.push_back(*id);
    };
    // Example: "<cheats><id>3</id><list id="5"/></cheats>" gives 3 and 5. Duplicates are kept, and
    // an element named id that also has an id attribute adds both values.
    for (pugi::xpath_node n : ids.select_nodes("descendant-or-self::*[@id] | descendant-or-self::id")) {
      pugi::xml_node node = n.node();
      if (std::string_view(node.name()) == "id") take(node.text().get());
      if (node.attribute("id")) take(node.attribute("id").value());
    }
    if (wanted.empty()) throw Refusal{Status::BadRequest, "Request names no save, rom or cheat list"};
    ReplyWriter reply(kRequest);
    reply.start("response");
    for (int64_t id : wanted) {
      CheatListSummary summary;
      std::string document;
      // One missing id refuses the whole request; no partial list is sent.
      if (!db_.cheatListDocument(id, summary, document)) throw Refusal{Status::NotFound, "No cheat list of that id"};
      reply.start("cheats").attribute("id", std::to_string(id));
      reply.element("title", summary.title).element("region", summary.region);
      reply.element("platform", summary.platform).element("comments", summary.comments);
      reply.element("language", summary.language).element("date", summary.date);
      pugi::xml_document stored;
      // The stored document's top-level nodes are copied into the document element; the parse
      // result is not checked.
      stored.load_buffer(document.data(), document.size(), pugi::parse_default, pugi::encoding_utf8);
      reply.start("document");
      for (pugi::xml_node child : stored.children()) reply.copy(child);
      reply.end().end();
    }
    return {reply.finish()};
  } else {
    throw Refusal{Status::BadRequest, "Request names no save, rom or cheat list"};
  }
  // The file's base64 text goes between the start and the end of the binary element.
  ReplyWriter reply(kRequest);
  Answer answer;
  // text ends inside the open binary element where the base64 goes, and tail closes it and the
  // message. writeFrom streams the file between them.
  answer.text = reply.start("binary").rawText("").cut();
  answer.binary = std::move(file);
  answer.tail = reply.end().finish();
  return answer;
}

std::string MessageHandler::submit(const pugi::xml_node& msg, const std::string& user) {
  pugi::xml_node what = required(msg, "submit");
  if (pugi::xml_node save = what.child("save")) {
    std::vector<uint8_t> file;
    // The save's title comes from the file header when it has one. The name is the first line of
    // the comments, falling back to the given title and then the header's title. The description
    // is the comments or else the header's comment.
    if (!base64Decode(required(save, "binary").text().get(), file))
      throw Refusal{Status::BadSubmission, "The save data is not base64"};
    SaveFileInfo info;
    std::string error;
    if (!readSaveFileHeader(file, info, error)) throw Refusal{Status::BadSubmission, "Not a save file: " + error};
    NewSave record;
    std::string title = textOf(save.child("title"), "The title");
    record.title = info.title.empty() ? title : info.title;
    std::string comments = withCrLf(textOf(save.child("comments"), "The comments"));
    record.name = firstLine(comments, 64);
    if (record.name.empty()) record.name = title.empty() ? record.title : title;
    record.description = comments.empty() ? withCrLf(info.comment) : comments;
    record.region = regionOf(save.child("region"));
    record.platform = textOf(save.child("platform"), "The platform");
    record.language = textOf(save.child("language"), "The language");
    record.date = now_();
    record.submittedBy = user;
    record.file = std::move(file);
    int64_t id = db_.addSave(record, error);
    // addSave returns 0 on failure; its error text is not passed on to the client.
    if (id == 0) throw Refusal{Status::ServerError, "The save could not be stored"};
    return statusReply(0, "Save stored as " + std::to_string(id));
  }
  pugi::xml_node cheats = required(what, "cheats");
  pugi::xml_node root;
  // The first element child of cheats is the document root. Text before it is skipped, and later
  // siblings are not stored.
  for (pugi::xml_node child : cheats.children())
    if (child.type() == pugi::node_element) {
      root = child;
      break;
    }
  if (!root) throw Refusal{Status::BadSubmission, "The cheat list is empty"};
  NewCheatList record;
  record.title = textOf(required(what, "title"), "The title");
  if (record.title.empty()) throw Refusal{Status::BadSubmission, "The cheat list names no game"};
  record.region = regionOf(what.child("region"));
  record.platform = textOf(what.child("platform"), "The platform");
  record.comments = withCrLf(textOf(what.child("comments"), "The comments"));
  record.language = textOf(what.child("language"), "The language");
  record.date = now_();
  record.submittedBy = user;
  struct Sink : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
  } sink;
  // Printed raw as UTF-8, with no indentation, and read back with encoding_utf8 when the list is
  // requested.
  root.print(sink, "", pugi::format_raw, pugi::encoding_utf8);
  record.document = std::move(sink.out);
  std::string error;
  int64_t id = db_.addCheatList(record, error);
  if (id == 0) throw Refusal{Status::ServerError, "The cheat list could not be stored"};
  return statusReply(0, "Cheat list stored as " + std::to_string(id));
}

}  // namespace tovrik::server
