// cart cheats pull OUT: reads the cartridge's cheat database and writes it as a cheat image with
// two-byte counts. cart cheats push IN: writes the database of such an image to the cartridge
// and prints the share of the cheat memory in use afterwards ("42%"). Both run the connect
// step first and hand the console screen back at the end.

#include <ostream>

#include "app/atomic_file.h"
#include "cartridge/headless_session.h"
#include "cheats/cheat_image.h"
#include "cli/cart_commands.h"
#include "cli/library_paths.h"
#include "link/cartridge_link.h"
#include "platform/settings_store.h"

namespace tovrik::cli {
namespace {

// Larger than any cheat image may be, so a wrong file is refused before it is read whole.
constexpr uintmax_t kMostImageFileBytes = cheats::CheatImage::kBufferLimit;

int pull(Context& ctx, Arguments& args) {
  const std::string outFile = args.take("OUT");
  args.expectEnd();
  if (!outFileUsable(ctx, outFile)) return kExitFailure;
  return withCartridge(ctx, [&](CartridgeConnection& c) {
    cartridge::HeadlessSession headless(c.link(), ctx.ui(), ctx.settings(), ctx.progress());
    const bool read = headless.services.refresh_cartridge_pane();
    headless.services.shutDown();
    if (!read) return ctx.fail("cart cheats pull: the cartridge's cheat database could not be read");
    std::vector<uint8_t> image;
    std::string error;
    if (!cheats::CheatImage::build(headless.cheats.toRecords(), cheats::CountWidth::TwoBytes, image, &error)) {
      return ctx.fail("cart cheats pull: " + error);
    }
    if (!app::writeFileAtomically(outFile, image, &error)) return ctx.fail("cart cheats pull: " + error);
    return kExitOk;
  });
}

bool readImageFile(Context& ctx, const std::string& file, std::vector<cheats::CheatImageGame>& games) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (!ec && size > kMostImageFileBytes) {
    ctx.fail("cart cheats push: " + file + " is larger than any cheat image");
    return false;
  }
  std::vector<uint8_t> image, body;
  std::string error;
  if (!app::readWholeFile(file, image, &error, cheats::CheatImage::kBufferLimit)) {
    ctx.fail("cart cheats push: " + error);
    return false;
  }
  if (!cheats::CheatImage::verify(image) || !cheats::CheatImage::unpack(image, body, &error)) {
    ctx.fail("cart cheats push: " + file + " is not a cheat image" + (error.empty() ? "" : ": " + error));
    return false;
  }
  // A body read with the wrong count width, or cut short, would otherwise load as an empty or
  // partial list and replace the cartridge's cheats with it.
  if (!cheats::CheatImage::parse(body, cheats::CountWidth::TwoBytes, games, &error)) {
    std::string message = "cart cheats push: ";
    message += file;
    message += " is not a cheat database with two-byte counts: ";
    message += error;
    ctx.fail(message);
    return false;
  }
  // The cartridge keeps one-byte counts: a database that does not fit is refused unsent.
  std::vector<uint8_t> cartridgeImage;
  if (!cheats::CheatImage::build(games, cheats::CountWidth::OneByte, cartridgeImage, &error)) {
    ctx.fail("cart cheats push: " + file + " does not fit the cartridge: " + error);
    return false;
  }
  return true;
}

int push(Context& ctx, Arguments& args) {
  const std::string inFile = args.take("IN");
  args.expectEnd();
  std::vector<cheats::CheatImageGame> games;
  if (!readImageFile(ctx, inFile, games)) return kExitFailure;
  return withCartridge(ctx, [&](CartridgeConnection& c) {
    cartridge::HeadlessSession headless(c.link(), ctx.ui(), ctx.settings(), ctx.progress());
    if (!headless.services.ensure_connected()) {
      headless.services.shutDown();  // a connect step that locked the screen hands it back
      return kExitFailure;
    }
    headless.cheats.loadRecords(games, true);
    headless.session.modified = true;
    const auto result = headless.services.save_to_cartridge();
    const bool handedBack = headless.services.shutDown();
    if (!result.written) return kExitFailure;
    if (!result.usageRead) {
      return ctx.fail("cart cheats push: the cheats were written, but the cartridge did not say how much of its "
                      "cheat memory is in use");
    }
    if (!handedBack) return ctx.fail("cart cheats push: the cheats were written, but the console's screen was not handed back");
    ctx.out << headless.session.cheat_memory_percent << "%\n";
    return kExitOk;
  });
}

const CommandRegistration kCheats(CommandSpec{
    {"cart", "cheats"},
    "pull|push FILE",
    "the cartridge's cheat database",
    "The cartridge's cheat database, after the connect step; the console's screen is handed back at\n"
    "the end. The files are cheat images with two-byte counts, as the PC database and cheats\n"
    "import/export use them."});

const CommandRegistration kPull(CommandSpec{
    {"cart", "cheats", "pull"},
    "OUT",
    "write the cartridge's cheat database to OUT as a cheat image",
    "Reads the cartridge's cheat database and writes it to OUT as a cheat image with two-byte\n"
    "counts (replaced atomically; cheats export prints it as JSON).\n"
    "Exit status: 0 written; 1 not connected, not read (a damaged database says \"CRC Failure\"), or\n"
    "OUT not written; 2 usage error.",
    {},
    false,
    pull});

const CommandRegistration kPush(CommandSpec{
    {"cart", "cheats", "push"},
    "IN",
    "write the cheat database of IN to the cartridge; prints the share of cheat memory used",
    "Writes the cheat database of the image IN (two-byte counts, as cart cheats pull and cheats\n"
    "import write it) to the cartridge. An image that is no cheat image, or whose games do not fit\n"
    "the cartridge's one-byte counts, is refused before the port is opened. Prints one line: the\n"
    "share of the cartridge's cheat memory in use afterwards, a whole percent rounded down (\"42%\").\n"
    "The written cheat area is read back by its CRC; when it does not match, the cartridge's copy is\n"
    "damaged and the user is offered to write it again (--yes: once).\n"
    "Exit status: 0 written; 1 refused, not connected, too big for the cartridge's cheat area, not\n"
    "written or damaged, the usage not answered, or the screen not handed back; 2 usage error.",
    {},
    false,
    push});

}  // namespace
}  // namespace tovrik::cli
