// Load on the reference server over loopback: 8 clients, each signed in once and keeping its
// connection alive, run 500 searches each with a save download after every fifth search and a
// firmware download after every fiftieth. Every reply is checked (status 200, a Content-Length,
// no content encoding, the expected document); the counters report requests per second and
// the number of failed requests, which must be 0.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/virtual/manual_clock.h"
#include "server/database.h"
#include "server/http_front.h"
#include "server/image_payloads.h"
#include "server/message_handler.h"
#include "server/password_hasher.h"
#include "server/session_table.h"

namespace {

using namespace tovrik::server;

constexpr int kClients = 8;
constexpr int kSearchesPerClient = 500;
constexpr int kGames = 50;
constexpr int kSavesPerGame = 4;

std::vector<uint8_t> saveFile(const std::string& title, size_t dataLength) {
  std::vector<uint8_t> file(1072 + dataLength, 0x33);
  std::fill(file.begin(), file.begin() + 1072, uint8_t{0});
  std::memcpy(file.data(), "ADVSAVEG", 8);
  std::memcpy(file.data() + 12, title.data(), std::min<size_t>(title.size(), 12));
  for (int i = 0; i < 4; ++i) file[36 + i] = static_cast<uint8_t>(dataLength >> (8 * i));
  return file;
}

struct LoadServer {
  std::filesystem::path dir;
  std::unique_ptr<Database> db;
  tovrik::platform::ManualClock clock;
  std::unique_ptr<SessionTable> sessions;
  std::unique_ptr<MessageHandler> handler;
  std::unique_ptr<HttpFront> front;

