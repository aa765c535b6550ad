// cart multiboot FILE: sends a multiboot game to the console, as a file dropped on the program
// does: no connect step. A file over 0x40000 bytes is refused before the port is even opened;
// every failure ends with "Unable to upload multiboot game" on stderr and status 1.

#include <fstream>
#include <ostream>

#include "cartridge/multiboot_upload.h"
#include "cli/cart_commands.h"
#include "platform/ui.h"

namespace tovrik::cli {
namespace {

int multiboot(Context& ctx, Arguments& args) {
  const std::string file = args.take("FILE");
  args.expectEnd();
  auto failed = [&] {
    ctx.ui().messageBox(cartridge::kMultibootFailedMessage, cartridge::kMultibootCaption, platform::MessageIcon::Stop,
                        platform::MessageButtons::Ok);
    return kExitFailure;
  };
  {
    std::ifstream game(file, std::ios::binary | std::ios::ate);
    if (!game) {
      ctx.err << "Cannot open file\n";
      return failed();
    }
    const std::streamoff length = game.tellg();
    if (length < 0 || static_cast<uint64_t>(length) > cartridge::kMultibootMaxBytes) {
      ctx.err << (length < 0 ? "Cannot open file\n" : "Game too big\n");
      return failed();
    }
  }
  bool uploaded = false;
  const int status = withCartridge(ctx, [&](CartridgeConnection& c) {
    uploaded = cartridge::GBA_UploadMultiboot(c.link(), file);
    return uploaded ? kExitOk : kExitFailure;
  });
  if (!uploaded) return failed();
  return status;
}

const CommandRegistration kMultiboot(CommandSpec{
    {"cart", "multiboot"},
    "FILE",
    "send a multiboot game to the console",
    "Sends the multiboot game FILE (at most 262144 bytes) to the console, as a file dropped on the\n"
    "program is sent: no connect step. A larger file is refused before the port is opened.\n"
    "Exit status: 0 sent; 1 not sent (\"Unable to upload multiboot game\" on stderr); 2 usage error.",
    {},
    false,
    multiboot});

}  // namespace
}  // namespace tovrik::cli
