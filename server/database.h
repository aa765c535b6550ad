#pragma once
// The records the server keeps, and the storage seam its backends implement.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <optional>
#include <string>
#include <vector>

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
  // The id to keep when the save is copied from another storage (no check for an earlier
  // copy then); 0 for a new id.
  int64_t keptId = 0;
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
  int64_t keptId = 0;     // as NewSave::keptId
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

// The server's storage: the users, games, saves, cheat lists, images and signed-in sessions.
// Two backends stand behind it, chosen by the value of --db: a PostgreSQL connection string
// ("postgresql://..." or "key=value ...") or, for anything else, an SQLite file. Every method
// may be called from any thread. A backend that loses its database server throws
// StorageUnavailable from the call, which the message handler answers with a server error.
class Database {
 public:
  // Opens the storage named by `where`, creating or migrating its tables; none with `error`
  // set when it cannot be opened, is not a database of this server or was made by a newer one.
  // `connections` bounds the connections a backend with a pool keeps.
  static std::unique_ptr<Database> open(const std::string& where, std::string& error, size_t connections = 4);
  // Whether `where` names a PostgreSQL database rather than an SQLite file.
  static bool isPostgres(const std::string& where);
  virtual ~Database() = default;

  // False with `error` set when the name is taken or the write failed.
  virtual bool addUser(const std::string& name, const std::string& passwordHash, std::string& error) = 0;
  virtual std::optional<std::string> passwordHash(const std::string& name) = 0;
  // The hash of the first user, for checking a password at the same cost when the name given
  // is not a user's; none when there are no users.
  virtual std::optional<std::string> anyPasswordHash() = 0;
  virtual std::vector<std::string> userNames() = 0;
  // Every user with its hash, in the order they were added.
  virtual std::vector<std::pair<std::string, std::string>> users() = 0;

  // The new save's id, or 0 with `error` set. A save of the same game, name, user and bytes
  // submitted within kDuplicateSubmissionMinutes before gives that save's id instead, whichever
  // process stored it.
  virtual int64_t addSave(const NewSave& save, std::string& error) = 0;
  // Saves within the limits whose title passes the filter, ordered by title and id (the exact
  // title match is the caller's; the filter only narrows the rows, by an index where it can).
  virtual std::vector<SaveSummary> findSaves(const SearchLimits& limits, const TitleFilter& titles = {}) = 0;
  // Everything stored of one save; false when there is none of that id.
  virtual bool saveRecord(int64_t id, NewSave& save) = 0;
  bool saveFile(int64_t id, std::vector<uint8_t>& file);
  // Every game, ordered by title.
  virtual std::vector<GameTitle> gameTitles() = 0;
  // The save's file for reading piece by piece; none when there is no save of that id.
  virtual std::unique_ptr<BlobReader> openSaveFile(int64_t id) = 0;

  virtual int64_t addCheatList(const NewCheatList& list, std::string& error) = 0;
  virtual std::vector<CheatListSummary> findCheatLists(const SearchLimits& limits, const TitleFilter& titles = {}) = 0;
  virtual bool cheatListDocument(int64_t id, CheatListSummary& summary, std::string& document) = 0;
  // Who submitted a cheat list (empty for the operator).
  virtual std::string cheatListSubmitter(int64_t id) = 0;

  // Stores image 1 or 2: its raw bytes and the bytes sent for it (the same for the cheat
  // list, the LZ77 stream for the firmware).
  virtual bool setImage(int id, const std::string& name, const std::string& date,
                        const std::vector<uint8_t>& raw, const std::vector<uint8_t>& sent,
                        std::string& error) = 0;
  virtual std::vector<ImageInfo> images() = 0;
  virtual bool imageRaw(int id, std::vector<uint8_t>& bytes) = 0;
  virtual bool imageSent(int id, std::vector<uint8_t>& bytes) = 0;
  virtual std::unique_ptr<BlobReader> openImageSent(int id) = 0;

  // The signed-in sessions, shared by every process on the storage. Times are milliseconds
  // on the session clock; a session is live while it was used less than `idleMs` before.
  virtual bool addSession(const std::string& id, const std::string& user, int64_t nowMs, int64_t idleMs) = 0;
  // The user of a live session, marked as used at `nowMs`; none for an unknown or idle one.
  virtual std::optional<std::string> useSession(const std::string& id, int64_t nowMs, int64_t idleMs) = 0;
  // Ends a session; false when there was no live session of that id.
  virtual bool closeSession(const std::string& id, int64_t nowMs, int64_t idleMs) = 0;
  virtual size_t liveSessions(int64_t nowMs, int64_t idleMs) = 0;

  // Whether the storage holds no user, game, save, cheat list or image.
  virtual bool empty() = 0;
};

// A storage call that found its database server away.
class StorageUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A session's time of last use is written only once it is this much older than the use: a
// busy session costs no write per message, and ends at most this much before its idle time.
inline constexpr int64_t kSessionTouchMs = 1000;

// The version of the tables this server makes; an older database is migrated at open, a newer
// one refused.
inline constexpr int kSchemaVersion = 2;

// The first text after every text that begins with `prefix` (bytes compared unsigned); none
// when the prefix is only 0xFF bytes.
std::optional<std::string> afterPrefix(std::string prefix);

}  // namespace tovrik::server