  LoadServer() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrik-load-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    std::string error, hash;
    db = Database::open((dir / "load.db").string(), error);
    PasswordHasher(HashCost::minimum()).hash("load password", hash);
    db->addUser("load", hash, error);
    for (int g = 0; g < kGames; ++g) {
      for (int s = 0; s < kSavesPerGame; ++s) {
        NewSave save;
        save.title = "GAME " + std::to_string(g);
        save.name = "Save " + std::to_string(s);
        save.description = "Line one\r\nLine two";
        save.region = s % 2 ? "uk" : "us";
        save.date = "2003-09-01T00:00:00";
        save.file = saveFile(save.title, 65536);
        db->addSave(save, error);
      }
    }
    std::vector<uint8_t> firmware(kFirmwareSize), stream;
    for (size_t i = 0; i < firmware.size(); ++i) firmware[i] = static_cast<uint8_t>((i * 13) ^ (i >> 7));
    firmwareStream(firmware, stream, error);
    db->setImage(kFirmwareImageId, "Firmware", "2004-02-02", firmware, stream, error);
    sessions = std::make_unique<SessionTable>(clock);
    handler = std::make_unique<MessageHandler>(*db, *sessions);
    front = std::make_unique<HttpFront>(*handler, kClients);
    front->bind("127.0.0.1", 0, error);
    front->start();
  }
  ~LoadServer() {
    front->stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

const httplib::Headers kClientHeaders = {
    {"User-Agent", "ZentorDbClientApp"},
    {"Accept", "text/html, text/plain, text/*, text/xml, image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, image/png, */* "},
    {"Accept-Charset", "ISO-8859-1, *, UTF-8"},
    {"Accept-Language", "en-gb "},
    {"Connection", "Keep-Alive "},
    {"Accept-Encoding", "gzip, deflate "},
    {"Cache-Control", "no-cache "},
};

std::string envelope(int typeId, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><msg typeid=\"" + std::to_string(typeId) + "\">" + body + "</msg>";
}

// One request; false unless the reply is plain, complete and of the expected typeid.
bool exchange(httplib::Client& client, const std::string& body, const char* typeId, pugi::xml_document& doc) {
  httplib::Result res = client.Post(kServerPath, kClientHeaders, body, "text/xml ");
  if (!res || res->status != 200 || !res->has_header("Content-Length") || res->has_header("Content-Encoding"))
    return false;
  if (std::stoul(res->get_header_value("Content-Length")) != res->body.size()) return false;
  if (!doc.load_buffer(res->body.data(), res->body.size())) return false;
  return std::strcmp(doc.child("msg").attribute("typeid").value(), typeId) == 0;
}

void BM_LoadSearchesAndDownloads(benchmark::State& state) {
  LoadServer server;
  std::atomic<int64_t> requests{0}, failures{0};
  for (auto _ : state) {
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        httplib::Client client("127.0.0.1", server.front->port());
        client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
        client.set_decompress(false);
        client.set_connection_timeout(10);
        client.set_read_timeout(30);
        pugi::xml_document doc;
        int64_t mine = 0, bad = 0;
        auto count = [&](bool ok) {
          ++mine;
          if (!ok) ++bad;
        };
        bool signedIn = exchange(client,
                                 envelope(2, "<login><user>load</user><pass>load password</pass><provider>6</provider></login>"),
                                 "2", doc);
        count(signedIn);
        std::string session = doc.child("msg").child("sessionid").text().get();
        for (int i = 0; i < kSearchesPerClient; ++i) {
          int game = (c * 7 + i) % kGames;
          std::string search = envelope(10, "<sessionid>" + session + "</sessionid><sync><search caseSensitive=\"false\" "
                                            "match=\"exact\"><platform>GBA</platform><region>non</region><date><to>"
                                            "2026-12-15T19:52:00</to></date><save><title>GAME " + std::to_string(game) +
                                            "</title></save></search></sync>");
          bool found = exchange(client, search, "10", doc);
          pugi::xml_node saves = doc.child("msg").child("response").child("game").child("saves");
          count(found && std::distance(saves.children("save").begin(), saves.children("save").end()) == kSavesPerGame);
          if (i % 5 == 4) {
            std::string id = saves.child("save").attribute("id").value();
            count(exchange(client, envelope(11, "<sessionid>" + session + "</sessionid><request><save>" + id +
                                                    "</save></request>"), "11", doc) &&
                  std::strlen(doc.child("msg").child("binary").text().get()) == (65536 + 1072 + 2) / 3 * 4);
          }
          if (i % 50 == 49) {
            count(exchange(client, envelope(11, "<sessionid>" + session + "</sessionid><request><rom>2</rom></request>"),
                           "11", doc) &&
                  doc.child("msg").child("binary").text().get()[0] != '\0');
          }
        }
        requests += mine;
        failures += bad;
      });
    }
    for (std::thread& client : clients) client.join();
  }
  state.counters["requests"] = benchmark::Counter(static_cast<double>(requests.load()));
  state.counters["failed"] = benchmark::Counter(static_cast<double>(failures.load()));
  state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(requests.load()), benchmark::Counter::kIsRate);
  if (failures.load() != 0) state.SkipWithError("some requests failed");
}
BENCHMARK(BM_LoadSearchesAndDownloads)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// One client, one search at a time: the latency of a search round trip.
void BM_SingleSearchRoundTrip(benchmark::State& state) {
  LoadServer server;
  httplib::Client client("127.0.0.1", server.front->port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  pugi::xml_document doc;
  exchange(client, envelope(2, "<login><user>load</user><pass>load password</pass><provider>6</provider></login>"), "2", doc);
  std::string session = doc.child("msg").child("sessionid").text().get();
  std::string search = envelope(10, "<sessionid>" + session + "</sessionid><sync><search caseSensitive=\"false\" "
                                    "match=\"fuzzy\"><platform>GBA</platform><region>uk</region><save><title>game 1"
                                    "</title></save></search></sync>");
  int64_t failures = 0;
  for (auto _ : state) {
    if (!exchange(client, search, "10", doc)) ++failures;
  }
  state.counters["failed"] = benchmark::Counter(static_cast<double>(failures));
  if (failures != 0) state.SkipWithError("some requests failed");
}
BENCHMARK(BM_SingleSearchRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
