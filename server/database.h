#pragma once
// The server's storage: one SQLite file holding the users (name and password hash), the games
// (by title), the saves, the submitted cheat lists and the two downloadable images (the cheat
// list, image 1, and the cartridge firmware, image 2). Every statement is prepared with bound
// parameters. Texts are kept as the Windows-1252 bytes the protocol carries. One connection is
// shared by all serving threads behind a mutex.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace tovrik::server {

inline constexpr int kCheatListImageId = 1;
inline constexpr int kFirmwareImageId = 2;

struct NewSave {
  std::string title;        // game title
  std::string name;
  std::string description;  // lines end in CR LF
  std::string region;       // "us", "uk", "jap" or empty for none
  std::string date;         // "YYYY-MM-DDTHH:MM:SS"
  std::string platform = "GBA";
  std::string language;
  std::string submittedBy;  // user name, empty when added by the operator
  std::vector<uint8_t> file;  // the whole save file
};

struct SaveSummary {
  int64_t id = 0;
  int64_t gameId = 0;
  std::string title;
  std::string name;
  std::string description;
  std::string region;
  std::string date;
  int64_t size = 0;
};

struct NewCheatList {
  std::string title;
  std::string region;
  std::string platform;
  std::string comments;
  std::string language;
  std::string date;
  std::string submittedBy;
  std::string document;  // the submitted cheat document as UTF-8 markup
};

struct CheatListSummary {
  int64_t id = 0;
  int64_t gameId = 0;
  std::string title;
  std::string region;
  std::string platform;
  std::string comments;
  std::string language;
  std::string date;
};

struct ImageInfo {
  int id = 0;
  std::string name;
  std::string date;
  int64_t rawSize = 0;
};

// Region and date limits of a search; empty texts do not limit.
struct SearchLimits {
  std::string region;
  std::string from;  // inclusive, "YYYY-MM-DDTHH:MM:SS"
  std::string to;    // inclusive
};

class Database {
 public:
  // Opens (creating when missing) the database file and its tables; none with `error` set
  // when the file cannot be opened or is not a database of this server.
  static std::unique_ptr<Database> open(const std::string& path, std::string& error);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // False with `error` set when the name is taken or the write failed.
  bool addUser(const std::string& name, const std::string& passwordHash, std::string& error);
  std::optional<std::string> passwordHash(const std::string& name);
  std::vector<std::string> userNames();

  // The new save's id, or 0 with `error` set.
  int64_t addSave(const NewSave& save, std::string& error);
  // Saves within the limits, ordered by title and id (the title match is the caller's).
  std::vector<SaveSummary> findSaves(const SearchLimits& limits);
  bool saveFile(int64_t id, std::vector<uint8_t>& file);

  int64_t addCheatList(const NewCheatList& list, std::string& error);
  std::vector<CheatListSummary> findCheatLists(const SearchLimits& limits);
  bool cheatListDocument(int64_t id, CheatListSummary& summary, std::string& document);

  // Stores image 1 or 2: its raw bytes and the bytes sent for it (the same for the cheat
  // list, the LZ77 stream for the firmware).
  bool setImage(int id, const std::string& name, const std::string& date,
                const std::vector<uint8_t>& raw, const std::vector<uint8_t>& sent,
                std::string& error);
  std::vector<ImageInfo> images();
  bool imageSent(int id, std::vector<uint8_t>& bytes);

 private:
  explicit Database(sqlite3* db);
  int64_t gameIdFor(const std::string& title, std::string& error);

  sqlite3* db_;
  std::mutex mutex_;
};

}  // namespace tovrik::server
