/*
 * Turns armed faults to and from one line of text each, and loads or stores a whole list as
 * "faults.txt" in a cartridge folder. The kind table serves both directions of the name lookup, so
 * each kind in it formats and parses under a single spelling. formatFault writes every field, so
 * parseFault reads its own output back, and loadFaults and storeFaults build on the two line
 * functions.
 */
#include "sim/fault_plan.h"

#include <array>
#include <sstream>

#include "app/atomic_file.h"
#include "app/number_text.h"

namespace tovrik::sim {
namespace {

struct KindName {
  FaultKind kind;
  std::string_view name;
};

// The count in the array type has to match the number of entries listed.
constexpr std::array<KindName, 12> kKindNames{{
    {FaultKind::Ack1, "ack1"},
    {FaultKind::Ack2, "ack2"},
    {FaultKind::Refuse, "refuse"},
    {FaultKind::Reply, "reply"},
    {FaultKind::Drop, "drop"},
    {FaultKind::Corrupt, "corrupt"},
    {FaultKind::Withhold, "withhold"},
    {FaultKind::WriteStall, "write-stall"},
    {FaultKind::Vanish, "vanish"},
    {FaultKind::BadCrc, "bad-crc"},
    {FaultKind::UiStatus, "ui-status"},
    {FaultKind::AccessDenied, "access-denied"},
}};

}  // namespace

std::string_view faultKindName(FaultKind kind) {
  for (const auto& entry : kKindNames) {
    if (entry.kind == kind) return entry.name;
  }
  // Only a kind missing from the table reaches this.
  return "?";
}

std::optional<FaultKind> faultKindFromName(std::string_view name) {
  for (const auto& entry : kKindNames) {
    if (entry.name == name) return entry.kind;
  }
  return std::nullopt;
}

std::string formatFault(const Fault& fault) {
  std::ostringstream line;
  line << faultKindName(fault.kind) << " direction=" << (fault.direction == Direction::ToPc ? "to-pc" : "to-cartridge")
       << " position=" << fault.position << " value=" << int(fault.value) << " count=" << fault.count
       << " delay=" << fault.delayMs;
  return line.str();
}

// Keys may come in any order and a repeated key keeps its last value; keys left out keep the
// defaults of Fault. For example "corrupt position=3 value=16" gives direction to-pc, count 1 and
// delay kWithholdForever.
std::optional<Fault> parseFault(std::string_view line) {
  std::istringstream words{std::string(line)};
  std::string word;
  if (!(words >> word)) return std::nullopt;
  const auto kind = faultKindFromName(word);
  if (!kind) return std::nullopt;
  Fault fault;
  fault.kind = *kind;
  while (words >> word) {
    const auto eq = word.find('=');
    // A word without '=' fails the whole line rather than being skipped.
    if (eq == std::string::npos) return std::nullopt;
    const std::string key = word.substr(0, eq);
    const std::string value = word.substr(eq + 1);
    uint32_t n = 0;
    if (key == "direction") {
      if (value != "to-pc" && value != "to-cartridge") return std::nullopt;
      fault.direction = value == "to-pc" ? Direction::ToPc : Direction::ToCartridge;
      continue;
    }
    // Direction is the only key with a textual value, so it is handled before the number is read.
    if (!app::parseNumber(value, n)) return std::nullopt;
    if (key == "position") {
      fault.position = n;
    } else if (key == "value") {
      // Value has to fit the one byte it is kept in; 256 fails the line.
      if (n > 0xFF) return std::nullopt;
      fault.value = static_cast<uint8_t>(n);
    } else if (key == "count") {
      fault.count = n;
    } else if (key == "delay") {
      fault.delayMs = n;
    } else {
      return std::nullopt;
    }
  }
  return fault;
}

bool loadFaults(const std::filesystem::path& folder, std::vector<Fault>& faults, std::string& error) {
  // On failure, faults still holds the lines that parsed before the bad one.
  faults.clear();
  const auto path = folder / "faults.txt";
  std::error_code ec;
  // A missing file is an empty plan, not an error.
  if (!std::filesystem::exists(path, ec)) return true;
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!app::readWholeFile(path, bytes, &reason)) {
    error = "cannot read " + path.string() + ": " + reason;
    return false;
  }
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    // Counts blank lines too, so the number in an error message matches the line in the file.
    ++number;
    if (line.empty()) continue;
    const auto fault = parseFault(line);
    if (!fault) {
      error = path.string() + ":" + std::to_string(number) + ": cannot read \"" + line + "\"";
      return false;
    }
    faults.push_back(*fault);
  }
  return true;
}

bool storeFaults(const std::filesystem::path& folder, const std::vector<Fault>& faults, std::string& error) {
  const auto path = folder / "faults.txt";
  std::error_code ec;
  // An empty plan is kept as no file; removing a file that is not there leaves ec clear, so that
  // case succeeds.
  if (faults.empty()) {
    std::filesystem::remove(path, ec);
    if (ec) error = "cannot remove " + path.string() + ": " + ec.message();
    return !ec;
  }
  std::string text;
  for (const auto& fault : faults) text += formatFault(fault) + "\n";
  std::string reason;
  if (!app::writeFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), &reason)) {
    error = "cannot write " + path.string() + ": " + reason;
    return false;
  }
  return true;
}

}  // namespace tovrik::sim
