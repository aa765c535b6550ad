/*
 * Builds the text of the firmware question from a FirmwareOffer. It names the offered and present
 * versions in dotted form, adds where the present firmware is kept, and ends with the Yes and No
 * choices.
 */
#include "window/firmware_question.h"

namespace tovrik::window {

std::string versionText(const cartridge::FirmwareVersion& version) {
  return std::to_string(version.first) + "." + std::to_string(version.second) + "." + std::to_string(version.third);
}

std::string firmwareQuestion(const cartridge::FirmwareOffer& offer) {
  std::string text = "New firmware for the cartridge is ready: version " + versionText(offer.offered) +
                     " replaces version " + versionText(offer.present) + ".\n";
  // An empty keptIn path leaves out the sentence about the kept copy.
  if (!offer.keptIn.empty()) {
    text += "A copy of the present firmware is kept first, in " + offer.keptIn.string() + ".\n";
  }
  text +=
      "The program ends when the update is done.\n\n"
      "Install the new firmware now?\n"
      "Yes: install it and write the cheats with it. No: write only the cheats; the firmware waits for a later "
      "write.";
  return text;
}

}  // namespace tovrik::window
