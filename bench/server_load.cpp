// Load on the reference server over loopback: 8 clients, each signed in once and keeping its
// connection alive, run 500 searches each with a save download after every fifth search and a
// firmware download after every fiftieth. Every reply is checked (status 200, a Content-Length,
// no content encoding, the expected document); the counters report requests per second and
// the number of failed requests, which must be 0.
//
// Beside it, each against its reference: the search throughput of 8 keep-alive clients against
// a bare cpp-httplib server answering a fixed 300-byte body (ratio_to_bare), and on a file of
// 100,000 saves against one answering the same reply bytes; the time of one
// search in a library of 2,000 saves against one of 200 (growth, per match mode); and the
// server's peak memory while it sends a 24 MiB save (a 32 MiB reply), measured in a server
// process of its own (peak_over_reply).

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <pugixml.hpp>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/virtual/manual_clock.h"
#include "server/allocator_tuning.h"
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

// The saves of one game: kSavesPerGame of them, of `dataLength` data bytes each.
void addGame(Database& db, const std::string& title, size_t dataLength) {
  std::string error;
  for (int s = 0; s < kSavesPerGame; ++s) {
    NewSave save;
    save.title = title;
    save.name = "Save " + std::to_string(s);
    save.description = "Line one\r\nLine two";
    save.region = s % 2 ? "uk" : "us";
    save.date = "2003-09-01T00:00:00";
    save.file = saveFile(save.title, dataLength);
    db.addSave(save, error);
  }
}

// A scratch folder, removed at the end.
struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrik-bench-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// The server of a benchmark's database on a free loopback port: sessions, handler and front.
struct Serving {
  std::unique_ptr<Database> db;  // first, so that it goes last
  tovrik::platform::ManualClock clock;
  std::unique_ptr<SessionTable> sessions;
  std::unique_ptr<MessageHandler> handler;
  std::unique_ptr<HttpFront> front;

  void start() {
    tuneAllocatorForServing();
    std::string error;
    sessions = std::make_unique<SessionTable>(*db, clock);
    handler = std::make_unique<MessageHandler>(*db, *sessions);
    front = std::make_unique<HttpFront>(*handler, kClients);
    front->bind("127.0.0.1", 0, error);
    front->start();
  }
};

struct LoadServer : Serving {
  std::filesystem::path dir;

