#include "server/database.h"

#include <sqlite3.h>

#include <span>

namespace tovrik::server {

namespace {

// One prepared statement; parameters are bound by position, texts as blobs so that the
// Windows-1252 bytes are stored exactly.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& bind(int index, const std::string& text) {
    if (stmt_) sqlite3_bind_blob64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT);
    return *this;
  }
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
  bool run() { return step() == SQLITE_DONE; }

  std::string text(int column) {
    const void* data = sqlite3_column_blob(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : std::string();
  }
  std::vector<uint8_t> bytes(int column) {
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
    int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
  }
  int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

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
)sql";

// The WHERE clause of a search: every limit is a bound parameter (?1 region, ?2 from, ?3 to);
// an empty parameter does not limit. A row without a region matches every region.
constexpr const char* kLimits =
    " (?1 = '' OR x.region = '' OR x.region = ?1)"
    " AND (?2 = '' OR x.date >= ?2) AND (?3 = '' OR x.date <= ?3) ";

}  // namespace

Database::Database(sqlite3* db) : db_(db) {}

Database::~Database() { sqlite3_close(db_); }

std::unique_ptr<Database> Database::open(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    error = "cannot open database " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);
  char* message = nullptr;
  rc = sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;", nullptr, nullptr, &message);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, kSchema, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    error = "cannot use database " + path + ": " + (message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    sqlite3_close(db);
    return nullptr;
  }
  return std::unique_ptr<Database>(new Database(db));
}

bool Database::addUser(const std::string& name, const std::string& passwordHash, std::string& error) {
  std::lock_guard lock(mutex_);
  Statement insert(db_, "INSERT INTO users(name, hash) VALUES(?1, ?2)");
  insert.bind(1, name).bindText(2, passwordHash);
  int rc = insert.step();
  if (rc == SQLITE_DONE) return true;
  error = rc == SQLITE_CONSTRAINT ? "a user of that name exists already" : sqlite3_errmsg(db_);
  return false;
}

std::optional<std::string> Database::passwordHash(const std::string& name) {
  std::lock_guard lock(mutex_);
  Statement query(db_, "SELECT hash FROM users WHERE name = ?1");
  query.bind(1, name);
  if (query.step() != SQLITE_ROW) return std::nullopt;
  return query.text(0);
}

std::vector<std::string> Database::userNames() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  Statement query(db_, "SELECT name FROM users ORDER BY name");
  while (query.step() == SQLITE_ROW) names.push_back(query.text(0));
  return names;
}

int64_t Database::gameIdFor(const std::string& title, std::string& error) {
  Statement insert(db_, "INSERT OR IGNORE INTO games(title) VALUES(?1)");
  insert.bind(1, title);
  Statement query(db_, "SELECT id FROM games WHERE title = ?1");
  query.bind(1, title);
  if (!insert.run() || query.step() != SQLITE_ROW) {
    error = sqlite3_errmsg(db_);
    return 0;
  }
  return query.integer(0);
}

