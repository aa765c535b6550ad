#include "server/image_payloads.h"

namespace tovrik::server {

bool firmwareStream(const std::vector<uint8_t>& raw, std::vector<uint8_t>& stream, std::string& error) {
  if (raw.size() != kFirmwareSize) {
    error = "a firmware image is 131072 bytes, this one is " + std::to_string(raw.size());
    return false;
  }
  stream = raw;  // placeholder until the LZ77 codec is in place
  return true;
}

bool checkCheatList(const std::vector<uint8_t>& image, std::string& error) {
  if (image.size() < 12) {
    error = "not a cheat image";
    return false;
  }
  return true;
}

}  // namespace tovrik::server
