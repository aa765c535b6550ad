#pragma once
// Where things are inside a firmware image: the image is the cartridge's whole flash, and the
// console ROM address A sits at image offset A - 0x08000000, of which only the low 24 bits
// count. The long at offset 0xC4 is the image's own vector table address, exactly as on the
// cartridge. The information block's fields are those of link/rom_layout.h.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tovrik::cartridge {

inline constexpr uint32_t kFirmwareImageBytes = 0x20000;
inline constexpr uint32_t kImageVectorTableOffset = 0xC4;
inline constexpr uint32_t kImageOffsetMask = 0x00FFFFFF;

inline constexpr std::string_view kFirmwareUpdatedMessage =
    "Your GBA has been updated with the latest firmware\nThe application must exit now\n";
inline constexpr std::string_view kFirmwareFailedMessage =
    "Flash updating failed\nPlease check you cable connections\nTurn off your GBA and try the procedure again.";
inline constexpr std::string_view kFirmwareNotVerifiedQuestion =
    "The firmware on the GBA does not match the image that was sent: the update did not take\nDo not turn off "
    "your GBA\n\nWrite the firmware again?";
inline constexpr std::string_view kFirmwareNotVerifiedMessage =
    "The firmware on the GBA does not match the image that was sent: the update did not take\nDo not turn off "
    "your GBA: save to the GBA again to send the firmware again";
inline constexpr std::string_view kFirmwareCheatsTooBigMessage =
    "The cheat database is too big\nPlease delete some unused cheats and try again";
inline constexpr std::string_view kFirmwareDamagedMessage =
    "The downloaded firmware is damaged and was not installed";

struct FirmwareVersion {
  int8_t first = 0;
  int8_t second = 0;
  int32_t third = 0;
};

// The image offset of `size` bytes at console address `address`; none unless they lie wholly
// inside an image of `imageLength` bytes.
std::optional<uint32_t> imageOffset(uint32_t address, uint32_t size, uint32_t imageLength);

// The offsets of an image's global-offset table and information block; none unless the image is
// exactly kFirmwareImageBytes long and both lie wholly inside it.
struct FirmwareImageLayout {
  uint32_t tableOffset = 0;
  uint32_t infoOffset = 0;
};
std::optional<FirmwareImageLayout> locateFirmwareLayout(std::span<const uint8_t> image);

FirmwareVersion readVersion(std::span<const uint8_t> infoBlock);
// Newer as soon as any one field is greater, each compared on its own.
bool isNewer(const FirmwareVersion& image, const FirmwareVersion& cartridge);

}  // namespace tovrik::cartridge
