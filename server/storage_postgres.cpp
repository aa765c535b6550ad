/*
 * Implements Database on PostgreSQL through libpq. A Pool hands out connections, a Lease holds one
 * for a scope and runs statements with binary parameters and results, and PostgresDatabase builds
 * its queries on these. Single statements go through runOnce, which tries once more after a lost
 * connection. Writes that need several statements use inTransaction on one lease. openPostgres
 * runs migrate before the database is used; migrate creates or updates the schema under an
 * advisory lock. Stored files are read in pieces by PostgresBlobReader, one substring query per
 * piece.
 */
#include "server/storage_postgres.h"

#include <libpq-fe.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "platform/com/windows1252.h"
#include "server/text_rules.h"

namespace tovrik::server {

namespace {

// Type identifiers of the parameters, from PostgreSQL's catalogue (pg_type).
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kTextOid = 25;

// The lock that turns the check for an earlier copy of a submission and its insert into one
// step over every process (pg_advisory_xact_lock); and the one the schema migration holds.
constexpr int64_t kSubmissionLock = 0x746f7672'00000001;
constexpr int64_t kMigrationLock = 0x746f7672'00000002;

// Every statement is IF NOT EXISTS or repeats harmlessly, so the whole script can run again over
// an older schema. folded_text holds the folded title as UTF-8 text because the gin_trgm_ops index
// works on text, not bytea.
constexpr const char* kSchema = R"sql(
CREATE EXTENSION IF NOT EXISTS pg_trgm;
CREATE TABLE IF NOT EXISTS schema_version(version integer NOT NULL);
CREATE TABLE IF NOT EXISTS users(
  id bigserial PRIMARY KEY,
  name bytea NOT NULL UNIQUE,
  hash text NOT NULL);
CREATE TABLE IF NOT EXISTS games(
  id bigserial PRIMARY KEY,
  title bytea NOT NULL UNIQUE,
  folded bytea NOT NULL,
  folded_text text NOT NULL);
CREATE TABLE IF NOT EXISTS saves(
  id bigserial PRIMARY KEY,
  game_id bigint NOT NULL REFERENCES games(id),
  name bytea NOT NULL,
  description bytea NOT NULL,
  region text NOT NULL,
  date text NOT NULL,
  platform bytea NOT NULL,
  language bytea NOT NULL,
  submitted_by bytea NOT NULL,
  file bytea NOT NULL);
CREATE TABLE IF NOT EXISTS cheat_lists(
  id bigserial PRIMARY KEY,
  game_id bigint NOT NULL REFERENCES games(id),
  region text NOT NULL,
  platform bytea NOT NULL,
  comments bytea NOT NULL,
  language bytea NOT NULL,
  date text NOT NULL,
  submitted_by bytea NOT NULL,
  document bytea NOT NULL);
CREATE TABLE IF NOT EXISTS images(
  id integer PRIMARY KEY CHECK (id IN (1, 2)),
  name bytea NOT NULL,
  date bytea NOT NULL,
  raw bytea NOT NULL,
  sent bytea NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  id text PRIMARY KEY,
  user_name bytea NOT NULL,
  last_use bigint NOT NULL);
-- Files are kept uncompressed, so that a piece of one is read without the rest.
ALTER TABLE saves ALTER COLUMN file SET STORAGE EXTERNAL;
ALTER TABLE images ALTER COLUMN sent SET STORAGE EXTERNAL;
CREATE INDEX IF NOT EXISTS saves_by_game ON saves(game_id);
CREATE INDEX IF NOT EXISTS cheat_lists_by_game ON cheat_lists(game_id);
CREATE INDEX IF NOT EXISTS games_by_folded_title ON games(folded);
CREATE INDEX IF NOT EXISTS games_by_trigram ON games USING gin (folded_text gin_trgm_ops);
CREATE INDEX IF NOT EXISTS sessions_by_last_use ON sessions(last_use);
)sql";

// One parameter, sent in binary: bytes as they are, integers as 8 bytes, most significant first.
struct Param {
  Oid type;
  std::string data;
  // When set, the value goes out as SQL NULL and data is not sent.
  bool null = false;
};
Param bytes(std::string_view text) { return {kByteaOid, std::string(text)}; }
Param bytes(std::span<const uint8_t> data) { return {kByteaOid, std::string(data.begin(), data.end())}; }
Param text(std::string_view value) { return {kTextOid, std::string(value)}; }
Param integer(int64_t value) {
  std::string data(8, '\0');
  // Example: 258 becomes the bytes 00 00 00 00 00 00 01 02. Negative values keep their
  // two's-complement bits through the uint64_t cast.
  for (int i = 0; i < 8; ++i) data[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint64_t>(value) >> (56 - 8 * i));
  return {kInt8Oid, data};
}
// An int8 NULL. It is used as LIMIT $4 for "all rows" and in place of an absent kept id.
Param noInteger() { return {kInt8Oid, {}, true}; }

// A result, every column in binary; integer columns are bigint.
class Result {
 public:
  explicit Result(PGresult* result) : result_(result) {}
  ~Result() { PQclear(result_); }
  // The PGresult moves to the new object and the source is left holding null, so it is cleared
  // exactly once.
  Result(Result&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  bool ok() const {
    ExecStatusType status = PQresultStatus(result_);
    // COMMAND_OK covers statements that return no rows, such as BEGIN or a plain INSERT; TUPLES_OK
    // covers queries and RETURNING.
    return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
  }
  // The SQLSTATE of a failure ("23505": a unique value taken).
  std::string state() const {
    const char* code = PQresultErrorField(result_, PG_DIAG_SQLSTATE);
    return code ? code : "";
  }
  std::string message() const { return PQresultErrorMessage(result_); }
  int rows() const { return PQntuples(result_); }
  std::string text(int row, int column) const {
    // The length comes from PQgetlength, so bytea values holding zero bytes are kept whole.
    // Results are binary, so a bytea column arrives as its raw bytes.
    return std::string(PQgetvalue(result_, row, column), static_cast<size_t>(PQgetlength(result_, row, column)));
  }
  std::vector<uint8_t> bytes(int row, int column) const {
    const auto* data = reinterpret_cast<const uint8_t*>(PQgetvalue(result_, row, column));
    return std::vector<uint8_t>(data, data + PQgetlength(result_, row, column));
  }
  int64_t integer(int row, int column) const {
    const auto* data = reinterpret_cast<const unsigned char*>(PQgetvalue(result_, row, column));
    uint64_t value = 0;
    // Decodes big-endian over the value's own length. Example: 00 00 00 00 00 00 01 02 gives 258.
    // This is why the queries cast counts, lengths and ids to bigint.
    for (int i = 0; i < PQgetlength(result_, row, column); ++i) value = value << 8 | data[i];
    return static_cast<int64_t>(value);
  }

 private:
  PGresult* result_;
};

// The connections, opened as they are needed up to the bound and kept for reuse. A connection
// that the database server dropped is closed when it comes back, and the next use opens a
// fresh one: a restarted database server is served again without a restart of this one.
class Pool {
 public:
  // A bound of 0 is raised to 1, so take can always make progress.
  Pool(std::string conninfo, size_t bound) : conninfo_(std::move(conninfo)), bound_(bound < 1 ? 1 : bound) {}
  ~Pool() {
    for (PGconn* connection : idle_) PQfinish(connection);
  }

