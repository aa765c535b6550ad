/*
 * Implements the "online" command group: the signin, get-save and get-rom subcommands, the shared
 * reading of the logon, and OnlineSession, which drives the online component's Link. A session
 * must run start() (create the Link, then Initialize it with the provider document) before
 * signIn(), because signIn uses the Link start created. signIn sends an XML sign-in document built
 * from the 8-bit user name and password, and stores the logon only when the sign-in works. The
 * destructor signs out whenever the session is still signed in, so every early return below ends
 * the session. downloadImage opens a session, fetches a save or image, checks the bytes and writes
 * OUT atomically.
 */
#include "cli/online_commands.h"

#include <iostream>
#include <span>
#include <vector>

#include "app/application.h"
#include "app/atomic_file.h"
#include "cheats/lz77_codec.h"
#include "cli/library_paths.h"
#include "platform/com/utf16.h"
#include "platform/com/windows1252.h"
#include "platform/com/xml_document.h"
#include "platform/secret/libsecret_secret_store.h"
#include "platform/settings_store.h"
#include "saves/save_file.h"

namespace tovrik::cli {
namespace {

// The help text appends kLogonHelp, which is defined further down. It is a constant pointer to a
// literal, so it is constant-initialised and already set when this dynamic initialiser runs.
const CommandRegistration kOnline(CommandSpec{
    {"online"},
    "SUBCOMMAND [ARGS]",
    "the online database: sign in, search, downloads, updates",
    "The online database through the online component (component register writes its entry).\n" +
        std::string(kLogonHelp)});

// The program's 8-bit text widened unit by unit to the same value, as the sign-in document is.
std::u16string sameValueUnits(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size());
  // The byte goes through unsigned char first, so byte 0xE9 becomes unit 0x00E9 and not a
  // sign-extended 0xFFE9.
  for (const char b : bytes) units += static_cast<char16_t>(static_cast<unsigned char>(b));
  return units;
}

// Escapes only &, < and >, which is enough for element text. Each unit is handled once, so "a<b"
// becomes "a&lt;b" and no escape is escaped a second time.
std::u16string escapedUnits(std::string_view bytes) {
  std::u16string out;
  for (const char16_t c : sameValueUnits(bytes)) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Converts UTF-8 to Windows-1252 bytes. A character that cannot be converted is a usage error
// naming `what`, not a runtime failure.
std::string takeEightBit(std::string_view utf8, std::string_view what) {
  std::string bytes;
  if (!text::fromUtf8(utf8, bytes)) {
    throw UsageError(std::string(what) + " holds a character that Windows-1252 cannot write");
  }
  return bytes;
}

// GetSave or GetRom: sign in, download, write the bytes to OUT (or for --decompress the bytes
// their LZ77 stream holds), sign out.
int downloadImage(Context& ctx, Arguments& args, bool save) {
  // The logon is taken first. With --user this reads the password line from stdin before the
  // positional arguments are checked.
  OnlineLogin login = takeOnlineLogin(ctx, args);
  // The flag is taken only for get-rom. For get-save it stays among the arguments.
  const bool decompress = !save && args.takeFlag("--decompress");
  const std::string idText = args.take("ID");
  const std::string out = args.take("OUT");
  args.expectEnd();
  const uint32_t id = parseNumber(idText, "ID");
  // The id is passed as int32_t, so 2147483648 (0x80000000) would reach the component as a
  // negative number. It is refused here instead.
  if (id > 0x7FFFFFFFu) throw UsageError("ID must be at most 2147483647: '" + idText + "'");
  // OUT is checked before any session opens, so an unusable path costs no sign-in.
  if (!outFileUsable(ctx, out)) return kExitFailure;

  // From here, every return runs the session's destructor, which signs out.
  OnlineSession session(ctx);
  if (!session.open(login)) return kExitFailure;
  ComponentResult result;
  uint8_t* binary = nullptr;
  int32_t length = 0;
  com::BStringHolder comment;
  result.status = save ? session.link().GetSave(nullptr, static_cast<int32_t>(id), &result.code, comment.put(), &binary, &length)
                       : session.link().GetRom(nullptr, static_cast<int32_t>(id), &result.code, comment.put(), &binary, &length);
  result.comment = comment.str();
  // fail prints "<code> <comment>" on stderr and yields exit 1.
  if (!result.succeeded()) return session.fail(result);
  // The bytes belong to the component: they are written out before any other call.
  std::string error;
  // A null buffer gives an empty span whatever `length` says.
  const std::span<const uint8_t> bytes(binary, binary ? static_cast<size_t>(length) : 0);
  if (decompress) {
    // There is no decoded length when the bytes are not an LZ77 stream. Otherwise the output
    // buffer is sized to the length the stream declares.
    const auto decoded = cheats::Lz77Codec::decodedLength(bytes);
    if (!decoded) return ctx.fail("online get-rom: image " + idText + " is not an LZ77 stream; OUT was not written");
    std::vector<uint8_t> image(*decoded);
    // decompress reports how many bytes it produced. Fewer than declared means the stream was cut
    // short, and OUT is left untouched.
    if (cheats::Lz77Codec::decompress(bytes, image) < image.size()) {
      return ctx.fail("online get-rom: the LZ77 stream of image " + idText + " ends early; OUT was not written");
    }
    if (!app::writeFileAtomically(out, image, &error)) return ctx.fail("cannot write " + out + ": " + error);
    return kExitOk;
  }
  // A save that is not a whole save file is no download at all.
  if (save && !saves::checkWholeSave(bytes, "save " + idText, &error)) {
    return ctx.fail("online get-save: " + error + "; OUT was not written");
  }
  if (!app::writeFileAtomically(out, bytes, &error)) return ctx.fail("cannot write " + out + ": " + error);
  return kExitOk;
}

// This uses start() and signIn() rather than open(), so the sign-in's "<code> <comment>" line goes
// to stdout on success and on failure alike. The destructor then signs out.
int runSignin(Context& ctx, Arguments& args) {
  OnlineLogin login = takeOnlineLogin(ctx, args);
  args.expectEnd();
  OnlineSession session(ctx);
  if (!session.start()) return kExitFailure;
  const ComponentResult result = session.signIn(login);
  ctx.out << result.line() << '\n';
  return result.succeeded() ? kExitOk : kExitFailure;
}

const CommandRegistration kSignin(CommandSpec{
    {"online", "signin"},
    "[--server URL] [--user NAME]",
    "sign in and out; prints \"<code> <comment>\"",
    "Signs in and out again, and prints the component's answer to the sign-in, \"<code> <comment>\".\n" +
        std::string(kLogonHelp) +
        "Exit status: 0 the code is 0 (signed in); 1 otherwise, or the component not there; 2 usage\n"
        "error.",
    {kServerOption, kUserOption},
    false,
    runSignin});

const CommandRegistration kGetSave(CommandSpec{
    {"online", "get-save"},
    "[--server URL] [--user NAME] ID OUT",
    "download the save file of id ID into OUT",
    "Signs in and writes the save file of id ID (online search --ids prints the ids) to OUT,\n"
    "replaced atomically. A download that is not a whole save file (a header and the data length it\n"
    "gives) is refused and OUT left alone.\n" +
        std::string(kLogonHelp) +
        "Exit status: 0 written; 1 not signed in, no such save (\"<code> <comment>\" on stderr), not a\n"
        "whole save file, or OUT not written; 2 usage error.",
    {kServerOption, kUserOption},
    false,
    [](Context& ctx, Arguments& args) { return downloadImage(ctx, args, true); }});

const CommandRegistration kGetRom(CommandSpec{
    {"online", "get-rom"},
    "[--server URL] [--user NAME] ID OUT [--decompress]",
    "download image ID (1 the cheat list, 2 the firmware) into OUT",
    "Signs in and writes image ID to OUT as the server sends it: image 1 is the cheat list (a cheat\n"
    "image with two-byte counts), image 2 the firmware as its LZ77 stream. --decompress writes the\n"
    "bytes the LZ77 stream holds instead (for image 2 the firmware image that cart firmware takes);\n"
    "an image that is no LZ77 stream is then refused and OUT left alone.\n" +
        std::string(kLogonHelp) +
        "Exit status: 0 written; 1 not signed in, no such image, not an LZ77 stream, or OUT not\n"
        "written; 2 usage error.",
    {kServerOption, kUserOption, {"--decompress", ""}},
    false,
    [](Context& ctx, Arguments& args) { return downloadImage(ctx, args, false); }});

}  // namespace

const char* const kLogonHelp =
    "--server URL and --user NAME name the server and the user; the password is read from stdin\n"
    "(one line). Left out, they are the stored settings \"ServerURL\" and \"UserName\", and without\n"
    "--user the password kept in the desktop's secret store is used and stdin is not read. A sign-in\n"
    "that works stores what was given (the password only in the secret store).\n";

// Example: code 0 with comment "OK" gives "0 OK".
std::string ComponentResult::line() const { return std::to_string(code) + " " + text::utf16ToUtf8(comment); }

OnlineLogin takeOnlineLogin(Context& ctx, Arguments& args) {
  OnlineLogin login;
  const auto server = args.takeOption("--server");
  const auto user = args.takeOption("--user");
  login.serverGiven = server.has_value();
  login.userGiven = user.has_value();
  if (server) {
    login.server = *server;
  } else {
    // A stored URL is used only when --server is absent. An empty setting is a usage error, not an
    // empty server.
    login.server = text::toUtf8(ctx.settings().get(app::kServerUrlSetting));
    if (login.server.empty()) throw UsageError("missing --server URL (no \"ServerURL\" is stored)");
  }
  if (user) {
    login.user = takeEightBit(*user, "--user");
    std::string password;
    // At end of input the password is empty, and it is sent that way.
    std::getline(ctx.in, password);
    // Drops the carriage return of a CRLF line end, so a password piped from a Windows-style file
    // matches.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    login.password = takeEightBit(password, "the password");
    return login;
  }
  // Nothing is read from stdin: the stored logon is the whole logon.
  platform::LibsecretSecretStore secrets;
  const app::LogonDetails stored = app::readLogonDetails(ctx.settings(), secrets);
  if (stored.userName.empty()) throw UsageError("missing --user NAME (no \"UserName\" is stored)");
  // An empty stored password is refused, so no sign-in is attempted with a blank one.
  if (stored.password.empty()) {
    throw UsageError("no password is kept for " + text::toUtf8(stored.userName) +
                     "; give --user NAME and the password on stdin");
  }
  login.user = stored.userName;
  login.password = stored.password;
  return login;
}

void storeOnlineLogin(Context& ctx, const OnlineLogin& login, platform::SecretStore* secrets) {
  if (login.serverGiven) {
    std::string url;
    // A URL holding a character Windows-1252 cannot write is not stored, and no error is raised.
    if (text::fromUtf8(login.server, url)) ctx.settings().put(app::kServerUrlSetting, url);
  }
  // The user and password are stored only when --user was given and a store was passed. A stored
  // logon that was reused is not written back.
  if (login.userGiven && secrets) app::storeLogonDetails({login.user, login.password, true}, ctx.settings(), *secrets);
}

std::u16string initialisationDocumentText() {
  // A fixed document. It must parse as well-formed, or start() fails.
  return u"<?xml version=\"1.0\"?><init><provider id=\"6\">Kelvane</provider></init>";
}

std::u16string signinDocumentText(const std::string& user, const std::string& password) {
  // Example: user "a&b" with password "p" gives <user>a&amp;b</user><pass>p</pass>.
  return u"<?xml version=\"1.0\"?><signin><user>" + escapedUnits(user) + u"</user><pass>" + escapedUnits(password) +
         u"</pass></signin>";
}

OnlineSession::OnlineSession(Context& ctx) : ctx_(ctx) {}

OnlineSession::~OnlineSession() {
  // The destructor cannot return a status, so a failed sign-out is only reported on stderr.
  if (signedIn_) {
    const ComponentResult result = signOut();
    if (!result.succeeded()) ctx_.err << result.line() << '\n';
  }
}

bool OnlineSession::start() {
  std::string why;
  link_ = com::createInstance<vestrel::ILink>(vestrel::kClsidLink, vestrel::kIidILink, &why);
  if (!link_) {
    ctx_.err << "cannot create the online component: " << why << '\n';
    return false;
  }
  bool wellFormed = false;
  // A parse that yields no document and one that is not well-formed are treated alike, and
  // Initialize is never called.
  auto init = com::parseXmlDocument(initialisationDocumentText(), &wellFormed);
  if (!init || !wellFormed) {
    ctx_.err << "cannot create a DOM document\n";
    return false;
  }
  ComponentResult result;
  com::BStringHolder comment;
  result.status = link_->Initialize(init.get(), &result.code, comment.put());
  result.comment = comment.str();
  if (!result.succeeded()) {
    fail(result);
    return false;
  }
  return true;
}

ComponentResult OnlineSession::signIn(const OnlineLogin& login) {
  ComponentResult result;
  bool wellFormed = false;
  auto details = com::parseXmlDocument(signinDocumentText(login.user, login.password), &wellFormed);
  const std::u16string url = text::utf8ToUtf16(login.server);
  com::BStringHolder comment;
  result.status = link_->SigninUser(details.get(), url.c_str(), &result.code, comment.put());
  result.comment = comment.str();
  // The flag follows this result, so the destructor signs out only after a sign-in that worked.
  signedIn_ = result.succeeded();
  if (signedIn_) {
    // The logon is stored only after the server accepted it.
    platform::LibsecretSecretStore secrets;
    storeOnlineLogin(ctx_, login, &secrets);
  }
  return result;
}

ComponentResult OnlineSession::signOut() {
  ComponentResult result;
  // Without a sign-in or a Link, nothing is called and a default result is returned.
  if (!signedIn_ || !link_) return result;
  com::BStringHolder comment;
  result.status = link_->SignoutUser(&result.code, comment.put());
  result.comment = comment.str();
  // The flag is cleared even when SignoutUser fails, so the destructor does not try again.
  signedIn_ = false;
  return result;
}

int OnlineSession::fail(const ComponentResult& result) {
  ctx_.err << result.line() << '\n';
  return kExitFailure;
}

// On a failed sign-in, the failure line goes to stderr, unlike runSignin, which prints it on
// stdout.
bool OnlineSession::open(const OnlineLogin& login) {
  if (!start()) return false;
  const ComponentResult result = signIn(login);
  if (!result.succeeded()) {
    fail(result);
    return false;
  }
  return true;
}

}  // namespace tovrik::cli
