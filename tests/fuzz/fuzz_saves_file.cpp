// Save files and raw saves from anywhere (disk, downloads, emulators): the header is read, its
// fields survive a write, a raw save import either refuses or builds a whole file of the type's
// size, and an export gives back the data it was built from.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "saves/save_file.h"

using namespace tovrik::saves;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  (void)displayName(std::string(reinterpret_cast<const char*>(data), size));
  if (size < kHeaderSize) return 0;

  HeaderBytes raw;
  std::copy_n(data, kHeaderSize, raw.begin());
  const SaveHeader header = SaveHeader::parse(raw);
  const SaveHeader again = SaveHeader::parse(header.bytes());
  if (again.gameId != header.gameId || again.title != header.title || again.saveType != header.saveType ||
      again.checksum != header.checksum || again.dataLength != header.dataLength || again.chipId != header.chipId ||
      again.comment != header.comment.substr(0, kCommentLimit)) {
    std::abort();
  }

  LoadedSave save;
  save.header = raw;
  save.data.assign(data + kHeaderSize, data + size);
  (void)checkRestorable(save, "fuzz.qbk");
  const std::vector<uint8_t> exported = exportRaw(save, data[0] & 1);
  if (exported.size() != save.data.size()) std::abort();

  std::vector<uint8_t> file;
  std::string error;
  const bool swap = data[1] & 1;
  if (importRaw(raw, input.subspan(kHeaderSize), swap, file, &error)) {
    const uint32_t typeSize = saveTypeDataSize(header.saveType);
    if (file.size() != kHeaderSize + typeSize) std::abort();
    LoadedSave imported;
    std::copy_n(file.begin(), kHeaderSize, imported.header.begin());
    imported.data.assign(file.begin() + long(kHeaderSize), file.end());
    if (imported.fields().dataLength != typeSize || !checkRestorable(imported, "fuzz.qbk")) std::abort();
    // Export with the same block order gives the raw data back (all of it but a clock footer
    // that may have been dropped).
    const std::vector<uint8_t> back = exportRaw(imported, swap);
    const size_t rawSize = size - kHeaderSize;
    const size_t sure = rawSize > kClockFooterSize ? rawSize - kClockFooterSize : rawSize;
    for (size_t i = 0; i < sure; ++i) {
      if (back[i] != data[kHeaderSize + i]) std::abort();
    }
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