  // A connection; throws StorageUnavailable when none can be opened.
  PGconn* take() {
    std::unique_lock lock(mutex_);
    // Blocks until a connection is idle or fewer than bound_ are open. give wakes one waiter.
    returned_.wait(lock, [this] { return !idle_.empty() || open_ < bound_; });
    if (!idle_.empty()) {
      PGconn* connection = idle_.back();
      idle_.pop_back();
      return connection;
    }
    // The slot is counted before connecting, and the lock is released so that a slow connect does
    // not hold up other takers. On failure, give(nullptr) releases the slot and wakes a waiter.
    ++open_;
    lock.unlock();
    PGconn* connection = PQconnectdb(conninfo_.c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
      std::string message = connection ? PQerrorMessage(connection) : "out of memory";
      PQfinish(connection);
      give(nullptr);
      throw StorageUnavailable("cannot connect to the database: " + message);
    }
    // Drops server notices, such as those from CREATE ... IF NOT EXISTS, so libpq's default
    // processor does not print them.
    PQsetNoticeProcessor(connection, [](void*, const char*) {}, nullptr);
    return connection;
  }
  // Returns a connection; one that is broken or left inside a transaction is closed.
  void give(PGconn* connection) {
    // A connection still inside a transaction is not reused, so a scope that left without COMMIT
    // or ROLLBACK cannot pass its transaction to the next user.
    bool keep = connection && PQstatus(connection) == CONNECTION_OK && PQtransactionStatus(connection) == PQTRANS_IDLE;
    if (connection && !keep) PQfinish(connection);
    {
      std::lock_guard lock(mutex_);
      if (keep) idle_.push_back(connection);
      else --open_;
    }
    // Notified after the lock is released, so the woken taker does not block on it at once.
    returned_.notify_one();
  }

