#pragma once
// The server's storage: one SQLite file holding the users (name and password hash), the games
// (by title), the saves, the submitted cheat lists and the two downloadable images (the cheat
// list, image 1, and the cartridge firmware, image 2). Every statement is prepared with bound
// parameters. Texts are kept as the Windows-1252 bytes the protocol carries. The file is in WAL
// mode and every thread has a connection of its own with its prepared statements, so searches
// run side by side; writes from this process take turns behind one mutex. A database in memory
// (":memory:" or an empty path) has one connection shared behind a mutex.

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
  size_t maxRows = 0;  // the first rows only, in the order of the search; 0: every row
};

// An identical save submitted again by the same user within this time is stored once: a client
// that did not see the acknowledgement sends it again.
inline constexpr int kDuplicateSubmissionMinutes = 10;

// How a search narrows the titles before the caller's own title match: by the exact title, by
// its beginning, by a text it contains, to one game, or not at all. `folded` compares the
// lower-case form of the title (ASCII letters only), and the text given must then be folded
// already. A text of three bytes or more is looked up in the index of the titles' trigrams,
// which gives the games whose folded title contains it.
struct TitleFilter {
  enum class Kind { None, Exact, Prefix, Contains, Game };
  Kind kind = Kind::None;
  bool folded = false;
  std::string text;
  int64_t gameId = 0;  // for Game
};

struct GameTitle {
  int64_t id = 0;
  std::string title;
};

// A stored file read piece by piece without holding all of it in memory. It belongs to the
// thread that opened it and must be dropped before its database.
class BlobReader {
 public:
  virtual ~BlobReader() = default;
  virtual size_t size() const = 0;
  // Reads `length` bytes from `offset`; false when the blob can no longer be read.
  virtual bool read(size_t offset, uint8_t* out, size_t length) = 0;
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
  // The hash of the first user, for checking a password at the same cost when the name given
  // is not a user's; none when there are no users.
  std::optional<std::string> anyPasswordHash();
  std::vector<std::string> userNames();

  // The new save's id, or 0 with `error` set. A save of a user (submittedBy not empty) that is
  // that user's save of the same game, name and file stored less than
  // kDuplicateSubmissionMinutes before its date is not stored again: its id is given.
  int64_t addSave(const NewSave& save, std::string& error);
  // Saves within the limits whose title passes the filter, ordered by title and id (the exact
  // title match is the caller's; the filter only narrows the rows, by an index where it can).
  std::vector<SaveSummary> findSaves(const SearchLimits& limits, const TitleFilter& titles = {});
  bool saveFile(int64_t id, std::vector<uint8_t>& file);
  // Every game, ordered by title.
  std::vector<GameTitle> gameTitles();
  // The save's file for reading piece by piece; none when there is no save of that id.
  std::unique_ptr<BlobReader> openSaveFile(int64_t id);

  int64_t addCheatList(const NewCheatList& list, std::string& error);
  std::vector<CheatListSummary> findCheatLists(const SearchLimits& limits, const TitleFilter& titles = {});
  bool cheatListDocument(int64_t id, CheatListSummary& summary, std::string& document);

  // Stores image 1 or 2: its raw bytes and the bytes sent for it (the same for the cheat
  // list, the LZ77 stream for the firmware).
  bool setImage(int id, const std::string& name, const std::string& date,
                const std::vector<uint8_t>& raw, const std::vector<uint8_t>& sent,
                std::string& error);
  std::vector<ImageInfo> images();
  bool imageSent(int id, std::vector<uint8_t>& bytes);
  std::unique_ptr<BlobReader> openImageSent(int id);

  class Connection;
  class Use;

 private:
  Database(std::string path, std::unique_ptr<Connection> first, bool shared);
  // The calling thread's connection (the shared one, locked, for a database in memory).
  Use reader();
  // The same, also holding this process's write turn.
  Use writer();
  std::unique_ptr<BlobReader> openBlob(const char* table, const char* column, int64_t row);

  const std::string path_;
  const bool shared_;
  const uint64_t serial_;
  std::mutex connectionsMutex_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::mutex sharedMutex_;
  std::mutex writeMutex_;
};

}  // namespace tovrik::server
