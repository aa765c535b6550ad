// A large search answer, from the wire to the results rows: the online component reads a
// search reply of about 32 MiB from a scripted server on 127.0.0.1 (rows as the reference server
// writes them), the program serialises the component's answer, narrows it and reads it with its
// own reader into the results rows. The peak resident memory of the whole run above what was
// resident before (the kernel's high-water mark, reset before each pass) is reported per byte of
// the reply, with the rows per second.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "component/link.h"
#include "online/rollout.h"
#include "platform/com/windows1252.h"
#include "platform/com/xml_document.h"
#include "bench/signed_in_link.h"
#include "tests/component/scripted_http_peer.h"

namespace {

using namespace tovrik;

constexpr size_t kReplyBytes = 32u << 20;

// VmHWM or VmRSS of this process in bytes; resetting the high-water mark to what is resident.
int64_t statusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string searchReply(size_t& rows) {
  std::string body = "<msg typeid=\"10\"><response>";
  rows = 0;
  for (int game = 0; body.size() < kReplyBytes; ++game) {
    body += "<game><title id=\"" + std::to_string(game) + "\">Game " + std::to_string(game) + "</title><saves>";
    for (int save = 0; save < 19; ++save) {
      body += "<save id=\"" + std::to_string(game * 100 + save) + "\"><name>Save " + std::to_string(save) +
              "</name><description>Line one of it\r\nline two</description><region>us</region>"
              "<date>2003-10-01T14:05:00</date></save>";
    }
    body += "</saves></game>";
    rows += 20;
  }
  return body + "</response></msg>";
}

void BM_SearchOf32MiBReplyIntoResultsRows_PeakMemory(benchmark::State& state) {
  tovrik::testing::ScriptedHttpPeer peer;
  vestrel::Link* link = bench::signedInLink(peer, state);
  bool parsed = false;
  auto search = com::parseXmlDocument(u"<search><save></save></search>", &parsed);
  int32_t code = 0;
  com::BStringHolder comment;

  size_t rows = 0;
  const std::string body = searchReply(rows);
  int64_t most = 0;
  for (auto _ : state) {
    state.PauseTiming();
    peer.reply(body);
    const int64_t before = statusBytes("VmRSS");
    resetPeak();
    state.ResumeTiming();
    com::Ref<com::IUnknown> content;
    link->SynchronizeDbContent(search.get(), &code, comment.put(), content.put());
    if (code != 0) state.SkipWithError("search failed");
    std::string bytes;
    {
      com::BStringHolder xml;
      content.query<com::IXmlDocument>(com::kIidXmlDocument)->GetXml(xml.put());
      content.reset();
      text::narrow(xml.view(), bytes);
    }
    const online::SearchAnswer answer(markup::XmlDocument::parseFragment(bytes));
    if (answer.rows.size() != rows) state.SkipWithError("rows missing");
    most = std::max(most, statusBytes("VmHWM") - before);
  }
  state.counters["reply_MiB"] = static_cast<double>(body.size()) / (1 << 20);
  state.counters["peak_MiB"] = static_cast<double>(most) / (1 << 20);
  state.counters["peak_per_reply_byte"] = static_cast<double>(most) / static_cast<double>(body.size());
  state.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
  link->Release();
}

}  // namespace

BENCHMARK(BM_SearchOf32MiBReplyIntoResultsRows_PeakMemory)->Iterations(3)->Unit(benchmark::kMillisecond);