 private:
  const std::string conninfo_;
  const size_t bound_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<PGconn*> idle_;
  size_t open_ = 0;
};

// A connection taken from the pool for the length of a scope.
class Lease {
 public:
  // If take throws, the Lease is never built and nothing is given back.
  explicit Lease(Pool& pool) : pool_(pool), connection_(pool.take()) {}
  ~Lease() { pool_.give(connection_); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  // Runs one statement; throws StorageUnavailable when the connection is lost.
  Result run(const char* sql, const std::vector<Param>& params = {}) {
    std::vector<Oid> types;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const Param& param : params) {
      types.push_back(param.type);
      values.push_back(param.null ? nullptr : param.data.data());
      lengths.push_back(static_cast<int>(param.data.size()));
      // Format 1 sends every parameter in binary, which is why Param encodes integers as 8
      // big-endian bytes.
      formats.push_back(1);
    }
    // The final 1 asks for binary results, matching Result's decoding.
    return checked(Result(PQexecParams(connection_, sql, static_cast<int>(params.size()), types.data(),
                                       values.data(), lengths.data(), formats.data(), 1)));
  }
  // Runs several statements without parameters (the schema).
  Result script(const char* sql) {
    // PQexec is used because PQexecParams accepts only a single statement. The Result is that of
    // the last statement in the script.
    return checked(Result(PQexec(connection_, sql)));
  }

 private:
  // A failure of the connection, or of a database server going down or not yet up, is
  // StorageUnavailable; any other failure is the caller's to judge.
  Result checked(Result result) {
    if (result.ok()) return result;
    const std::string state = result.state();
    // SQLSTATE class 08 is a connection exception. 57P covers operator intervention, such as an
    // admin shutdown or a server that cannot accept connections yet.
    if (PQstatus(connection_) != CONNECTION_OK || state.starts_with("08") || state.starts_with("57P"))
      throw StorageUnavailable("the database connection was lost: " + result.message());
    return result;
  }

 public:

