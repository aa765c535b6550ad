#pragma once
// Faults the virtual cartridge can be told to make, each armed for what comes next:
//   ack1 / ack2     the acknowledgement answered with `value` instead of 0x9A / 0x21
//   refuse          the command answered with 0x04
//   reply           the command answered with `value` (neither accepted nor refused)
//   drop            the byte at `position` of a direction is lost
//   corrupt         the byte at `position` of a direction arrives XORed with `value`
//   withhold        the byte at `position` of a direction (and all behind it) arrives `delayMs`
//                   later (by default never)
//   write-stall     the output report at `position` never completes
//   vanish          the device is gone from report `position` on (output reports and polls)
//   bad-crc         the CRC of a block reply (0xB2, 0xB4) is wrong
//   ui-status       0x77 answers `value` instead of 0x12
//   access-denied   the adapter is there but may not be opened (as without the udev rule)
// Positions count from 0, from the moment the fault is armed; for the faults of a reply (ack1,
// ack2, refuse, reply, ui-status) the position is how many chances they let pass first, and for
// bad-crc which CRC word of a save exchange it damages (0 the first, 1 the second). `count` is how many times a fault strikes (0: every time); byte and report faults
// strike once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrik::sim {

enum class FaultKind { Ack1, Ack2, Refuse, Reply, Drop, Corrupt, Withhold, WriteStall, Vanish, BadCrc, UiStatus, AccessDenied };
enum class Direction { ToCartridge, ToPc };

inline constexpr uint32_t kWithholdForever = 0xFFFFFFFF;

struct Fault {
  FaultKind kind = FaultKind::Refuse;
  Direction direction = Direction::ToPc;
  uint32_t position = 0;
  uint8_t value = 0;
  uint32_t count = 1;
  uint32_t delayMs = kWithholdForever;
};

std::string_view faultKindName(FaultKind kind);
std::optional<FaultKind> faultKindFromName(std::string_view name);

// One line: "kind key=value ..." (the form kept in the cartridge folder).
std::string formatFault(const Fault& fault);
std::optional<Fault> parseFault(std::string_view line);

// The faults armed for the next command, kept as "faults.txt" in the cartridge folder (no file
// when there are none).
bool loadFaults(const std::filesystem::path& folder, std::vector<Fault>& faults, std::string& error);
bool storeFaults(const std::filesystem::path& folder, const std::vector<Fault>& faults, std::string& error);

}  // namespace tovrik::sim
