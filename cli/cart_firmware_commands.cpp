// cart firmware FILE [--force]: installs a raw firmware image (the cartridge's whole flash,
// 0x20000 bytes) and keeps the cartridge's cheats: the connect step, the cheat database read,
// then the save to the cartridge with the image pending. Before it flashes, the cartridge's
// present firmware is kept in <data root>/firmware/. Exit status: 0 updated, 1 failed, 3 not
// newer than the cartridge's firmware (the cheats are written back unchanged), 4 refused. A
// flash that does not read back as the image is a failure.

#include <ostream>

#include "app/atomic_file.h"
#include "cartridge/firmware_image.h"
#include "cartridge/headless_session.h"
#include "cli/cart_commands.h"
#include "link/cartridge_link.h"
#include "platform/settings_store.h"

namespace tovrik::cli {
namespace {

constexpr int kExitNotNewer = 3;
constexpr int kExitRefused = 4;
// An image's offsets are the low 24 bits of console ROM addresses, so no flash image is larger;
// a larger file is not read at all.
constexpr uint64_t kMostFirmwareFileBytes = 16 * 1024 * 1024;

int firmware(Context& ctx, Arguments& args) {
  const bool force = args.takeFlag("--force");
  const std::string file = args.take("FILE");
  args.expectEnd();
  std::vector<uint8_t> image;
  std::string error;
  if (!app::readWholeFile(file, image, &error, kMostFirmwareFileBytes)) return ctx.fail("cart firmware: " + error);

  return withCartridge(ctx, [&](CartridgeConnection& c) {
    cartridge::HeadlessSession headless(c.link(), ctx.ui(), ctx.settings(), ctx.progress(), ctx.dataRoot());
    // The cheats go into the new image, so they must be known first.
    if (!headless.services.refresh_cartridge_pane()) {
      headless.services.shutDown();
      if (!headless.session.connected) return kExitFailure;
      return ctx.fail("cart firmware: the cartridge's cheats could not be read, so nothing was installed");
    }
    // A local file has no server date: the "ROM timestamp" setting is left alone.
    headless.session.firmware = cartridge::PendingFirmware{std::move(image), std::nullopt, force};
    headless.session.modified = true;
    const auto result = headless.services.save_to_cartridge();
    headless.services.shutDown();
    if (!headless.services.keptFirmware().empty()) {
      ctx.err << "cart firmware: the cartridge's firmware before the update is kept as "
              << headless.services.keptFirmware().string() << '\n';
    }
    switch (result.firmware.value_or(cartridge::FirmwareOutcome::Failed)) {
      case cartridge::FirmwareOutcome::Updated: return kExitOk;
      case cartridge::FirmwareOutcome::Failed:
      case cartridge::FirmwareOutcome::NotVerified: return kExitFailure;
      case cartridge::FirmwareOutcome::NotDone:
        ctx.err << "cart firmware: the cartridge's firmware was kept (" << file
                << " is not newer, or the cartridge's own could not be read; --force skips the comparison)\n";
        // The cheats were written back in the plain way: a write that failed or does not read
        // back is a failure.
        if (!result.written) return ctx.fail("cart firmware: the cheats could not be written back whole");
        return kExitNotNewer;
      case cartridge::FirmwareOutcome::Refused: return kExitRefused;
    }
    return kExitFailure;
  });
}

const CommandRegistration kFirmware(CommandSpec{
    {"cart", "firmware"},
    "FILE [--force]",
    "install a firmware image, keeping the cartridge's cheats",
    "Installs the raw firmware image FILE (the cartridge's whole flash, 131072 bytes; online\n"
    "get-rom 2 --decompress writes one) and keeps the cartridge's cheats: the connect step, the\n"
    "cheat database read, then the cheats written into the new image. The image is installed only\n"
    "when it is newer than the cartridge's firmware (any of its three version fields greater);\n"
    "--force skips that comparison. Before the flash is programmed, the cartridge's present\n"
    "firmware is read back and kept in the data root as firmware/firmware-DATE-TIME.bin (its path\n"
    "is said on stderr), so that a bad image can be undone with another cart firmware --force; when\n"
    "it cannot be kept, nothing is installed. After an update, or its failure, the console's screen\n"
    "is not handed back: the cartridge starts again.\n"
    "The programmed flash is read back by its CRC; when it does not match the image, the user is\n"
    "offered to write it again (--yes: once) and the console's screen is handed back.\n"
    "Exit status: 0 updated; 1 failed (the port did not open, not connected, the cheats not read,\n"
    "the update broke off, or the flash does not match the image); 2 usage error; 3 not newer, or the cartridge's own version not\n"
    "readable: the firmware was kept and the cheats written back unchanged (1 when they could not be\n"
    "written back whole); 4 refused before\n"
    "anything was flashed: a damaged image, cheats too big for the new firmware, or the present\n"
    "firmware not kept.",
    {{"--force", ""}},
    false,
    firmware});

}  // namespace
}  // namespace tovrik::cli
