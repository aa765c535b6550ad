#pragma once
// The question WRITE asks before it installs a pending firmware: which firmware replaces which,
// that the present one is kept and where, that the program ends afterwards, and now or later.

#include <string>
#include <string_view>

#include "cartridge/cartridge_services.h"

namespace tovrik::window {

inline constexpr std::string_view kFirmwareQuestionCaption = "Cartridge firmware update";

// "1.0.1": the three version fields, first to third.
std::string versionText(const cartridge::FirmwareVersion& version);
// Yes installs now, No writes only the cheats and keeps the firmware for a later WRITE.
std::string firmwareQuestion(const cartridge::FirmwareOffer& offer);

}  // namespace tovrik::window