 private:
  Pool& pool_;
  PGconn* connection_;
};

// Runs one statement outside a transaction. A connection found broken (the database server
// restarted since it was last used) is dropped and the statement tried once on a fresh one.
Result runOnce(Pool& pool, const char* sql, const std::vector<Param>& params = {}) {
  try {
    Lease lease(pool);
    // The lease destructor gives back the broken connection, which give closes. The retry then
    // takes another idle connection or opens one, and a second StorageUnavailable propagates.
    return lease.run(sql, params);
  } catch (const StorageUnavailable&) {
    Lease lease(pool);
    return lease.run(sql, params);
  }
}

// The limits of a search are $1 region, $2 from, $3 to, $4 the count of rows (NULL for all);
// an empty one does not limit, and a row without a region matches every region. $5 and $6 are
// the title filter's.
constexpr const char* kLimits =
    " WHERE ($1 = '' OR x.region = '' OR x.region = $1) AND ($2 = '' OR x.date >= $2) AND ($3 = '' OR x.date <= $3)";

// The pattern of LIKE that finds the folded titles containing `text`, with LIKE's own
// characters taken as themselves.
std::string containsPattern(const std::string& text) {
  std::string pattern = "%";
  for (char c : text::toUtf8(foldedTitle(text))) {
    // Backslash is LIKE's default escape. Example: a folded text a_b gives the pattern %a\_b%.
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

// The SQL and parameters of a search: `select` with the limits, the title filter and the order.
std::string searchSql(const char* select, const SearchLimits& limits, const TitleFilter& titles,
                      std::vector<Param>& params) {
  using Kind = TitleFilter::Kind;
  // $1 to $4 are always bound, even when the filter adds nothing. maxRows 0 binds NULL, and
  // PostgreSQL treats LIMIT NULL as no limit.
  params = {text(limits.region), text(limits.from), text(limits.to),
            limits.maxRows == 0 ? noInteger() : integer(static_cast<int64_t>(limits.maxRows))};
  std::string sql = std::string(select) + kLimits;
  // The filter compares against the folded column when it is folded, otherwise against the title
  // as stored.
  const char* column = titles.folded ? "g.folded" : "g.title";
  if (titles.kind == Kind::Game) {
    params.push_back(integer(titles.gameId));
    // A single game needs no title order, so its rows come in id order.
    return sql + " AND g.id = $5 ORDER BY x.id LIMIT $4";
  }
  if (titles.kind == Kind::Exact && !titles.text.empty()) {
    params.push_back(bytes(titles.text));
    sql += std::string(" AND ") + column + " = $5";
  } else if (titles.kind == Kind::Prefix && !titles.text.empty()) {
    // Matches titles in the range [text, upper). When afterPrefix gives nothing, no title
    // condition is added and every title passes.
    if (std::optional<std::string> upper = afterPrefix(titles.text)) {
      params.push_back(bytes(titles.text));
      params.push_back(bytes(*upper));
      sql += std::string(" AND ") + column + " >= $5 AND " + column + " < $6";
    }
  } else if (titles.kind == Kind::Contains && !titles.text.empty()) {
    // The trigram index narrows by the folded title; the caller's match is exact.
    params.push_back(text(containsPattern(titles.text)));
    // Bound as text, not bytea, because folded_text is a text column and LIKE with the trigram
    // index works on text.
    sql += " AND g.folded_text LIKE $5";
  }
  // Rows are sorted by title and then id, so a LIMIT cut is repeatable.
  return sql + " ORDER BY g.title, x.id LIMIT $4";
}

// A stored file read piece by piece, each piece by a query of its own.
class PostgresBlobReader final : public BlobReader {
 public:
  PostgresBlobReader(Pool& pool, const char* sql, int64_t row, size_t size) : pool_(pool), sql_(sql), row_(row), size_(size) {}
  size_t size() const override { return size_; }
  bool read(size_t offset, uint8_t* out, size_t length) override {
    // Written as a comparison against size_ - offset, so a huge length cannot overflow. Example:
    // size 10, offset 8, length 3 fails because 3 > 2.
    if (offset > size_ || length > size_ - offset) return false;
    if (length == 0) return true;
    try {
      // SQL substring counts from 1, hence offset + 1.
      Result piece = runOnce(pool_, sql_, {integer(row_), integer(static_cast<int64_t>(offset) + 1),
                                           integer(static_cast<int64_t>(length))});
      if (!piece.ok() || piece.rows() != 1) return false;
      std::vector<uint8_t> data = piece.bytes(0, 0);
      // A short piece, for example from a row changed since its size was read, fails instead of
      // copying partial data.
      if (data.size() != length) return false;
      std::memcpy(out, data.data(), length);
      return true;
    } catch (const StorageUnavailable&) {
      // A lost database reads as a failed read, so callers of the reader see only true or false.
      return false;
    }
  }

 private:
  Pool& pool_;
  const char* sql_;
  int64_t row_;
  size_t size_;
};

class PostgresDatabase final : public Database {
 public:
  PostgresDatabase(std::string conninfo, size_t connections) : pool_(std::move(conninfo), connections) {}

  bool migrate(std::string& error) {
    // The whole migration runs in one transaction on one connection. The advisory transaction lock
    // makes servers that start together take turns, and it is released at COMMIT or ROLLBACK.
    Lease lease(pool_);
    auto failed = [&](const Result& result) {
      error = result.message();
      // Rolls back before reporting, so the connection goes back to the pool outside any
      // transaction.
      lease.run("ROLLBACK");
      return false;
    };
    if (Result begin = lease.run("BEGIN"); !begin.ok()) return failed(begin);
    if (Result lock = lease.run("SELECT pg_advisory_xact_lock($1)", {integer(kMigrationLock)}); !lock.ok())
      return failed(lock);
    Result known = lease.run("SELECT to_regclass('schema_version') IS NOT NULL");
    if (!known.ok()) return failed(known);
    // A binary boolean is one byte, 1 for true. A missing schema_version table skips straight to
    // running the whole script.
    if (known.text(0, 0) == std::string(1, '\1')) {
      Result version = lease.run("SELECT coalesce(max(version), 0)::bigint FROM schema_version");
      if (!version.ok()) return failed(version);
      int64_t found = version.integer(0, 0);
      if (found > kSchemaVersion) {
        lease.run("ROLLBACK");
        error = "the database was made by a newer server (schema version " + std::to_string(found) +
                ", this server knows up to " + std::to_string(kSchemaVersion) + ")";
        return false;
      }
      // Up to date: no statement that locks the tables, which other processes are using.
      if (found == kSchemaVersion) {
        Result commit = lease.run("COMMIT");
        if (!commit.ok()) return failed(commit);
        return true;
      }
    }
    // An older or missing schema gets the full script, then exactly one version row holding
    // kSchemaVersion.
    if (Result schema = lease.script(kSchema); !schema.ok()) return failed(schema);
    if (Result clear = lease.run("DELETE FROM schema_version"); !clear.ok()) return failed(clear);
    if (Result set = lease.run("INSERT INTO schema_version(version) VALUES($1::integer)", {integer(kSchemaVersion)});
        !set.ok())
      return failed(set);
    if (Result commit = lease.run("COMMIT"); !commit.ok()) return failed(commit);
    return true;
  }

  bool addUser(const std::string& name, const std::string& passwordHash, std::string& error) override {
    Result result = runOnce(pool_, "INSERT INTO users(name, hash) VALUES($1, $2)", {bytes(name), text(passwordHash)});
    if (result.ok()) return true;
    // 23505 is a unique violation, here on users.name.
    error = result.state() == "23505" ? "a user of that name exists already" : result.message();
    return false;
  }

  std::optional<std::string> passwordHash(const std::string& name) override {
    Result result = runOnce(pool_, "SELECT hash FROM users WHERE name = $1", {bytes(name)});
    if (!result.ok() || result.rows() == 0) return std::nullopt;
    return result.text(0, 0);
  }

  std::optional<std::string> anyPasswordHash() override {
    Result result = runOnce(pool_, "SELECT hash FROM users ORDER BY id LIMIT 1");
    if (!result.ok() || result.rows() == 0) return std::nullopt;
    return result.text(0, 0);
  }

  std::vector<std::string> userNames() override {
    std::vector<std::string> names;
    Result result = runOnce(pool_, "SELECT name FROM users ORDER BY name");
    for (int row = 0; result.ok() && row < result.rows(); ++row) names.push_back(result.text(row, 0));
    return names;
  }

  std::vector<std::pair<std::string, std::string>> users() override {
    std::vector<std::pair<std::string, std::string>> all;
    Result result = runOnce(pool_, "SELECT name, hash FROM users ORDER BY id");
    for (int row = 0; result.ok() && row < result.rows(); ++row) all.emplace_back(result.text(row, 0), result.text(row, 1));
    return all;
  }

  int64_t addSave(const NewSave& save, std::string& error) override {
    return inTransaction(error, [&](Lease& lease) -> int64_t {
      // Only fresh submissions, with no kept id, are checked for an earlier copy. The lock
      // serialises that check and the insert across processes until the transaction ends.
      if (!save.submittedBy.empty() && save.keptId == 0) {
        if (Result lock = lease.run("SELECT pg_advisory_xact_lock($1)", {integer(kSubmissionLock)}); !lock.ok())
          return fail(lock, error);
      }
      int64_t game = gameIdFor(lease, save.title, error);
      if (game == 0) return 0;
      if (!save.submittedBy.empty() && save.keptId == 0) {
        // An earlier copy is a save of the same game, name, submitter and file bytes, dated within
        // kDuplicateSubmissionMinutes before the new date, excluding the boundary itself. Dates
        // compare as text in the YYYY-MM-DDTHH:MI:SS form, which sorts in time order.
        Result earlier = lease.run(
            "SELECT id FROM saves WHERE game_id = $1 AND name = $2 AND submitted_by = $3 AND file = $4"
            " AND date <= $5 AND date > to_char($5::timestamp - make_interval(mins => $6::integer),"
            " 'YYYY-MM-DD\"T\"HH24:MI:SS') ORDER BY id LIMIT 1",
            {integer(game), bytes(save.name), bytes(save.submittedBy), bytes(std::span<const uint8_t>(save.file)),
             text(save.date), integer(kDuplicateSubmissionMinutes)});
        if (!earlier.ok()) return fail(earlier, error);
        // The earlier id is returned and the transaction commits without inserting, so a repeated
        // submission yields the same id.
        if (earlier.rows() > 0) return earlier.integer(0, 0);
      }
      // $10 is either the kept id or NULL. With NULL, coalesce takes the next value from the
      // sequence.
      Result insert = lease.run(
          "INSERT INTO saves(id, game_id, name, description, region, date, platform, language, submitted_by, file)"
          " VALUES(coalesce($10, nextval(pg_get_serial_sequence('saves', 'id'))), $1, $2, $3, $4, $5, $6, $7, $8, $9)"
          " RETURNING id",
          {integer(game), bytes(save.name), bytes(save.description), text(save.region), text(save.date),
           bytes(save.platform), bytes(save.language), bytes(save.submittedBy),
           bytes(std::span<const uint8_t>(save.file)), save.keptId ? integer(save.keptId) : noInteger()});
      if (!insert.ok() || insert.rows() != 1) return fail(insert, error);
      // After an explicit id the sequence is moved past the largest id, so later default inserts
      // do not collide.
      if (save.keptId != 0 && !keepSequenceAbove(lease, "saves", error)) return 0;
      return insert.integer(0, 0);
    });
  }

  std::vector<SaveSummary> findSaves(const SearchLimits& limits, const TitleFilter& titles) override {
    std::vector<Param> params;
    std::string sql = searchSql(
        "SELECT x.id, g.id, g.title, x.name, x.description, x.region, x.date, octet_length(x.file)::bigint"
        " FROM games g JOIN saves x ON x.game_id = g.id",
        limits, titles, params);
    Result result = runOnce(pool_, sql.c_str(), params);
    std::vector<SaveSummary> saves;
    for (int r = 0; result.ok() && r < result.rows(); ++r) {
      saves.push_back(SaveSummary{result.integer(r, 0), result.integer(r, 1), result.text(r, 2), result.text(r, 3),
                                  result.text(r, 4), result.text(r, 5), result.text(r, 6), result.integer(r, 7)});
    }
    // Throws on failure instead of returning an empty list, so a failed search is not mistaken for
    // no match.
    if (!result.ok()) throw std::runtime_error(result.message());
    return saves;
  }

  bool saveRecord(int64_t id, NewSave& save) override {
    Result result = runOnce(pool_,
                            "SELECT g.title, x.name, x.description, x.region, x.date, x.platform, x.language,"
                            " x.submitted_by, x.file FROM saves x JOIN games g ON g.id = x.game_id WHERE x.id = $1",
                            {integer(id)});
    if (!result.ok() || result.rows() == 0) return false;
    // A positional aggregate: the order of the select's columns must match the order of NewSave's
    // fields.
    save = NewSave{result.text(0, 0), result.text(0, 1), result.text(0, 2), result.text(0, 3), result.text(0, 4),
                   result.text(0, 5), result.text(0, 6), result.text(0, 7), result.bytes(0, 8)};
    return true;
  }

  std::vector<GameTitle> gameTitles() override {
    std::vector<GameTitle> games;
    Result result = runOnce(pool_, "SELECT id, title FROM games ORDER BY title");
    for (int r = 0; result.ok() && r < result.rows(); ++r) games.push_back(GameTitle{result.integer(r, 0), result.text(r, 1)});
    return games;
  }

  std::unique_ptr<BlobReader> openSaveFile(int64_t id) override {
    // The size is read once here. Each piece is then fetched by the second query with $1 as the
    // row, $2 as the 1-based offset and $3 as the length.
    return openBlob("SELECT octet_length(file)::bigint FROM saves WHERE id = $1",
                    "SELECT substring(file FROM $2::integer FOR $3::integer) FROM saves WHERE id = $1", id);
  }

  int64_t addCheatList(const NewCheatList& list, std::string& error) override {
    return inTransaction(error, [&](Lease& lease) -> int64_t {
      int64_t game = gameIdFor(lease, list.title, error);
      if (game == 0) return 0;
      Result insert = lease.run(
          "INSERT INTO cheat_lists(id, game_id, region, platform, comments, language, date, submitted_by, document)"
          " VALUES(coalesce($9, nextval(pg_get_serial_sequence('cheat_lists', 'id'))), $1, $2, $3, $4, $5, $6, $7, $8)"
          " RETURNING id",
          {integer(game), text(list.region), bytes(list.platform), bytes(list.comments), bytes(list.language),
           text(list.date), bytes(list.submittedBy), bytes(list.document),
           list.keptId ? integer(list.keptId) : noInteger()});
      if (!insert.ok() || insert.rows() != 1) return fail(insert, error);
      // Same sequence adjustment as for saves when a kept id was inserted.
      if (list.keptId != 0 && !keepSequenceAbove(lease, "cheat_lists", error)) return 0;
      return insert.integer(0, 0);
    });
  }

  std::vector<CheatListSummary> findCheatLists(const SearchLimits& limits, const TitleFilter& titles) override {
    std::vector<Param> params;
    std::string sql = searchSql(
        "SELECT x.id, g.id, g.title, x.region, x.platform, x.comments, x.language, x.date"
        " FROM games g JOIN cheat_lists x ON x.game_id = g.id",
        limits, titles, params);
    Result result = runOnce(pool_, sql.c_str(), params);
    std::vector<CheatListSummary> lists;
    for (int r = 0; result.ok() && r < result.rows(); ++r) {
      lists.push_back(CheatListSummary{result.integer(r, 0), result.integer(r, 1), result.text(r, 2), result.text(r, 3),
                                       result.text(r, 4), result.text(r, 5), result.text(r, 6), result.text(r, 7)});
    }
    if (!result.ok()) throw std::runtime_error(result.message());
    return lists;
  }

  bool cheatListDocument(int64_t id, CheatListSummary& summary, std::string& document) override {
    Result result = runOnce(pool_,
                            "SELECT x.id, g.id, g.title, x.region, x.platform, x.comments, x.language, x.date,"
                            " x.document FROM cheat_lists x JOIN games g ON g.id = x.game_id WHERE x.id = $1",
                            {integer(id)});
    if (!result.ok() || result.rows() == 0) return false;
    summary = CheatListSummary{result.integer(0, 0), result.integer(0, 1), result.text(0, 2), result.text(0, 3),
                               result.text(0, 4), result.text(0, 5), result.text(0, 6), result.text(0, 7)};
    document = result.text(0, 8);
    return true;
  }

  std::string cheatListSubmitter(int64_t id) override {
    Result result = runOnce(pool_, "SELECT submitted_by FROM cheat_lists WHERE id = $1", {integer(id)});
    // Both a missing row and a failed query give an empty string.
    return result.ok() && result.rows() > 0 ? result.text(0, 0) : std::string();
  }

  bool setImage(int id, const std::string& name, const std::string& date, const std::vector<uint8_t>& raw,
                const std::vector<uint8_t>& sent, std::string& error) override {
    // An upsert: a new row for a new id, and otherwise the existing row is overwritten. The
    // schema's CHECK allows ids 1 and 2 only.
    Result result = runOnce(pool_,
                            "INSERT INTO images(id, name, date, raw, sent) VALUES($1::integer, $2, $3, $4, $5)"
                            " ON CONFLICT (id) DO UPDATE SET name = excluded.name, date = excluded.date,"
                            " raw = excluded.raw, sent = excluded.sent",
                            {integer(id), bytes(name), bytes(date), bytes(std::span<const uint8_t>(raw)),
                             bytes(std::span<const uint8_t>(sent))});
    if (result.ok()) return true;
    error = result.message();
    return false;
  }

  std::vector<ImageInfo> images() override {
    std::vector<ImageInfo> all;
    // The integer id is cast to bigint to keep Result's rule that integer columns are bigint.
    Result result = runOnce(pool_, "SELECT id::bigint, name, date, octet_length(raw)::bigint FROM images ORDER BY id");
    for (int r = 0; result.ok() && r < result.rows(); ++r)
      all.push_back(ImageInfo{static_cast<int>(result.integer(r, 0)), result.text(r, 1), result.text(r, 2), result.integer(r, 3)});
    return all;
  }

  bool imageRaw(int id, std::vector<uint8_t>& data) override {
    return column("SELECT raw FROM images WHERE id = $1::integer", id, data);
  }
  bool imageSent(int id, std::vector<uint8_t>& data) override {
    return column("SELECT sent FROM images WHERE id = $1::integer", id, data);
  }
  std::unique_ptr<BlobReader> openImageSent(int id) override {
    return openBlob("SELECT octet_length(sent)::bigint FROM images WHERE id = $1::integer",
                    "SELECT substring(sent FROM $2::integer FOR $3::integer) FROM images WHERE id = $1::integer", id);
  }

  bool addSession(const std::string& id, const std::string& user, int64_t nowMs, int64_t idleMs) override {
    // Expired sessions are pruned on each sign-in. Example: with nowMs 200000 and idleMs 60000,
    // rows with last_use at or below 140000 are deleted.
    runOnce(pool_, "DELETE FROM sessions WHERE last_use <= $1", {integer(nowMs - idleMs)});
    return runOnce(pool_, "INSERT INTO sessions(id, user_name, last_use) VALUES($1, $2, $3)",
                   {text(id), bytes(user), integer(nowMs)})
        .ok();
  }

  std::optional<std::string> useSession(const std::string& id, int64_t nowMs, int64_t idleMs) override {
    Result live = runOnce(pool_, "SELECT user_name, last_use FROM sessions WHERE id = $1 AND last_use > $2",
                          {text(id), integer(nowMs - idleMs)});
    if (!live.ok()) throw std::runtime_error(live.message());
    // Skips the write when the session was used within kSessionTouchMs, so a burst of messages
    // does not write once per message.
    if (live.rows() == 1 && live.integer(0, 1) > nowMs - kSessionTouchMs) return live.text(0, 0);
    Result touched = runOnce(pool_,
                             "UPDATE sessions SET last_use = greatest(last_use, $2) WHERE id = $1 AND last_use > $3"
                             " RETURNING user_name",
                             {text(id), integer(nowMs), integer(nowMs - idleMs)});
    if (!touched.ok()) throw std::runtime_error(touched.message());
    if (touched.rows() == 1) return touched.text(0, 0);
    // Removes the row of a session that is unknown or has expired. A session just pruned elsewhere
    // is already gone.
    runOnce(pool_, "DELETE FROM sessions WHERE id = $1", {text(id)});
    return std::nullopt;
  }

  bool closeSession(const std::string& id, int64_t nowMs, int64_t idleMs) override {
    Result dropped = runOnce(pool_, "DELETE FROM sessions WHERE id = $1 RETURNING last_use", {text(id)});
    // The row is deleted even when it has expired, but only a session that was still live reports
    // true.
    return dropped.ok() && dropped.rows() == 1 && dropped.integer(0, 0) > nowMs - idleMs;
  }

  size_t liveSessions(int64_t nowMs, int64_t idleMs) override {
    // Prunes first, so the count covers only live sessions.
    runOnce(pool_, "DELETE FROM sessions WHERE last_use <= $1", {integer(nowMs - idleMs)});
    Result count = runOnce(pool_, "SELECT count(*)::bigint FROM sessions");
    return count.ok() ? static_cast<size_t>(count.integer(0, 0)) : 0;
  }

  bool empty() override {
    Result count = runOnce(pool_,
                           "SELECT ((SELECT count(*) FROM users) + (SELECT count(*) FROM games) + (SELECT count(*) FROM saves)"
                           " + (SELECT count(*) FROM cheat_lists) + (SELECT count(*) FROM images))::bigint");
    return count.ok() && count.integer(0, 0) == 0;
  }

 private:
  static int64_t fail(const Result& result, std::string& error) {
    error = result.message();
    return 0;
  }

  // Runs `body` in one transaction on one connection: committed when it gives an id.
  template <typename Body>
  int64_t inTransaction(std::string& error, Body body) {
    Lease lease(pool_);
    if (Result begin = lease.run("BEGIN"); !begin.ok()) return fail(begin, error);
    // The body reports failure by returning 0 after setting error, or by throwing. A nonzero id
    // commits.
    int64_t id = body(lease);
    if (id != 0) {
      Result commit = lease.run("COMMIT");
      if (commit.ok()) return id;
      return fail(commit, error);
    }
    // The ROLLBACK result is not checked: give closes a connection still left in a transaction.
    lease.run("ROLLBACK");
    return 0;
  }

  // After a row was inserted with a kept id: the next new id of `table` (one of this file's
  // names) comes after every id in it.
  static bool keepSequenceAbove(Lease& lease, const std::string& table, std::string& error) {
    // The table name is spliced into the SQL text. setval moves the sequence to the largest id
    // present.
    const std::string sql = "SELECT setval(pg_get_serial_sequence('" + table + "', 'id'), (SELECT max(id) FROM " +
                            table + "))";
    Result result = lease.run(sql.c_str());
    if (result.ok()) return true;
    error = result.message();
    return false;
  }

  // The id of the game of `title`, added with its folded forms when new.
  static int64_t gameIdFor(Lease& lease, const std::string& title, std::string& error) {
    std::string folded = foldedTitle(title);
    // ON CONFLICT DO NOTHING returns no row for a title that already exists, so the id is read by
    // a separate select on the same transaction.
    Result insert = lease.run("INSERT INTO games(title, folded, folded_text) VALUES($1, $2, $3) ON CONFLICT (title) DO NOTHING",
                              {bytes(title), bytes(folded), text(text::toUtf8(folded))});
    if (!insert.ok()) return fail(insert, error);
    Result query = lease.run("SELECT id FROM games WHERE title = $1", {bytes(title)});
    if (!query.ok() || query.rows() != 1) return fail(query, error);
    return query.integer(0, 0);
  }

  bool column(const char* sql, int id, std::vector<uint8_t>& data) {
    Result result = runOnce(pool_, sql, {integer(id)});
    if (!result.ok() || result.rows() == 0) return false;
    data = result.bytes(0, 0);
    return true;
  }

  std::unique_ptr<BlobReader> openBlob(const char* sizeSql, const char* pieceSql, int64_t row) {
    Result size = runOnce(pool_, sizeSql, {integer(row)});
    // A missing row gives nullptr instead of an empty reader.
    if (!size.ok() || size.rows() == 0) return nullptr;
    return std::make_unique<PostgresBlobReader>(pool_, pieceSql, row, static_cast<size_t>(size.integer(0, 0)));
  }

  Pool pool_;
};

}  // namespace

std::unique_ptr<Database> openPostgres(const std::string& conninfo, std::string& error, size_t connections) {
  // Constructing the object opens no connection; the first one is made by migrate's lease, and a
  // failed connect there arrives as StorageUnavailable.
  auto db = std::make_unique<PostgresDatabase>(conninfo, connections);
  try {
    if (!db->migrate(error)) {
      // Migration errors get a prefix; connection failures keep their own message.
      error = "cannot use the PostgreSQL database: " + error;
      return nullptr;
    }
  } catch (const StorageUnavailable& e) {
    error = e.what();
    return nullptr;
  }
  return db;
}

}  // namespace tovrik::server
