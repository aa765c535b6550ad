#include "cli/online_commands.h"

#include <iostream>
#include <map>
#include <span>
#include <vector>

#include "app/atomic_file.h"
#include "platform/com/utf16.h"
#include "platform/com/windows1252.h"
#include "platform/com/xml_document.h"

namespace tovrik::cli {
namespace {

std::map<std::string, OnlineSubcommand>& subcommands() {
  static std::map<std::string, OnlineSubcommand> registry;
  return registry;
}

void printSubcommands(std::ostream& out) {
  out << "usage: tovrik-cli online SUBCOMMAND ...\n"
         "the password is read from stdin (one line)\n"
         "subcommands:\n";
  for (const auto& [word, sub] : subcommands()) out << "  " << sub.usage << '\n';
}

int runOnline(Context& ctx, Arguments& args) {
  const auto word = args.takeOptional();
  if (!word || *word == "--help") {
    printSubcommands(word ? ctx.out : ctx.err);
    return word ? kExitOk : kExitUsage;
  }
  const auto found = subcommands().find(*word);
  if (found == subcommands().end()) {
    ctx.err << "tovrik-cli online: unknown subcommand '" << *word << "'\n";
    printSubcommands(ctx.err);
    return kExitUsage;
  }
  try {
    return found->second.run(ctx, args);
  } catch (const UsageError& e) {
    ctx.err << "tovrik-cli online " << found->first << ": " << e.what() << "\nusage: tovrik-cli " << found->second.usage
            << '\n';
    return kExitUsage;
  }
}

const CommandRegistration onlineCommand(Command{
    "online", "online SUBCOMMAND --server URL --user NAME ... (tovrik-cli online --help lists them)", runOnline});

// The program's 8-bit text widened unit by unit to the same value, as the sign-in document is.
std::u16string sameValueUnits(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size());
  for (const char b : bytes) units += static_cast<char16_t>(static_cast<unsigned char>(b));
  return units;
}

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

std::string takeEightBit(std::string_view utf8, std::string_view what) {
  std::string bytes;
  if (!text::fromUtf8(utf8, bytes)) {
    throw UsageError(std::string(what) + " holds a character that Windows-1252 cannot write");
  }
  return bytes;
}

// GetSave or GetRom: sign in, download, write the bytes to OUT, sign out.
int downloadImage(Context& ctx, Arguments& args, bool save) {
  OnlineLogin login = takeOnlineLogin(ctx, args);
  const std::string idText = args.take("ID");
  const std::string out = args.take("OUT");
  args.expectEnd();
  const uint32_t id = parseNumber(idText, "ID");
  if (id > 0x7FFFFFFFu) throw UsageError("ID must be at most 2147483647: '" + idText + "'");

  OnlineSession session(ctx);
  if (!session.open(login)) return kExitFailure;
  ComponentResult result;
  uint8_t* binary = nullptr;
  int32_t length = 0;
  com::BStringHolder comment;
  result.status = save ? session.link().GetSave(nullptr, static_cast<int32_t>(id), &result.code, comment.put(), &binary, &length)
                       : session.link().GetRom(nullptr, static_cast<int32_t>(id), &result.code, comment.put(), &binary, &length);
  result.comment = comment.str();
  if (!result.succeeded()) return session.fail(result);
  // The bytes belong to the component: they are written out before any other call.
  std::string error;
  const std::span<const uint8_t> bytes(binary, binary ? static_cast<size_t>(length) : 0);
  if (!app::writeFileAtomically(out, bytes, &error)) return ctx.fail("cannot write " + out + ": " + error);
  return kExitOk;
}

int runSignin(Context& ctx, Arguments& args) {
  OnlineLogin login = takeOnlineLogin(ctx, args);
  args.expectEnd();
  OnlineSession session(ctx);
  if (!session.start()) return kExitFailure;
  const ComponentResult result = session.signIn(login);
  ctx.out << result.line() << '\n';
  return result.succeeded() ? kExitOk : kExitFailure;
}

const OnlineSubcommandRegistration signinSubcommand(
    {"signin", "online signin --server URL --user NAME  (prints \"<code> <comment>\"; exit 0 when the code is 0)",
     runSignin});
const OnlineSubcommandRegistration getSaveSubcommand(
    {"get-save", "online get-save --server URL --user NAME ID OUT",
     [](Context& ctx, Arguments& args) { return downloadImage(ctx, args, true); }});
const OnlineSubcommandRegistration getRomSubcommand(
    {"get-rom", "online get-rom --server URL --user NAME ID OUT",
     [](Context& ctx, Arguments& args) { return downloadImage(ctx, args, false); }});

}  // namespace

OnlineSubcommandRegistration::OnlineSubcommandRegistration(OnlineSubcommand subcommand) {
  std::string word = subcommand.word;
  subcommands().emplace(std::move(word), std::move(subcommand));
}

std::string ComponentResult::line() const { return std::to_string(code) + " " + text::utf16ToUtf8(comment); }

OnlineLogin takeOnlineLogin(Context& ctx, Arguments& args) {
  OnlineLogin login;
  const auto server = args.takeOption("--server");
  if (!server) throw UsageError("missing --server URL");
  const auto user = args.takeOption("--user");
  if (!user) throw UsageError("missing --user NAME");
  login.server = *server;
  login.user = takeEightBit(*user, "--user");
  std::string password;
  std::getline(ctx.in, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  login.password = takeEightBit(password, "the password");
  return login;
}

std::u16string initialisationDocumentText() {
  return u"<?xml version=\"1.0\"?><init><provider id=\"6\">Kelvane</provider></init>";
}

std::u16string signinDocumentText(const std::string& user, const std::string& password) {
  return u"<?xml version=\"1.0\"?><signin><user>" + escapedUnits(user) + u"</user><pass>" + escapedUnits(password) +
         u"</pass></signin>";
}

OnlineSession::OnlineSession(Context& ctx) : ctx_(ctx) {}

OnlineSession::~OnlineSession() {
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
  signedIn_ = result.succeeded();
  return result;
}

ComponentResult OnlineSession::signOut() {
  ComponentResult result;
  if (!signedIn_ || !link_) return result;
  com::BStringHolder comment;
  result.status = link_->SignoutUser(&result.code, comment.put());
  result.comment = comment.str();
  signedIn_ = false;
  return result;
}

int OnlineSession::fail(const ComponentResult& result) {
  ctx_.err << result.line() << '\n';
  return kExitFailure;
}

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
