/*
 * Implements the Database interface on SQLite, for a file or for a database in memory. openSqlite
 * opens a first connection, turns on WAL, refuses a file whose user_version is newer than
 * kSchemaVersion, applies the schema in one write transaction and rebuilds the trigram index of
 * titles if it is out of step. Each method then takes a SqliteUse from reader() or writer(), which
 * pairs a connection with the locks its use needs. Statement then borrows one of that connection's
 * cached prepared statements, binds, steps and reads columns, and resets it when it goes out of
 * scope. Searches pick one of nine SQL texts with searchSql and bind them with bindSearch, and
 * every new game passes through gameIdFor, which also adds its row to the trigram index.
 */
#include "server/storage_sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "platform/com/windows1252.h"
#include "server/text_rules.h"

namespace tovrik::server {

namespace {

// One connection with its prepared statements, kept for reuse: a search prepares nothing.
// The statements are keyed by their SQL text, which is always one of this file's constants.
class SqliteConnection {
 public:
  // Takes ownership of `db`; the destructor closes it.
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  // Finalizes the cached statements before closing, since they belong to this connection and
  // sqlite3_close_v2 would otherwise leave it open until they were gone.
  ~SqliteConnection() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
  }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  sqlite3* db() const { return db_; }
  // The lookup turns `sql` into a string_view, so it matches on the text's contents, not on its
  // address. A failed prepare caches nothing and gives nullptr, so the next call tries again.
  sqlite3_stmt* statement(const char* sql) {
    auto found = statements_.find(sql);
    if (found != statements_.end()) return found->second;
    sqlite3_stmt* stmt = nullptr;
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement is kept for a long time, which fits the
    // cache.
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return nullptr;
    }
    // The key is the statement's own copy of its text, which lives as long as the statement.
    statements_.emplace(std::string_view(sqlite3_sql(stmt)), stmt);
    return stmt;
  }

 private:
  sqlite3* db_;
  // Owns every statement in it; they are finalized only when the connection is destroyed.
  std::unordered_map<std::string_view, sqlite3_stmt*> statements_;
};

// A connection in use by the calling thread, with the locks its use needs.
class SqliteUse {
 public:
  // Either lock may be empty. Whatever locks are held are released when this SqliteUse is
  // destroyed, so it must outlive every Statement made from its connection.
  SqliteUse(SqliteConnection& connection, std::unique_lock<std::mutex> shared, std::unique_lock<std::mutex> write)
      : connection_(&connection), shared_(std::move(shared)), write_(std::move(write)) {}
  SqliteConnection& operator*() const { return *connection_; }
  sqlite3* db() const { return connection_->db(); }

 private:
  SqliteConnection* connection_;
  std::unique_lock<std::mutex> shared_;
  std::unique_lock<std::mutex> write_;
};

