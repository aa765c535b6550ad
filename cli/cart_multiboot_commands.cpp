// cart multiboot FILE: sends a multiboot game to the console, as a file dropped on the program
// does: no connect step. A file over 0x40000 bytes is refused before the port is even opened;
// every failure ends with "Unable to upload multiboot game" on stderr and status 1.

#include <ostream>

#include "app/atomic_file.h"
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
    uint64_t length = 0;
    std::string error;
    if (!app::regularFileSize(file, length, &error)) {
      ctx.err << "Cannot open file\n" << error << '\n';
      return failed();
    }
    if (length > cartridge::kMultibootMaxBytes) {
      ctx.err << "Game too big\n" << file << " is larger than " << cartridge::kMultibootMaxBytes << " bytes\n";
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