int64_t Database::addSave(const NewSave& save, std::string& error) {
  std::lock_guard lock(mutex_);
  int64_t game = gameIdFor(save.title, error);
  if (game == 0) return 0;
  Statement insert(db_,
                   "INSERT INTO saves(game_id, name, description, region, date, platform, language,"
                   " submitted_by, file) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  insert.bind(1, game).bind(2, save.name).bind(3, save.description).bindText(4, save.region);
  insert.bindText(5, save.date).bind(6, save.platform).bind(7, save.language).bind(8, save.submittedBy);
  insert.bind(9, std::span<const uint8_t>(save.file));
  if (!insert.run()) {
    error = sqlite3_errmsg(db_);
    return 0;
  }
  return sqlite3_last_insert_rowid(db_);
}

std::vector<SaveSummary> Database::findSaves(const SearchLimits& limits) {
  std::lock_guard lock(mutex_);
  std::vector<SaveSummary> saves;
  std::string sql =
      "SELECT x.id, g.id, g.title, x.name, x.description, x.region, x.date, length(x.file)"
      " FROM saves x JOIN games g ON g.id = x.game_id WHERE";
  sql += kLimits;
  sql += "ORDER BY g.title, x.id";
  Statement query(db_, sql.c_str());
  query.bindText(1, limits.region).bindText(2, limits.from).bindText(3, limits.to);
  while (query.step() == SQLITE_ROW) {
    saves.push_back(SaveSummary{query.integer(0), query.integer(1), query.text(2), query.text(3),
                                query.text(4), query.text(5), query.text(6), query.integer(7)});
  }
  return saves;
}

bool Database::saveFile(int64_t id, std::vector<uint8_t>& file) {
  std::lock_guard lock(mutex_);
  Statement query(db_, "SELECT file FROM saves WHERE id = ?1");
  query.bind(1, id);
  if (query.step() != SQLITE_ROW) return false;
  file = query.bytes(0);
  return true;
}

int64_t Database::addCheatList(const NewCheatList& list, std::string& error) {
  std::lock_guard lock(mutex_);
  int64_t game = gameIdFor(list.title, error);
  if (game == 0) return 0;
  Statement insert(db_,
                   "INSERT INTO cheat_lists(game_id, region, platform, comments, language, date,"
                   " submitted_by, document) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  insert.bind(1, game).bindText(2, list.region).bind(3, list.platform).bind(4, list.comments);
  insert.bind(5, list.language).bindText(6, list.date).bind(7, list.submittedBy).bind(8, list.document);
  if (!insert.run()) {
    error = sqlite3_errmsg(db_);
    return 0;
  }
  return sqlite3_last_insert_rowid(db_);
}

std::vector<CheatListSummary> Database::findCheatLists(const SearchLimits& limits) {
  std::lock_guard lock(mutex_);
  std::vector<CheatListSummary> lists;
  std::string sql =
      "SELECT x.id, g.id, g.title, x.region, x.platform, x.comments, x.language, x.date"
      " FROM cheat_lists x JOIN games g ON g.id = x.game_id WHERE";
  sql += kLimits;
  sql += "ORDER BY g.title, x.id";
  Statement query(db_, sql.c_str());
  query.bindText(1, limits.region).bindText(2, limits.from).bindText(3, limits.to);
  while (query.step() == SQLITE_ROW) {
    lists.push_back(CheatListSummary{query.integer(0), query.integer(1), query.text(2), query.text(3),
                                     query.text(4), query.text(5), query.text(6), query.text(7)});
  }
  return lists;
}

bool Database::cheatListDocument(int64_t id, CheatListSummary& summary, std::string& document) {
  std::lock_guard lock(mutex_);
  Statement query(db_,
                  "SELECT x.id, g.id, g.title, x.region, x.platform, x.comments, x.language, x.date,"
                  " x.document FROM cheat_lists x JOIN games g ON g.id = x.game_id WHERE x.id = ?1");
  query.bind(1, id);
  if (query.step() != SQLITE_ROW) return false;
  summary = CheatListSummary{query.integer(0), query.integer(1), query.text(2), query.text(3),
                             query.text(4), query.text(5), query.text(6), query.text(7)};
  document = query.text(8);
  return true;
}

bool Database::setImage(int id, const std::string& name, const std::string& date,
                        const std::vector<uint8_t>& raw, const std::vector<uint8_t>& sent,
                        std::string& error) {
  std::lock_guard lock(mutex_);
  Statement insert(db_, "INSERT OR REPLACE INTO images(id, name, date, raw, sent) VALUES(?1, ?2, ?3, ?4, ?5)");
  insert.bind(1, int64_t{id}).bind(2, name).bind(3, date);
  insert.bind(4, std::span<const uint8_t>(raw)).bind(5, std::span<const uint8_t>(sent));
  if (insert.run()) return true;
  error = sqlite3_errmsg(db_);
  return false;
}

std::vector<ImageInfo> Database::images() {
  std::lock_guard lock(mutex_);
  std::vector<ImageInfo> result;
  Statement query(db_, "SELECT id, name, date, length(raw) FROM images ORDER BY id");
  while (query.step() == SQLITE_ROW)
    result.push_back(ImageInfo{static_cast<int>(query.integer(0)), query.text(1), query.text(2), query.integer(3)});
  return result;
}

bool Database::imageSent(int id, std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  Statement query(db_, "SELECT sent FROM images WHERE id = ?1");
  query.bind(1, int64_t{id});
  if (query.step() != SQLITE_ROW) return false;
  bytes = query.bytes(0);
  return true;
}

}  // namespace tovrik::server