  LoadServer() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrik-load-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    std::string error, hash;
    db = Database::open((dir / "load.db").string(), error);
    PasswordHasher(HashCost::minimum()).hash("load password", hash);
    db->addUser("load", hash, error);
    for (int g = 0; g < kGames; ++g) addGame(*db, "GAME " + std::to_string(g), 65536);
    std::vector<uint8_t> firmware(kFirmwareSize), stream;
    for (size_t i = 0; i < firmware.size(); ++i) firmware[i] = static_cast<uint8_t>((i * 13) ^ (i >> 7));
    firmwareStream(firmware, stream, error);
    db->setImage(kFirmwareImageId, "Firmware", "2004-02-02", firmware, stream, error);
    start();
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

// The search of the load above: an exact title, 4 saves found.
std::string exactSearch(const std::string& session, int game) {
  std::string search = "<sessionid>" + session + "</sessionid><sync><search caseSensitive=\"false\" match=\"exact\">"
                       "<platform>GBA</platform><region>non</region><date><to>2026-12-15T19:52:00</to></date><save>"
                       "<title>GAME ";
  search += std::to_string(game);
  search += "</title></save></search></sync>";
  return envelope(10, search);
}

// A session for each of the kClients clients.
std::vector<std::string> signInClients(int port) {
  std::vector<std::string> sessions;
  for (int c = 0; c < kClients; ++c) {
    httplib::Client client("127.0.0.1", port);
    pugi::xml_document doc;
    exchange(client, envelope(2, "<login><user>load</user><pass>load password</pass><provider>6</provider></login>"), "2", doc);
    sessions.push_back(doc.child("msg").child("sessionid").text().get());
  }
  return sessions;
}

// Requests per second of `clients` keep-alive clients sending `perClient` requests each;
// `body(c, i)` is the request, `good(reply)` checks the reply body. Failures are counted.
template <class Body, class Good>
double keepAliveRate(int port, int clients, int perClient, Body body, Good good, std::atomic<int64_t>& failures) {
  std::vector<std::thread> threads;
  auto started = std::chrono::steady_clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      client.set_decompress(false);
      client.set_read_timeout(30);
      for (int i = 0; i < perClient; ++i) {
        httplib::Result res = client.Post(kServerPath, kClientHeaders, body(c, i), "text/xml ");
        if (!res || res->status != 200 || !res->has_header("Content-Length") || !good(res->body)) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return clients * perClient / seconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The rate of `clients` keep-alive clients against a bare cpp-httplib server in this program
// that answers every request with `reply`.
template <class Body>
double bareRate(const std::string& reply, int clients, int perClient, Body body, std::atomic<int64_t>& failures) {
  httplib::Server reference;
  reference.new_task_queue = [clients] { return new httplib::ThreadPool(static_cast<size_t>(clients)); };
  reference.set_tcp_nodelay(true);
  reference.set_keep_alive_max_count(100);
  // Uncompressed, like the server's replies, whatever the client accepts.
  reference.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  reference.Post(kServerPath, [&reply](const httplib::Request&, httplib::Response& res) { res.set_content(reply, "text/xml"); });
  int port = reference.bind_to_any_port("127.0.0.1");
  std::thread listening([&] { reference.listen_after_bind(); });
  while (!reference.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  double rate = keepAliveRate(port, clients, perClient, body, [&](const std::string& got) { return got == reply; }, failures);
  reference.stop();
  listening.join();
  return rate;
}

// 8 keep-alive clients sending the search message, against a bare cpp-httplib server in this
// program answering the same requests with a fixed 300-byte body; medians over rounds.
void BM_SearchThroughputAgainstBareServer(benchmark::State& state) {
  constexpr int kRounds = 3;
  constexpr int kPerClient = 1500;
  std::atomic<int64_t> failures{0};
  std::vector<double> bare, ours;
  LoadServer server;
  const std::vector<std::string> sessions = signInClients(server.front->port());
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      bare.push_back(bareRate(std::string(300, 'x'), kClients, kPerClient,
                              [&](int c, int i) { return exactSearch(sessions[c], (c * 7 + i) % kGames); }, failures));
      ours.push_back(keepAliveRate(
          server.front->port(), kClients, kPerClient,
          [&](int c, int i) { return exactSearch(sessions[c], (c * 7 + i) % kGames); },
          [](const std::string& body) { return body.find("</saves>") != std::string::npos; }, failures));
    }
  }
  state.counters["bare_requests_per_s"] = median(bare);
  state.counters["requests_per_s"] = median(ours);
  state.counters["ratio_to_bare"] = median(ours) / median(bare);
  state.counters["failed"] = static_cast<double>(failures.load());
  if (failures.load() != 0) state.SkipWithError("some requests failed");
}
BENCHMARK(BM_SearchThroughputAgainstBareServer)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// 100,000 saves of 20,000 games (five each), titles "TITLE nnnnn WORD" over twenty words,
// written straight into the file in one transaction; the server's own opening of the file
// then builds whatever index it keeps.
struct HundredThousandSaves : Serving {
  static constexpr int kGames = 20000;
  static constexpr int kSavesPerGame = 5;
  ScratchFolder folder;

  HundredThousandSaves() {
    const std::string path = (folder.path / "large.db").string();
    std::string error, hash;
    db = Database::open(path, error);
    PasswordHasher(HashCost::minimum()).hash("load password", hash);
    db->addUser("load", hash, error);
    db.reset();
    sqlite3* raw = nullptr;
    sqlite3_open(path.c_str(), &raw);
    sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* game = nullptr;
    sqlite3_stmt* save = nullptr;
    sqlite3_prepare_v2(raw, "INSERT INTO games(id, title) VALUES(?1, CAST(?2 AS BLOB))", -1, &game, nullptr);
    sqlite3_prepare_v2(raw,
                       "INSERT INTO saves(game_id, name, description, region, date, platform, language, submitted_by,"
                       " file) VALUES(?1, CAST('Save' AS BLOB), CAST('Line one' AS BLOB), 'us', '2003-09-01T00:00:00',"
                       " CAST('GBA' AS BLOB), CAST('' AS BLOB), CAST('' AS BLOB), zeroblob(1136))",
                       -1, &save, nullptr);
    static const char* const kWords[] = {"KART", "RACE", "WARS", "QUEST", "SOCCER", "PINBALL", "GOLF", "TENNIS",
                                         "RALLY", "BRAWL", "PUZZLE", "TACTICS", "LEGEND", "SAGA", "HEROES",
                                         "DRIFT", "ARENA", "TOWER", "ISLAND", "DREAM"};
    for (int g = 1; g <= kGames; ++g) {
      char title[40];
      std::snprintf(title, sizeof title, "TITLE %05d %s", g, kWords[g % 20]);
      sqlite3_bind_int(game, 1, g);
      sqlite3_bind_text(game, 2, title, -1, SQLITE_TRANSIENT);
      sqlite3_step(game);
      sqlite3_reset(game);
      for (int s = 0; s < kSavesPerGame; ++s) {
        sqlite3_bind_int(save, 1, g);
        sqlite3_step(save);
        sqlite3_reset(save);
      }
    }
    sqlite3_finalize(game);
    sqlite3_finalize(save);
    sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    db = Database::open(path, error);
    start();
  }
};

// On the 100,000-save file, 8 keep-alive clients run one kind of search (0: contains, the
// search the program sends; 1: exact) against the bare server sending the same reply bytes;
// medians over rounds. The contains search "00417 TO" finds one game (its five saves); the
// exact one one title.
void BM_SearchesOnAHundredThousandSaves(benchmark::State& state) {
  constexpr int kRounds = 3;
  constexpr int kPerClient = 400;
  static HundredThousandSaves server;
  const bool contains = state.range(0) == 0;
  const std::vector<std::string> sessions = signInClients(server.front->port());
  auto body = [&](int c, int) {
    return envelope(10, "<sessionid>" + sessions[c] + "</sessionid><sync><search caseSensitive=\"false\" match=\"" +
                            (contains ? "contains" : "exact") + "\"><platform>GBA</platform><region>non</region><save>"
                            "<title>" + (contains ? "00417 to" : "title 00417 tower") + "</title></save></search></sync>");
  };
  httplib::Client probe("127.0.0.1", server.front->port());
  httplib::Result first = probe.Post(kServerPath, kClientHeaders, body(0, 0), "text/xml ");
  const std::string reply = first ? first->body : "";
  std::atomic<int64_t> failures{0};
  if (reply.find("TITLE 00417 TOWER") == std::string::npos) failures = 1;
  std::vector<double> bare, ours;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      bare.push_back(bareRate(reply, kClients, kPerClient, body, failures));
      ours.push_back(keepAliveRate(server.front->port(), kClients, kPerClient, body,
                                   [&](const std::string& got) { return got == reply; }, failures));
    }
  }
  state.SetLabel(contains ? "contains" : "exact");
  state.counters["bare_requests_per_s"] = median(bare);
  state.counters["requests_per_s"] = median(ours);
  state.counters["ratio_to_bare"] = median(ours) / median(bare);
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
  state.counters["failed"] = static_cast<double>(failures.load());
  if (failures.load() != 0) state.SkipWithError("some requests failed");
}
BENCHMARK(BM_SearchesOnAHundredThousandSaves)->DenseRange(0, 1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A library of `games` games with 4 saves each, titles "GAME 0000" on, searched through the
// handler in process (the saves are small: the search reads no file).
struct Library {
  ScratchFolder folder;
  std::unique_ptr<Database> db;
  tovrik::platform::ManualClock clock;
  std::unique_ptr<SessionTable> sessions;
  std::unique_ptr<MessageHandler> handler;
  std::string session;

  explicit Library(int games) {
    tuneAllocatorForServing();
    std::string error, hash;
    db = Database::open((folder.path / "library.db").string(), error);
    PasswordHasher(HashCost::minimum()).hash("load password", hash);
    db->addUser("load", hash, error);
    for (int g = 0; g < games; ++g) {
      char title[16];
      std::snprintf(title, sizeof title, "GAME %04d", g);
      addGame(*db, title, 64);
    }
    sessions = std::make_unique<SessionTable>(*db, clock);
    handler = std::make_unique<MessageHandler>(*db, *sessions);
    pugi::xml_document doc;
    std::string reply =
        handler->handle(envelope(2, "<login><user>load</user><pass>load password</pass><provider>6</provider></login>"));
    doc.load_string(reply.c_str());
    session = doc.child("msg").child("sessionid").text().get();
  }
  std::string search(const char* match, const std::string& title) const {
    std::string body = "<sessionid>" + session + "</sessionid><sync><search caseSensitive=\"false\" match=\"";
    body += match;
    body += "\"><platform>GBA</platform><region>non</region><save><title>";
    body += title;
    body += "</title></save></search></sync>";
    return envelope(10, body);
  }
};

// One search in a library of 2,000 saves against the same in one of 200, in process. The
// query finds one game in both; exact and prefix searches should not grow, fuzzy ones may.
void BM_SearchGrowthWithTenTimesTheSaves(benchmark::State& state) {
  static const char* const kModes[] = {"exact", "prefix", "contains", "fuzzy"};
  static const char* const kTitles[] = {"game 0007", "game 0007", "ME 0007", "gmae 0007"};
  const int mode = static_cast<int>(state.range(0));
  static Library small(kGames), large(kGames * 10);
  const std::string smallQuery = small.search(kModes[mode], kTitles[mode]);
  const std::string largeQuery = large.search(kModes[mode], kTitles[mode]);
  double smallSeconds = 0, largeSeconds = 0;
  int64_t wrong = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::string a = small.handler->handle(smallQuery);
    auto t1 = std::chrono::steady_clock::now();
    std::string b = large.handler->handle(largeQuery);
    auto t2 = std::chrono::steady_clock::now();
    smallSeconds += std::chrono::duration<double>(t1 - t0).count();
    largeSeconds += std::chrono::duration<double>(t2 - t1).count();
    if (a.find("GAME 0007") == std::string::npos || b.find("GAME 0007") == std::string::npos) ++wrong;
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
  state.SetLabel(kModes[mode]);
  const double n = static_cast<double>(state.iterations());
  state.counters["us_200_saves"] = smallSeconds / n * 1e6;
  state.counters["us_2000_saves"] = largeSeconds / n * 1e6;
  state.counters["growth"] = largeSeconds / smallSeconds;
  if (wrong != 0) state.SkipWithError("a search did not find its game");
}
BENCHMARK(BM_SearchGrowthWithTenTimesTheSaves)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

long statusKiB(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// A server in a child process of its own, on the storage `where` opened there; stopped when
// this goes. port() is 0 when it did not start.
class ServerChild {
 public:
  explicit ServerChild(const std::string& where) {
    int portPipe[2], stopPipe[2];
    if (pipe(portPipe) != 0) return;
    if (pipe(stopPipe) != 0) {
      close(portPipe[0]);
      close(portPipe[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(portPipe[0]);
      close(stopPipe[1]);
      std::string error;
      std::unique_ptr<Database> db = Database::open(where, error, kClients);
      tovrik::platform::ManualClock clock;
      SessionTable sessions(*db, clock);
      MessageHandler handler(*db, sessions);
      HttpFront front(handler, kClients);
      front.bind("127.0.0.1", 0, error);
      front.start();
      int port = front.port();
      ssize_t ignored = write(portPipe[1], &port, sizeof port);
      char byte;
      ignored = read(stopPipe[0], &byte, 1);  // until the parent closes its end
      (void)ignored;
      front.stop();
      _exit(0);
    }
    close(portPipe[1]);
    close(stopPipe[0]);
    stop_ = stopPipe[1];
    if (read(portPipe[0], &port_, sizeof port_) != static_cast<ssize_t>(sizeof port_)) port_ = 0;
    close(portPipe[0]);
  }
  ~ServerChild() { stop(); }
  // Tells the child to stop without waiting for it: every child must be told before any is
  // waited for, as each holds the other's end of its stop pipe from the fork.
  void tell() {
    if (stop_ >= 0) close(stop_);
    stop_ = -1;
  }
  ServerChild(const ServerChild&) = delete;
  ServerChild& operator=(const ServerChild&) = delete;
  void stop() {
    tell();
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid() const { return pid_; }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int stop_ = -1;
  int port_ = 0;
};

// The server's peak memory while it sends a 24 MiB save (a 32 MiB reply), in a server process
// of its own: the peak resident size there against the reply's size.
void BM_DownloadPeakMemory(benchmark::State& state) {
  constexpr size_t kSaveData = 24u * 1024u * 1024u;
  ScratchFolder folder;
  const std::string path = (folder.path / "big.db").string();
  int64_t saveId = 0;
  {
    std::string error, hash;
    std::unique_ptr<Database> db = Database::open(path, error);
    PasswordHasher(HashCost::minimum()).hash("load password", hash);
    db->addUser("load", hash, error);
    NewSave save;
    save.title = "BIG GAME";
    save.name = "Big";
    save.date = "2003-09-01T00:00:00";
    save.file = saveFile(save.title, kSaveData);
    saveId = db->addSave(save, error);
  }
  for (auto _ : state) {
    ServerChild server(path);
    const pid_t child = server.pid();
    const int port = server.port();
    if (port == 0) {
      state.SkipWithError("the server process did not start");
      return;
    }
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_read_timeout(60);
    pugi::xml_document doc;
    exchange(client, envelope(2, "<login><user>load</user><pass>load password</pass><provider>6</provider></login>"), "2", doc);
    std::string session = doc.child("msg").child("sessionid").text().get();
    const long before = statusKiB(child, "VmRSS:");
    std::ofstream(("/proc/" + std::to_string(child) + "/clear_refs").c_str()) << "5";  // restart the peak
    httplib::Result res = client.Post(kServerPath, kClientHeaders,
                                      envelope(11, "<sessionid>" + session + "</sessionid><request><save>" +
                                                       std::to_string(saveId) + "</save></request>"),
                                      "text/xml ");
    const long peak = statusKiB(child, "VmHWM:");
    server.stop();
    const size_t replySize = res ? res->body.size() : 0;
    if (!res || res->status != 200 || replySize < kSaveData / 3 * 4) {
      state.SkipWithError("the download failed");
      return;
    }
    state.counters["reply_MiB"] = static_cast<double>(replySize) / (1024.0 * 1024.0);
    state.counters["server_peak_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["server_before_MiB"] = static_cast<double>(before) / 1024.0;
    state.counters["peak_over_reply"] = static_cast<double>(peak) * 1024.0 / static_cast<double>(replySize);
  }
}
BENCHMARK(BM_DownloadPeakMemory)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A PostgreSQL of the benchmark's own (the tests' script: a temporary cluster on a Unix socket),
// started on first use and stopped when the program ends.
struct BenchPostgres {
  ScratchFolder folder;
  std::string state = (folder.path / "postgres.state").string();
  bool started = run("start");
  ~BenchPostgres() { run("stop"); }
  bool run(const char* action) const {
    return std::system(("sh '" TOVRIK_POSTGRES_SCRIPT "' " + std::string(action) + " '" + state + "'").c_str()) == 0;
  }
  std::string conninfo(const std::string& database) const {
    std::ifstream in(state);
    std::string dir;
    std::getline(in, dir);
    return "host=" + dir + " user=tovrik dbname=" + database;
  }
};

// Exact and contained-text searches by 8 clients over loopback, on SQLite (one process) and on
// PostgreSQL (one and two server processes, the clients spread over them). Each server is a
// child process with the storage opened there; range(0): 0 SQLite, 1 PostgreSQL; range(1): the
// processes; range(2): 0 exact, 1 contains.
void BM_SearchesOnEachBackend(benchmark::State& state) {
  constexpr int kLibraryGames = 2000;
  constexpr int kSearchesEach = 300;
  const bool postgres = state.range(0) == 1;
  const int processes = static_cast<int>(state.range(1));
  const bool contains = state.range(2) == 1;
  static std::unique_ptr<BenchPostgres> cluster;  // stopped when the program ends
  static int databases = 0;
  ScratchFolder folder;
  std::string where = (folder.path / "library.db").string();
  if (postgres) {
    if (!cluster) cluster = std::make_unique<BenchPostgres>();
    const std::string name = "bench" + std::to_string(databases++);
    if (!cluster->started ||
        std::system(("psql -q -h \"$(head -1 '" + cluster->state + "')\" -U tovrik -d postgres -c 'CREATE DATABASE " + name +
                     "' >/dev/null").c_str()) != 0) {
      state.SkipWithError("no PostgreSQL");
      return;
    }
    where = cluster->conninfo(name);
  }
  {
    std::string error, hash;
    std::unique_ptr<Database> db = Database::open(where, error);
    if (!db) {
      state.SkipWithError(error.c_str());
      return;
    }
    PasswordHasher(HashCost::minimum()).hash("load password", hash);
    db->addUser("load", hash, error);
    for (int g = 0; g < kLibraryGames; ++g) {
      char title[16];
      std::snprintf(title, sizeof title, "GAME %04d", g);
      addGame(*db, title, 256);
    }
  }
  std::vector<std::unique_ptr<ServerChild>> servers;
  std::vector<int> ports;
  for (int p = 0; p < processes; ++p) {
    servers.push_back(std::make_unique<ServerChild>(where));
    if (servers.back()->port() != 0) ports.push_back(servers.back()->port());
  }
  std::atomic<int64_t> requests{0}, failures{0};
  if (static_cast<int>(ports.size()) == processes) {
    for (auto _ : state) {
      std::vector<std::thread> clients;
      for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
          httplib::Client client("127.0.0.1", ports[static_cast<size_t>(c % processes)]);
          client.set_keep_alive(true);
          client.set_tcp_nodelay(true);
          client.set_read_timeout(30);
          pugi::xml_document doc;
          int64_t bad = 0;
          bad += !exchange(client, envelope(2, "<login><user>load</user><pass>load password</pass><provider>6</provider></login>"),
                           "2", doc);
          const std::string session = doc.child("msg").child("sessionid").text().get();
          for (int i = 0; i < kSearchesEach; ++i) {
            char title[16];
            std::snprintf(title, sizeof title, contains ? "ME %04d" : "game %04d", (c * 97 + i * 13) % kLibraryGames);
            const std::string search = envelope(
                10, "<sessionid>" + session + "</sessionid><sync><search caseSensitive=\"false\" match=\"" +
                        (contains ? "contains" : "exact") + "\"><platform>GBA</platform><region>non</region><save><title>" +
                        title + "</title></save></search></sync>");
            bool found = exchange(client, search, "10", doc);
            pugi::xml_node saves = doc.child("msg").child("response").child("game").child("saves");
            bad += !(found && std::distance(saves.children("save").begin(), saves.children("save").end()) == kSavesPerGame);
          }
          requests += kSearchesEach + 1;
          failures += bad;
        });
      }
      for (std::thread& client : clients) client.join();
    }
  }
  for (const auto& server : servers) server->tell();
  servers.clear();
  state.SetLabel(std::string(postgres ? "postgresql" : "sqlite") + ", " + std::to_string(processes) + " process" +
                 (processes > 1 ? "es" : "") + ", " + (contains ? "contains" : "exact"));
  state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(requests.load()), benchmark::Counter::kIsRate);
  state.counters["failed"] = static_cast<double>(failures.load());
  if (static_cast<int>(ports.size()) != processes) state.SkipWithError("a server process did not start");
  else if (failures.load() != 0) state.SkipWithError("some searches failed");
}
BENCHMARK(BM_SearchesOnEachBackend)
    ->Args({0, 1, 0})->Args({0, 1, 1})
    ->Args({1, 1, 0})->Args({1, 1, 1})
    ->Args({1, 2, 0})->Args({1, 2, 1})
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
