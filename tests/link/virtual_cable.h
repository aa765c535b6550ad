#pragma once
// The real link objects wired to the virtual cartridge through the virtual HID backend, on the
// manual clock, with the diagnostic lines and the reports on the wire recorded.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/fake_ui.h"
#include "link/cartridge_link.h"
#include "link/hid_report_trace.h"
#include "platform/virtual/manual_clock.h"
#include "sim/virtual_cartridge.h"
#include "sim/virtual_hid_backend.h"

namespace tovrik::testing {

// The virtual cartridge behind the virtual HID backend, on the manual clock, with the reports on
// the wire (through `trace`) and the diagnostic lines recorded: what a link under test is wired to.
struct VirtualWire {
  link::CartridgeLinkOptions linkOptions(std::optional<link::AdapterIdentity> identity = std::nullopt) {
    link::CartridgeLinkOptions o;
    o.identity = identity;
    o.bus = &bus;
    o.diagnostics = &lines;
    return o;
  }

  void clearRecords() {
    lines.str("");
    reports.str("");
  }

  // The reports on the wire, one per line ("OUT ..." / "IN ...").
  std::vector<std::string> reportLines() const {
    std::vector<std::string> result;
    std::istringstream in(reports.str());
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }
  std::vector<std::string> outReports() const {
    std::vector<std::string> result;
    for (const auto& line : reportLines()) {
      if (line.rfind("OUT ", 0) == 0) result.push_back(line.substr(4));
    }
    return result;
  }
  // What the PC sent, as one byte string of all output report payloads in order.
  std::vector<uint8_t> sentBytes() const {
    std::vector<uint8_t> bytes;
    for (const auto& p : sentPayloads()) bytes.insert(bytes.end(), p.begin(), p.end());
    return bytes;
  }
  // The data bytes the PC sent, one entry per output report of kind 0x80.
  std::vector<std::vector<uint8_t>> sentPayloads() const {
    std::vector<std::vector<uint8_t>> result;
    for (const auto& hex : outReports()) {
      std::vector<uint8_t> bytes;
      for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      if (bytes.size() == 65 && bytes[2] == 0x80) {
        result.emplace_back(bytes.begin() + 3, bytes.begin() + 3 + std::min<size_t>(bytes[1], 62));
      }
    }
    return result;
  }
  std::string diagnostics() const { return lines.str(); }

  platform::ManualClock clock;
  sim::VirtualCartridge cartridge{clock};
  sim::VirtualHidBackend hid{cartridge};
  sim::VirtualUsbBus bus{cartridge};
  std::ostringstream reports;
  link::TracingHidBackend trace{hid, reports};
  FakeUi ui;
  std::ostringstream lines;
};

// The real link objects on the virtual wire.
struct VirtualCable : VirtualWire {
  explicit VirtualCable(std::optional<link::AdapterIdentity> identity = std::nullopt)
      : link(trace, clock, ui, linkOptions(identity)) {}

  // Opens the port and forgets the start-up traffic, so a test sees only its own exchange.
  void openAndSettle() {
    ASSERT_TRUE(link.port.open());
    clearRecords();
  }

  link::CartridgeLink link;
};

}  // namespace tovrik::testing
