/*
 * Finds the offset table and information block inside a firmware image by following addresses
 * stored in the image itself. Each address is checked against the image length before it is used.
 * The version fields are then read from the information block and compared.
 */
#include "cartridge/firmware_image.h"

#include "app/byte_order.h"
#include "cartridge/cartridge_services.h"

namespace tovrik::cartridge {

std::optional<uint32_t> imageOffset(uint32_t address, uint32_t size, uint32_t imageLength) {
  // Only the low 24 bits of a ROM address count, so the ROM's mirrors name the same byte.
  const uint32_t offset = (address - kRomStart) & kImageOffsetMask;
  // The first test keeps the subtraction from wrapping. For example, offset 0x1FFF0 with size 0x20
  // in a 0x20000 image leaves only 0x10 bytes, so it is refused.
  if (offset > imageLength || size > imageLength - offset) return std::nullopt;
  return offset;
}

std::optional<FirmwareImageLayout> locateFirmwareLayout(std::span<const uint8_t> image) {
  if (image.size() != kFirmwareImageBytes) return std::nullopt;
  const auto length = static_cast<uint32_t>(image.size());
  const auto table = imageOffset(app::readLittleLong(image, kImageVectorTableOffset), kOffsetTableBytes, length);
  if (!table) return std::nullopt;
  // The info block's address is a word of the table just located, so the table's bounds check must
  // pass before this read.
  const auto info = imageOffset(app::readLittleLong(image, *table + link::offsetTableWord(kOffsetTableInfoWord)), kInfoBlockBytes, length);
  if (!info) return std::nullopt;
  return FirmwareImageLayout{*table, *info};
}

FirmwareVersion readVersion(std::span<const uint8_t> infoBlock) {
  FirmwareVersion version;
  version.first = static_cast<int8_t>(infoBlock[link::kInfoFirstVersion]);
  version.second = static_cast<int8_t>(infoBlock[link::kInfoSecondVersion]);
  version.third = static_cast<int32_t>(app::readLittleLong(infoBlock, link::kInfoThirdVersion));
  return version;
}

bool isNewer(const FirmwareVersion& image, const FirmwareVersion& cartridge) {
  // For example, image 1.5.0 against cartridge 2.0.0 counts as newer, because 5 > 0 even though 1
  // < 2.
  return image.first > cartridge.first || image.second > cartridge.second || image.third > cartridge.third;
}

}  // namespace tovrik::cartridge