// One use of a prepared statement; parameters are bound by position, texts as blobs so that
// the Windows-1252 bytes are stored exactly. The statement is reset for its next use at the end.
class Statement {
 public:
  // stmt_ stays null when preparing failed. Every bind is then skipped and step() gives
  // SQLITE_ERROR, so the failure shows up at the first step.
  Statement(SqliteConnection& connection, const char* sql) : stmt_(connection.statement(sql)) {}
  // Resetting ends the statement's use, so it no longer holds the read it started. Clearing the
  // bindings keeps values from one use leaking into the next use of the cached statement.
  ~Statement() {
    if (stmt_) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may be gone before the statement
  // steps.
  Statement& bind(int index, const std::string& text) {
    if (stmt_) sqlite3_bind_blob64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT);
    return *this;
  }
  // Binds as UTF-8 text, for TEXT columns (region, date, hash, session id) and for values compared
  // with lower(), whose result is text.
  Statement& bindText(int index, const std::string& text) {
    if (stmt_) sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
  }
  Statement& bind(int index, std::span<const uint8_t> bytes) {
    // A zero-length blob still binds as a blob, never as NULL.
    static const uint8_t empty = 0;
    if (stmt_)
      sqlite3_bind_blob64(stmt_, index, bytes.empty() ? &empty : bytes.data(), bytes.size(),
                          SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(int index, int64_t value) {
    if (stmt_) sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  // Only SQLITE_DONE counts as success, so a statement that yields a row reports false here; it is
  // meant for statements that write.
  bool run() { return step() == SQLITE_DONE; }

  // Reads every column as a blob, so TEXT columns come back as their raw bytes. The blob is
  // fetched before its size, as SQLite requires. A NULL column, or a blob SQLite gives back as a
  // null pointer, yields an empty string.
  std::string text(int column) {
    const void* data = sqlite3_column_blob(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : std::string();
  }
  // Like text(), but for binary data; a null pointer yields an empty vector.
  std::vector<uint8_t> bytes(int column) {
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
    int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
  }
  int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Every statement is IF NOT EXISTS, so running this on an existing file only adds what it lacks.
// The CHECK limits images to the ids 1 and 2. games_by_folded_title serves the lower(title)
// filters, and game_trigrams holds one row per game, keyed by the game's id.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users(
  id INTEGER PRIMARY KEY,
  name BLOB NOT NULL UNIQUE,
  hash TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS games(
  id INTEGER PRIMARY KEY,
  title BLOB NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS saves(
  id INTEGER PRIMARY KEY,
  game_id INTEGER NOT NULL REFERENCES games(id),
  name BLOB NOT NULL,
  description BLOB NOT NULL,
  region TEXT NOT NULL,
  date TEXT NOT NULL,
  platform BLOB NOT NULL,
  language BLOB NOT NULL,
  submitted_by BLOB NOT NULL,
  file BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS cheat_lists(
  id INTEGER PRIMARY KEY,
  game_id INTEGER NOT NULL REFERENCES games(id),
  region TEXT NOT NULL,
  platform BLOB NOT NULL,
  comments BLOB NOT NULL,
  language BLOB NOT NULL,
  date TEXT NOT NULL,
  submitted_by BLOB NOT NULL,
  document BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS images(
  id INTEGER PRIMARY KEY CHECK (id IN (1, 2)),
  name BLOB NOT NULL,
  date BLOB NOT NULL,
  raw BLOB NOT NULL,
  sent BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS saves_by_game ON saves(game_id);
CREATE INDEX IF NOT EXISTS cheat_lists_by_game ON cheat_lists(game_id);
CREATE INDEX IF NOT EXISTS games_by_folded_title ON games(lower(title));
CREATE VIRTUAL TABLE IF NOT EXISTS game_trigrams USING fts5(folded, tokenize='trigram case_sensitive 1');
CREATE TABLE IF NOT EXISTS sessions(
  id TEXT PRIMARY KEY,
  user_name BLOB NOT NULL,
  last_use INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_by_last_use ON sessions(last_use);
)sql";

// The index of texts contained in titles: each game's title, folded, as the UTF-8 form of its
// Windows-1252 bytes (one character per byte, so a text is contained in the bytes exactly when
// it is contained in the characters), under the game's id.
constexpr size_t kTrigram = 3;

// The searches, one statement for each title filter. Every limit is a bound parameter (?1
// region, ?2 from, ?3 to, ?7 the count of rows, -1 for all); an empty parameter does not
// limit, and a row without a region matches every region. ?4 is the filter's text, ?5 the
// first text after every title that begins with it, ?6 the game. lower() folds ASCII letters
// only, byte by byte, like the caller's match; instr() compares blobs byte by byte, so the
// Windows-1252 bytes above 0x7F are never taken for parts of UTF-8 characters.
#define TOVRIK_LIMITS \
  " (?1 = '' OR x.region = '' OR x.region = ?1) AND (?2 = '' OR x.date >= ?2) AND (?3 = '' OR x.date <= ?3) "
// Builds an array of nine SQL texts, whose positions searchSql relies on: 0 no title filter, 1 and
// 2 exact, 3 and 4 prefix, 5 and 6 contained text, each case-sensitive first and folded second, 7
// one game by id, 8 the trigram index, whose ?8 is the quoted phrase. The search for one game
// orders only by row id, since every row has the same title.
#define TOVRIK_TITLE_FILTERS(select)                                                                          \
  {                                                                                                            \
    select TOVRIK_LIMITS "ORDER BY g.title, x.id LIMIT ?7",                                                    \
    select TOVRIK_LIMITS "AND g.title = ?4 ORDER BY g.title, x.id LIMIT ?7",                                   \
    select TOVRIK_LIMITS "AND lower(g.title) = ?4 ORDER BY g.title, x.id LIMIT ?7",                            \
    select TOVRIK_LIMITS "AND g.title >= ?4 AND g.title < ?5 ORDER BY g.title, x.id LIMIT ?7",                 \
    select TOVRIK_LIMITS "AND lower(g.title) >= ?4 AND lower(g.title) < ?5 ORDER BY g.title, x.id LIMIT ?7",   \
    select TOVRIK_LIMITS "AND instr(g.title, ?4) > 0 ORDER BY g.title, x.id LIMIT ?7",                         \
    select TOVRIK_LIMITS "AND instr(CAST(lower(g.title) AS BLOB), ?4) > 0 ORDER BY g.title, x.id LIMIT ?7",    \
    select TOVRIK_LIMITS "AND g.id = ?6 ORDER BY x.id LIMIT ?7",                                               \
    select TOVRIK_LIMITS "AND g.id IN (SELECT rowid FROM game_trigrams WHERE game_trigrams MATCH ?8)"          \
                         " ORDER BY g.title, x.id LIMIT ?7",                                                   \
  }
// The column order must match the order of the SaveSummary fields built in findSaves.
// length(x.file) gives the file's size without returning the file itself.
constexpr const char* kSaveSearches[] = TOVRIK_TITLE_FILTERS(
    "SELECT x.id, g.id, g.title, x.name, x.description, x.region, x.date, length(x.file)"
    " FROM games g JOIN saves x ON x.game_id = g.id WHERE");
// The column order must match the order of the CheatListSummary fields built in findCheatLists and
// cheatListDocument.
constexpr const char* kCheatListSearches[] = TOVRIK_TITLE_FILTERS(
    "SELECT x.id, g.id, g.title, x.region, x.platform, x.comments, x.language, x.date"
    " FROM games g JOIN cheat_lists x ON x.game_id = g.id WHERE");
#undef TOVRIK_TITLE_FILTERS
#undef TOVRIK_LIMITS

// The phrase of the trigram index that finds the folded titles containing `text`.
std::string trigramPhrase(const std::string& text) {
  // Builds an FTS5 string in double quotes, so the text is matched as one phrase whatever it
  // holds; a quote inside is doubled. For example, a folded text ab"c becomes "ab""c". Doubling
  // byte by byte is sound because '"' is ASCII and toUtf8 never produces it inside a multibyte
  // character.
  std::string phrase = "\"";
  for (char c : text::toUtf8(foldedTitle(text))) {
    phrase += c;
    if (c == '"') phrase += '"';
  }
  return phrase + "\"";
}

// Binds the limits and the title filter of a search and gives its statement's SQL.
const char* searchSql(const char* const (&searches)[9], const TitleFilter& titles, std::optional<std::string>& upper) {
  using Kind = TitleFilter::Kind;
  // The order of the checks matters. A Game filter wins even when it has text, and empty text or
  // None means no title filter at all. For instance, Contains with "ab" picks statement 5 or 6,
  // while "abc" picks statement 8 whether or not `folded` is set, since the phrase is always built
  // from the folded title.
  if (titles.kind == Kind::Game) return searches[7];
  if (titles.text.empty() || titles.kind == Kind::None) return searches[0];
  int folded = titles.folded ? 1 : 0;
  if (titles.kind == Kind::Exact) return searches[1 + folded];
  // The trigram tokenizer cannot match fewer than three characters; the size counts Windows-1252
  // bytes, one byte per character.
  if (titles.kind == Kind::Contains) return titles.text.size() >= kTrigram ? searches[8] : searches[5 + folded];
  // When afterPrefix gives no upper bound, the prefix search falls back to statement 0 with no
  // title filter, and `upper` stays empty.
  upper = afterPrefix(titles.text);
  return upper ? searches[3 + folded] : searches[0];
}

void bindSearch(Statement& query, const SearchLimits& limits, const TitleFilter& titles,
                const std::optional<std::string>& upper) {
  // All nine statements use ?1, ?2, ?3 and ?7, so these are bound first. A maxRows of 0 becomes
  // LIMIT -1, which SQLite treats as no limit.
  query.bindText(1, limits.region).bindText(2, limits.from).bindText(3, limits.to);
  query.bind(7, limits.maxRows == 0 ? int64_t{-1} : static_cast<int64_t>(limits.maxRows));
  // The trigram and game statements use no ?4 or ?5, so binding stops early for them. These checks
  // must match the ones in searchSql, or a parameter the statement needs would stay NULL.
  if (titles.kind == TitleFilter::Kind::Contains && titles.text.size() >= kTrigram) {
    query.bindText(8, trigramPhrase(titles.text));
    return;
  }
  if (titles.kind == TitleFilter::Kind::Game) {
    query.bind(6, titles.gameId);
    return;
  }
  // lower() gives text: the folded forms compare as text, the stored titles as blobs.
  if (titles.folded && titles.kind != TitleFilter::Kind::Contains) query.bindText(4, titles.text);
  else query.bind(4, titles.text);
  // `upper` is set only for the prefix statements, the only ones with ?5. Its folded form binds as
  // text, like ?4.
  if (upper) {
    if (titles.folded) query.bindText(5, *upper);
    else query.bind(5, *upper);
  }
}

// Uses the game's id as the rowid, so statement 8 can map index hits back to games with `g.id IN
// (SELECT rowid ...)`.
bool indexTitle(SqliteConnection& connection, int64_t game, const std::string& title) {
  Statement insert(connection, "INSERT INTO game_trigrams(rowid, folded) VALUES(?1, ?2)");
  insert.bind(1, game).bindText(2, text::toUtf8(foldedTitle(title)));
  return insert.run();
}

// INSERT OR IGNORE leaves an existing title, and its id, alone because of the UNIQUE constraint.
// Only a new row is added to the trigram index. It returns 0 and sets `error` on failure. Callers
// run it inside inTransaction, so the game and its index row commit or roll back together.
int64_t gameIdFor(SqliteConnection& connection, const std::string& title, std::string& error) {
  Statement insert(connection, "INSERT OR IGNORE INTO games(title) VALUES(?1)");
  insert.bind(1, title);
  bool inserted = insert.run();
  // sqlite3_changes reports the rows written by the INSERT just run on this connection: 1 for a
  // new title, 0 when it was ignored.
  bool added = inserted && sqlite3_changes(connection.db()) == 1;
  Statement query(connection, "SELECT id FROM games WHERE title = ?1");
  query.bind(1, title);
  if (!inserted || query.step() != SQLITE_ROW || (added && !indexTitle(connection, query.integer(0), title))) {
    error = sqlite3_errmsg(connection.db());
    return 0;
  }
  return query.integer(0);
}

// A file made by an older server has games that the trigram index lacks: it is built again.
bool indexEveryTitle(SqliteConnection& connection) {
  Statement games(connection, "SELECT count(*) FROM games");
  Statement indexed(connection, "SELECT count(*) FROM game_trigrams");
  if (games.step() != SQLITE_ROW || indexed.step() != SQLITE_ROW) return false;
  if (games.integer(0) == indexed.integer(0)) return true;
  // BEGIN and the DELETE run in one call, so the delete is already part of the transaction.
  if (sqlite3_exec(connection.db(), "BEGIN; DELETE FROM game_trigrams;", nullptr, nullptr, nullptr) != SQLITE_OK)
    return false;
  Statement all(connection, "SELECT id, title FROM games");
  bool ok = true;
  while (ok && all.step() == SQLITE_ROW) ok = indexTitle(connection, all.integer(0), all.text(1));
  return sqlite3_exec(connection.db(), ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
}

// A blob read through SQLite's incremental I/O: the file never has to be in memory whole.
class SqliteBlobReader final : public BlobReader {
 public:
  // The size is read once, at open. The handle is owned and closed by the destructor.
  explicit SqliteBlobReader(sqlite3_blob* blob) : blob_(blob), size_(static_cast<size_t>(sqlite3_blob_bytes(blob))) {}
  ~SqliteBlobReader() override { sqlite3_blob_close(blob_); }
  size_t size() const override { return size_; }
  bool read(size_t offset, uint8_t* out, size_t length) override {
    // The checks are ordered so that `size_ - offset` cannot wrap. For example, with size 10,
    // offset 8 and length 3, 3 > 2 fails the read. The int casts hold because size_ came from
    // sqlite3_blob_bytes, an int, and both values are at most size_.
    if (offset > size_ || length > size_ - offset) return false;
    // A read of zero bytes succeeds without touching the blob.
    return length == 0 ||
           sqlite3_blob_read(blob_, out, static_cast<int>(length), static_cast<int>(offset)) == SQLITE_OK;
  }

 private:
  sqlite3_blob* blob_;
  size_t size_;
};

// A blob copied out whole: for the one connection of a database in memory, which no reader
// may hold on to.
class CopiedBlobReader final : public BlobReader {
 public:
  explicit CopiedBlobReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  size_t size() const override { return bytes_.size(); }
  bool read(size_t offset, uint8_t* out, size_t length) override {
    // The same bounds check as SqliteBlobReader::read, so both readers reject the same ranges.
    if (offset > bytes_.size() || length > bytes_.size() - offset) return false;
    std::copy_n(bytes_.data() + offset, length, out);
    return true;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Starts at 1 and gives each SqliteDatabase its own serial for keying threadConnections.
std::atomic<uint64_t> nextSerial{1};

// The connections this thread has opened, by the serial number of their database (never
// reused, so an entry of a database that is gone is never taken for another's).
struct ThreadConnection {
  uint64_t serial;
  SqliteConnection* connection;
};
// Holds pointers only; the connections are owned by their SqliteDatabase's connections_.
thread_local std::vector<ThreadConnection> threadConnections;
// When a thread has used more databases than this, its oldest entry is dropped. The connection
// stays open in its database's connections_, so a thread coming back to that database opens
// another one.
constexpr size_t kThreadConnectionsKept = 8;

sqlite3* openConnection(const std::string& path, int flags, std::string& error) {
  // SQLite's memory statistics take one lock of the whole process on every allocation, which
  // lets only one search run at a time; the server reads no statistics. This must come before
  // SQLite starts up, and fails harmlessly when something else of the process started it.
  static std::once_flag configured;
  std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    error = "cannot open database " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return nullptr;
  }
  // Another connection's lock is waited on for up to 5000 ms before a statement fails with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db, 5000);
  return db;
}

// Each connection to ":memory:" opens a separate database, which is why such a database is given
// one shared connection.
bool inMemory(const std::string& path) { return path.empty() || path == ":memory:"; }

// The SQLite backend. The file is in WAL mode and every thread has a connection of its own with
// its prepared statements, so searches run side by side; writes from this process take turns
// behind one mutex, and those of other processes on the same file wait for SQLite's lock. A
// database in memory (":memory:" or an empty path) has one connection shared behind a mutex.
class SqliteDatabase final : public Database {
 public:
  SqliteDatabase(std::string path, std::unique_ptr<SqliteConnection> first, bool shared);
  ~SqliteDatabase() override;

  bool addUser(const std::string& name, const std::string& passwordHash, std::string& error) override;
  std::optional<std::string> passwordHash(const std::string& name) override;
  std::optional<std::string> anyPasswordHash() override;
  std::vector<std::string> userNames() override;
  std::vector<std::pair<std::string, std::string>> users() override;
  int64_t addSave(const NewSave& save, std::string& error) override;
  std::vector<SaveSummary> findSaves(const SearchLimits& limits, const TitleFilter& titles) override;
  bool saveRecord(int64_t id, NewSave& save) override;
  std::vector<GameTitle> gameTitles() override;
  std::unique_ptr<BlobReader> openSaveFile(int64_t id) override;
  int64_t addCheatList(const NewCheatList& list, std::string& error) override;
  std::vector<CheatListSummary> findCheatLists(const SearchLimits& limits, const TitleFilter& titles) override;
  bool cheatListDocument(int64_t id, CheatListSummary& summary, std::string& document) override;
  std::string cheatListSubmitter(int64_t id) override;
  bool setImage(int id, const std::string& name, const std::string& date, const std::vector<uint8_t>& raw,
                const std::vector<uint8_t>& sent, std::string& error) override;
  std::vector<ImageInfo> images() override;
  bool imageRaw(int id, std::vector<uint8_t>& bytes) override;
  bool imageSent(int id, std::vector<uint8_t>& bytes) override;
  std::unique_ptr<BlobReader> openImageSent(int id) override;
  bool addSession(const std::string& id, const std::string& user, int64_t nowMs, int64_t idleMs) override;
  std::optional<std::string> useSession(const std::string& id, int64_t nowMs, int64_t idleMs) override;
  bool closeSession(const std::string& id, int64_t nowMs, int64_t idleMs) override;
  size_t liveSessions(int64_t nowMs, int64_t idleMs) override;
  bool empty() override;

 private:
  // The calling thread's connection (the shared one, locked, for a database in memory).
  SqliteUse reader();
  // The same, also holding this process's write turn.
  SqliteUse writer();
  std::unique_ptr<BlobReader> openBlob(const char* table, const char* column, int64_t row);
  bool imageColumn(const char* sql, int id, std::vector<uint8_t>& bytes);

  // Reopened by reader() for every new thread, so it must name the same file for the database's
  // whole life.
  const std::string path_;
  // True for a database in memory: every use goes through connections_.front() under sharedMutex_.
  const bool shared_;
  const uint64_t serial_;
  // Guards connections_, which threads append to as they open their connections.
  std::mutex connectionsMutex_;
  std::vector<std::unique_ptr<SqliteConnection>> connections_;
  std::mutex sharedMutex_;
  // The process's write turn; it is taken before any read lock, in writer().
  std::mutex writeMutex_;
};

}  // namespace

// The first connection becomes the constructing thread's own, except for a shared database, where
// it is reached only through sharedMutex_.
SqliteDatabase::SqliteDatabase(std::string path, std::unique_ptr<SqliteConnection> first, bool shared)
    : path_(std::move(path)), shared_(shared), serial_(nextSerial.fetch_add(1)) {
  if (!shared_) threadConnections.push_back({serial_, first.get()});
  connections_.push_back(std::move(first));
}

// Destroying connections_ closes every connection. Entries of other threads still point to them,
// but their serial is never matched again.
SqliteDatabase::~SqliteDatabase() = default;

// SQLITE_OPEN_NOMUTEX is sound here because each connection is used by one thread at a time: its
// own thread, or whoever holds sharedMutex_. Any early return destroys `first`, which closes the
// connection.
std::unique_ptr<Database> openSqlite(const std::string& path, std::string& error) {
  sqlite3* db = openConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, error);
  if (!db) return nullptr;
  auto first = std::make_unique<SqliteConnection>(db);
  char* message = nullptr;
  // WAL lets readers on other connections run beside a writer. The schema statements also
  // add the tables and indices a file made by an older server lacks; the schema version is
  // SQLite's user_version.
  int rc = sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;", nullptr, nullptr, &message);
  int64_t version = 0;
  if (rc == SQLITE_OK) {
    // Scoped, so the statement is reset before BEGIN IMMEDIATE runs.
    Statement query(*first, "PRAGMA user_version");
    rc = query.step() == SQLITE_ROW ? SQLITE_OK : sqlite3_errcode(db);
    version = query.integer(0);
  }
  // A newer file is refused before anything is written to it.
  if (rc == SQLITE_OK && version > kSchemaVersion) {
    error = "database " + path + " was made by a newer server (schema version " + std::to_string(version) +
            ", this server knows up to " + std::to_string(kSchemaVersion) + ")";
    return nullptr;
  }
  // BEGIN IMMEDIATE takes the write lock at once, so two servers opening the same file cannot
  // apply the schema at the same time.
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, &message);
  if (rc == SQLITE_OK) {
    rc = sqlite3_exec(db, kSchema, nullptr, nullptr, &message);
    // user_version is set to this server's version even when the file was older, after the schema
    // statements have added what it lacked.
    std::string setVersion = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, setVersion.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, &message);
    else sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  // If indexing failed without SQLite recording an error, SQLITE_ERROR is used so that rc still
  // reports the failure.
  if (rc == SQLITE_OK && !indexEveryTitle(*first)) rc = sqlite3_errcode(db) == SQLITE_OK ? SQLITE_ERROR : sqlite3_errcode(db);
  if (rc != SQLITE_OK) {
    // `message` is set only by sqlite3_exec; failures that came from a Statement fall back to the
    // text for rc.
    error = "cannot use database " + path + ": " + (message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return nullptr;
  }
  return std::unique_ptr<Database>(new SqliteDatabase(path, std::move(first), inMemory(path)));
}

// For a shared database, the one connection is locked for as long as the SqliteUse lives.
// Otherwise, the calling thread's entry for this serial is used, or a new connection is opened and
// registered. Failure to open one throws std::runtime_error.
SqliteUse SqliteDatabase::reader() {
  if (shared_) return SqliteUse(*connections_.front(), std::unique_lock(sharedMutex_), {});
  for (const ThreadConnection& entry : threadConnections)
    if (entry.serial == serial_) return SqliteUse(*entry.connection, {}, {});
  std::string error;
  // There is no SQLITE_OPEN_CREATE here: the file already exists, since openSqlite made it.
  sqlite3* db = openConnection(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, error);
  // foreign_keys is a setting of each connection, so every new connection must turn it on.
  if (!db || sqlite3_exec(db, "PRAGMA foreign_keys = ON;", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error(error.empty() ? "cannot open another connection to " + path_ : error);
  }
  SqliteConnection* connection = nullptr;
  {
    std::lock_guard lock(connectionsMutex_);
    connections_.push_back(std::make_unique<SqliteConnection>(db));
    connection = connections_.back().get();
  }
  if (threadConnections.size() >= kThreadConnectionsKept) threadConnections.erase(threadConnections.begin());
  threadConnections.push_back({serial_, connection});
  return SqliteUse(*connection, {}, {});
}

SqliteUse SqliteDatabase::writer() {
  // For a database in memory, sharedMutex_ alone already puts every use in turn.
  if (shared_) return reader();
  // The write turn is taken before reader(), which may briefly take connectionsMutex_; the locks
  // are always taken in this order.
  std::unique_lock write(writeMutex_);
  SqliteUse use = reader();
  // Wraps the same connection again, now carrying the write lock. The reader's own locks are empty
  // here, since the database is not shared.
  return SqliteUse(*use, {}, std::move(write));
}

bool SqliteDatabase::addUser(const std::string& name, const std::string& passwordHash, std::string& error) {
  SqliteUse use = writer();
  Statement insert(*use, "INSERT INTO users(name, hash) VALUES(?1, ?2)");
  insert.bind(1, name).bindText(2, passwordHash);
  int rc = insert.step();
  if (rc == SQLITE_DONE) return true;
  // A constraint failure here comes from the UNIQUE name; any other failure passes on SQLite's
  // message.
  error = rc == SQLITE_CONSTRAINT ? "a user of that name exists already" : sqlite3_errmsg(use.db());
  return false;
}

std::optional<std::string> SqliteDatabase::passwordHash(const std::string& name) {
  SqliteUse use = reader();
  Statement query(*use, "SELECT hash FROM users WHERE name = ?1");
  // The name binds as a blob, so it matches the stored bytes exactly.
  query.bind(1, name);
  if (query.step() != SQLITE_ROW) return std::nullopt;
  return query.text(0);
}

std::optional<std::string> SqliteDatabase::anyPasswordHash() {
  SqliteUse use = reader();
  // Gives the hash of the user with the lowest id, or nothing when there are no users.
  Statement query(*use, "SELECT hash FROM users ORDER BY id LIMIT 1");
  if (query.step() != SQLITE_ROW) return std::nullopt;
  return query.text(0);
}

std::vector<std::string> SqliteDatabase::userNames() {
  SqliteUse use = reader();
  std::vector<std::string> names;
  // Blobs sort byte by byte, so names come out in the order of their Windows-1252 bytes.
  Statement query(*use, "SELECT name FROM users ORDER BY name");
  while (query.step() == SQLITE_ROW) names.push_back(query.text(0));
  return names;
}

// Runs `body` in one write transaction, taken at once so that another process's submission
// cannot come between the check for an earlier one and the insert.
template <typename Body>
int64_t inTransaction(SqliteConnection& connection, std::string& error, Body body) {
  if (sqlite3_exec(connection.db(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(connection.db());
    return 0;
  }
  int64_t id = body();
  if (id != 0 && sqlite3_exec(connection.db(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return id;
  if (id != 0) error = sqlite3_errmsg(connection.db());
  sqlite3_exec(connection.db(), "ROLLBACK", nullptr, nullptr, nullptr);
  return 0;
}

int64_t SqliteDatabase::addSave(const NewSave& save, std::string& error) {
  SqliteUse use = writer();
  return inTransaction(*use, error, [&]() -> int64_t {
    int64_t game = gameIdFor(*use, save.title, error);
    if (game == 0) return 0;
    // Looks for an earlier identical save only when a submitter is named and no id is imposed. The
    // match needs the same game, name, submitter and file bytes, dated at or before this save and
    // within kDuplicateSubmissionMinutes of it. Its id is then returned instead of inserting.
    // Dates compare as text, so they must be in the form strftime gives here.
    if (!save.submittedBy.empty() && save.keptId == 0) {
      Statement earlier(*use,
                        "SELECT id FROM saves WHERE game_id = ?1 AND name = ?2 AND submitted_by = ?3 AND file = ?4"
                        " AND date <= ?5 AND date > strftime('%Y-%m-%dT%H:%M:%S', ?5, ?6) ORDER BY id LIMIT 1");
      earlier.bind(1, game).bind(2, save.name).bind(3, save.submittedBy).bind(4, std::span<const uint8_t>(save.file));
      earlier.bindText(5, save.date).bindText(6, "-" + std::to_string(kDuplicateSubmissionMinutes) + " minutes");
      if (earlier.step() == SQLITE_ROW) return earlier.integer(0);
    }
    // nullif(?10, 0) turns a keptId of 0 into NULL, so SQLite picks the next rowid; any other
    // keptId becomes the row's id, and the insert fails if that id is taken.
    Statement insert(*use,
                     "INSERT INTO saves(id, game_id, name, description, region, date, platform, language,"
                     " submitted_by, file) VALUES(nullif(?10, 0), ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    insert.bind(1, game).bind(2, save.name).bind(3, save.description).bindText(4, save.region);
    insert.bindText(5, save.date).bind(6, save.platform).bind(7, save.language).bind(8, save.submittedBy);
    insert.bind(9, std::span<const uint8_t>(save.file)).bind(10, save.keptId);
    if (!insert.run()) {
      error = sqlite3_errmsg(use.db());
      return 0;
    }
    return sqlite3_last_insert_rowid(use.db());
  });
}

std::vector<SaveSummary> SqliteDatabase::findSaves(const SearchLimits& limits, const TitleFilter& titles) {
  SqliteUse use = reader();
  std::vector<SaveSummary> saves;
  std::optional<std::string> upper;
  // searchSql fills `upper` for bindSearch, so both must get the same `titles`.
  Statement query(*use, searchSql(kSaveSearches, titles, upper));
  bindSearch(query, limits, titles, upper);
  while (query.step() == SQLITE_ROW) {
    saves.push_back(SaveSummary{query.integer(0), query.integer(1), query.text(2), query.text(3),
                                query.text(4), query.text(5), query.text(6), query.integer(7)});
  }
  return saves;
}

bool SqliteDatabase::saveRecord(int64_t id, NewSave& save) {
  SqliteUse use = reader();
  Statement query(*use,
                  "SELECT g.title, x.name, x.description, x.region, x.date, x.platform, x.language,"
                  " x.submitted_by, x.file FROM saves x JOIN games g ON g.id = x.game_id WHERE x.id = ?1");
  query.bind(1, id);
  if (query.step() != SQLITE_ROW) return false;
  // The fields are filled in the column order of the query above; the file is read whole into
  // memory.
  save = NewSave{query.text(0), query.text(1), query.text(2), query.text(3), query.text(4),
                 query.text(5), query.text(6), query.text(7), query.bytes(8)};
  return true;
}

std::vector<GameTitle> SqliteDatabase::gameTitles() {
  SqliteUse use = reader();
  std::vector<GameTitle> games;
  Statement query(*use, "SELECT id, title FROM games ORDER BY title");
  while (query.step() == SQLITE_ROW) games.push_back(GameTitle{query.integer(0), query.text(1)});
  return games;
}

std::unique_ptr<BlobReader> SqliteDatabase::openBlob(const char* table, const char* column, int64_t row) {
  // A database in memory has one connection that no reader may keep, so the blob is copied out.
  // Any table other than "saves" is read as the images' sent column.
  if (shared_) {
    std::vector<uint8_t> bytes;
    bool found = std::string_view(table) == "saves" ? saveFile(row, bytes) : imageSent(static_cast<int>(row), bytes);
    if (!found) return nullptr;
    return std::make_unique<CopiedBlobReader>(std::move(bytes));
  }
  SqliteUse use = reader();
  sqlite3_blob* blob = nullptr;
  // The blob is opened read-only (flag 0), by rowid. A row that does not exist makes the open
  // fail, and the method returns nullptr.
  if (sqlite3_blob_open(use.db(), "main", table, column, row, 0, &blob) != SQLITE_OK) {
    sqlite3_blob_close(blob);
    return nullptr;
  }
  return std::make_unique<SqliteBlobReader>(blob);
}

std::unique_ptr<BlobReader> SqliteDatabase::openSaveFile(int64_t id) { return openBlob("saves", "file", id); }

std::unique_ptr<BlobReader> SqliteDatabase::openImageSent(int id) { return openBlob("images", "sent", id); }

// Unlike addSave, no earlier identical submission is looked for.
int64_t SqliteDatabase::addCheatList(const NewCheatList& list, std::string& error) {
  SqliteUse use = writer();
  return inTransaction(*use, error, [&]() -> int64_t {
    int64_t game = gameIdFor(*use, list.title, error);
    if (game == 0) return 0;
    Statement insert(*use,
                     "INSERT INTO cheat_lists(id, game_id, region, platform, comments, language, date,"
                     " submitted_by, document) VALUES(nullif(?9, 0), ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    insert.bind(1, game).bindText(2, list.region).bind(3, list.platform).bind(4, list.comments);
    insert.bind(5, list.language).bindText(6, list.date).bind(7, list.submittedBy).bind(8, list.document);
    insert.bind(9, list.keptId);
    if (!insert.run()) {
      error = sqlite3_errmsg(use.db());
      return 0;
    }
    return sqlite3_last_insert_rowid(use.db());
  });
}

std::vector<CheatListSummary> SqliteDatabase::findCheatLists(const SearchLimits& limits, const TitleFilter& titles) {
  SqliteUse use = reader();
  std::vector<CheatListSummary> lists;
  std::optional<std::string> upper;
  Statement query(*use, searchSql(kCheatListSearches, titles, upper));
  bindSearch(query, limits, titles, upper);
  while (query.step() == SQLITE_ROW) {
    lists.push_back(CheatListSummary{query.integer(0), query.integer(1), query.text(2), query.text(3),
                                     query.text(4), query.text(5), query.text(6), query.text(7)});
  }
  return lists;
}

bool SqliteDatabase::cheatListDocument(int64_t id, CheatListSummary& summary, std::string& document) {
  SqliteUse use = reader();
  Statement query(*use,
                  "SELECT x.id, g.id, g.title, x.region, x.platform, x.comments, x.language, x.date,"
                  " x.document FROM cheat_lists x JOIN games g ON g.id = x.game_id WHERE x.id = ?1");
  query.bind(1, id);
  if (query.step() != SQLITE_ROW) return false;
  summary = CheatListSummary{query.integer(0), query.integer(1), query.text(2), query.text(3),
                             query.text(4), query.text(5), query.text(6), query.text(7)};
  // The document is read whole, as bytes.
  document = query.text(8);
  return true;
}

bool SqliteDatabase::setImage(int id, const std::string& name, const std::string& date,
                        const std::vector<uint8_t>& raw, const std::vector<uint8_t>& sent,
                        std::string& error) {
  SqliteUse use = writer();
  // INSERT OR REPLACE overwrites the image under the same id. An id other than 1 or 2 fails the
  // CHECK, and SQLite's message goes to `error`.
  Statement insert(*use, "INSERT OR REPLACE INTO images(id, name, date, raw, sent) VALUES(?1, ?2, ?3, ?4, ?5)");
  insert.bind(1, int64_t{id}).bind(2, name).bind(3, date);
  insert.bind(4, std::span<const uint8_t>(raw)).bind(5, std::span<const uint8_t>(sent));
  if (insert.run()) return true;
  error = sqlite3_errmsg(use.db());
  return false;
}

std::vector<ImageInfo> SqliteDatabase::images() {
  SqliteUse use = reader();
  std::vector<ImageInfo> result;
  // length(raw) reports each image's size without reading its bytes into the result.
  Statement query(*use, "SELECT id, name, date, length(raw) FROM images ORDER BY id");
  while (query.step() == SQLITE_ROW)
    result.push_back(ImageInfo{static_cast<int>(query.integer(0)), query.text(1), query.text(2), query.integer(3)});
  return result;
}

// `sql` must select one blob column and take the image id as ?1.
bool SqliteDatabase::imageColumn(const char* sql, int id, std::vector<uint8_t>& bytes) {
  SqliteUse use = reader();
  Statement query(*use, sql);
  query.bind(1, int64_t{id});
  if (query.step() != SQLITE_ROW) return false;
  bytes = query.bytes(0);
  return true;
}

bool SqliteDatabase::imageSent(int id, std::vector<uint8_t>& bytes) {
  return imageColumn("SELECT sent FROM images WHERE id = ?1", id, bytes);
}

bool SqliteDatabase::imageRaw(int id, std::vector<uint8_t>& bytes) {
  return imageColumn("SELECT raw FROM images WHERE id = ?1", id, bytes);
}

std::vector<std::pair<std::string, std::string>> SqliteDatabase::users() {
  SqliteUse use = reader();
  std::vector<std::pair<std::string, std::string>> result;
  Statement query(*use, "SELECT name, hash FROM users ORDER BY id");
  while (query.step() == SQLITE_ROW) result.emplace_back(query.text(0), query.text(1));
  return result;
}

std::string SqliteDatabase::cheatListSubmitter(int64_t id) {
  SqliteUse use = reader();
  Statement query(*use, "SELECT submitted_by FROM cheat_lists WHERE id = ?1");
  query.bind(1, id);
  // A missing row and an empty submitter both give an empty string.
  return query.step() == SQLITE_ROW ? query.text(0) : std::string();
}

// Expired sessions are swept before inserting. For example, with nowMs 100000 and idleMs 60000,
// rows last used at or before 40000 are deleted. The && skips the insert if the sweep fails, and a
// duplicate id fails the PRIMARY KEY.
bool SqliteDatabase::addSession(const std::string& id, const std::string& user, int64_t nowMs, int64_t idleMs) {
  SqliteUse use = writer();
  Statement sweep(*use, "DELETE FROM sessions WHERE last_use <= ?1");
  sweep.bind(1, nowMs - idleMs);
  Statement insert(*use, "INSERT INTO sessions(id, user_name, last_use) VALUES(?1, ?2, ?3)");
  insert.bindText(1, id).bind(2, user).bind(3, nowMs);
  return sweep.run() && insert.run();
}

std::optional<std::string> SqliteDatabase::useSession(const std::string& id, int64_t nowMs, int64_t idleMs) {
  {
    SqliteUse use = reader();
    Statement live(*use, "SELECT user_name, last_use FROM sessions WHERE id = ?1 AND last_use > ?2");
    live.bindText(1, id).bind(2, nowMs - idleMs);
    if (live.step() == SQLITE_ROW && live.integer(1) > nowMs - kSessionTouchMs) return live.text(0);
  }
  SqliteUse use = writer();
  // max() keeps a call with an older nowMs from moving last_use back. RETURNING gives the user
  // only when the session was still live.
  Statement touch(*use, "UPDATE sessions SET last_use = max(last_use, ?2) WHERE id = ?1 AND last_use > ?3 RETURNING user_name");
  touch.bindText(1, id).bind(2, nowMs).bind(3, nowMs - idleMs);
  if (touch.step() == SQLITE_ROW) return touch.text(0);
  // The session is expired or unknown, so any row left for the id is removed.
  Statement drop(*use, "DELETE FROM sessions WHERE id = ?1");
  drop.bindText(1, id);
  drop.run();
  return std::nullopt;
}

bool SqliteDatabase::closeSession(const std::string& id, int64_t nowMs, int64_t idleMs) {
  SqliteUse use = writer();
  // The row is deleted whether or not it was live; the result is true only if it was still live.
  Statement drop(*use, "DELETE FROM sessions WHERE id = ?1 RETURNING last_use");
  drop.bindText(1, id);
  return drop.step() == SQLITE_ROW && drop.integer(0) > nowMs - idleMs;
}

size_t SqliteDatabase::liveSessions(int64_t nowMs, int64_t idleMs) {
  // Takes the write turn because it sweeps expired sessions before counting. Any failure gives 0.
  SqliteUse use = writer();
  Statement sweep(*use, "DELETE FROM sessions WHERE last_use <= ?1");
  sweep.bind(1, nowMs - idleMs);
  Statement count(*use, "SELECT count(*) FROM sessions");
  if (!sweep.run() || count.step() != SQLITE_ROW) return 0;
  return static_cast<size_t>(count.integer(0));
}

bool SqliteDatabase::empty() {
  SqliteUse use = reader();
  // Sessions and the trigram index are not counted, so a database holding only sessions still
  // counts as empty.
  Statement query(*use,
                  "SELECT (SELECT count(*) FROM users) + (SELECT count(*) FROM games) + (SELECT count(*) FROM saves)"
                  " + (SELECT count(*) FROM cheat_lists) + (SELECT count(*) FROM images)");
  return query.step() == SQLITE_ROW && query.integer(0) == 0;
}

}  // namespace tovrik::server
