// The storage as the operator meets it, on the backend of the run (an SQLite file, or the
// tests' PostgreSQL): the schema version (an older database gains what is new, a newer one is
// refused), the administration commands, the configuration file; and, on PostgreSQL, the copy
// of a database made by the SQLite backend, compared row by row.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include "server/server_cli.h"
#include "server_fixture.h"

namespace tovrik::server::testing {
namespace {

using ::testing::HasSubstr;

// Runs the server command line in the same process, with `input` standing in for standard input
// (the password line for add-user) and standard output and error caught as strings. The cheapest
// hash cost keeps add-user fast. The configuration path is "/nonexistent" unless a test passes its
// own file.
CliRun runCli(const std::vector<std::string>& args, const std::string& input = "", const std::string& config = "/nonexistent") {
  std::istringstream in(input);
  std::ostringstream out, err;
  ServerCliOptions options;
  options.hashCost = HashCost::minimum();
  options.configPath = config;
  const int status = runServerCli(args, in, out, err, options);
  return {status, out.str(), err.str()};
}

// True only when both the open and the statement succeed. `&&` skips the statement if the open
// fails. The close runs either way, because sqlite3_open can hand back a handle even when it
// fails, and sqlite3_close accepts null.
bool sqliteExec(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// Only PGRES_COMMAND_OK counts as success, so a statement that returns rows (PGRES_TUPLES_OK)
// reports false. It is meant for statements such as UPDATE, which change the database behind
// Database's back.
bool postgresExec(const std::string& conninfo, const char* sql) {
  PGconn* connection = PQconnectdb(conninfo.c_str());
  PGresult* result = PQexec(connection, sql);
  bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
  PQclear(result);
  PQfinish(connection);
  return ok;
}

// The storage of the run: its --db value, and a statement run on it directly.
class StorageTest : public ::testing::Test {
 protected:
  // A non-empty postgresFolder() makes the run use a scratch PostgreSQL. Otherwise `postgres`
  // stays null and the SQLite file in `dir` is the storage. The assertion stops the test when the
  // scratch server cannot be made.
  void SetUp() override {
    if (std::string folder = postgresFolder(); !folder.empty()) {
      postgres = std::make_unique<PostgresScratch>(folder);
      ASSERT_TRUE(postgres->made()) << postgres->error();
    }
  }
  // The value passed as --db and to Database::open: the connection string on PostgreSQL, otherwise
  // server.db inside the scratch folder.
  std::string where() const { return postgres ? postgres->conninfo() : (dir / "server.db").string(); }
  bool exec(const char* sqliteSql, const char* postgresSql) {
    return postgres ? postgresExec(where(), postgresSql) : sqliteExec(where(), sqliteSql);
  }

  ScratchDir dir;
  std::unique_ptr<PostgresScratch> postgres;
};

TEST_F(StorageTest, AnOlderDatabaseGainsWhatIsNewAndANewerOneIsRefused) {
  // The tables of a server before sessions were stored and versions counted.
  const char* older =
      "CREATE TABLE users(id INTEGER PRIMARY KEY, name BLOB NOT NULL UNIQUE, hash TEXT NOT NULL);"
      "CREATE TABLE games(id INTEGER PRIMARY KEY, title BLOB NOT NULL UNIQUE);"
      "CREATE TABLE saves(id INTEGER PRIMARY KEY, game_id INTEGER NOT NULL REFERENCES games(id), name BLOB NOT NULL,"
      " description BLOB NOT NULL, region TEXT NOT NULL, date TEXT NOT NULL, platform BLOB NOT NULL,"
      " language BLOB NOT NULL, submitted_by BLOB NOT NULL, file BLOB NOT NULL);"
      "INSERT INTO games(id, title) VALUES(1, X'4B41525420524143');"
      "INSERT INTO saves VALUES(1, 1, X'437570', X'', '', '2003-01-01T00:00:00', X'474241', X'', X'', X'0102');";
  // The older tables are SQLite tables, so the upgrade half runs only without PostgreSQL.
  if (!postgres) {
    ASSERT_TRUE(sqliteExec(where(), older));
    std::string error;
    std::unique_ptr<Database> db = Database::open(where(), error);
    ASSERT_TRUE(db) << error;
    // The search and the session calls below can succeed only if Database::open added the title
    // index and the session table to the old file.
    std::vector<SaveSummary> found = db->findSaves({}, TitleFilter{TitleFilter::Kind::Contains, true, "rt r"});
    ASSERT_EQ(found.size(), 1u);  // the old title is in the new trigram index
    EXPECT_EQ(found[0].title, "KART RAC");
    // A session added with 1000 is found again with 2000, both calls given the same 60000.
    EXPECT_TRUE(db->addSession("0123", "alice", 1000, 60000));
    EXPECT_EQ(db->useSession("0123", 2000, 60000), std::optional<std::string>("alice"));
  }
  {
    // The open must also succeed on a database that is already current. On PostgreSQL this is the
    // first open, and it makes the schema_version row that the UPDATE below changes.
    std::string error;
    ASSERT_TRUE(Database::open(where(), error)) << error;
  }
  // 99 is past 2, the highest version this server knows, so the next open must fail.
  ASSERT_TRUE(exec("PRAGMA user_version = 99", "UPDATE schema_version SET version = 99"));
  std::string error;
  EXPECT_FALSE(Database::open(where(), error));
  EXPECT_THAT(error, HasSubstr("made by a newer server (schema version 99, this server knows up to 2)"));
}

TEST_F(StorageTest, AdministrationCommandsWorkOnEitherBackendAndTakeTheConfigurationFile) {
  const std::string save = (dir / "race.qbk").string();
  {
    const auto bytes = saveFile("KART RACE", 512);
    std::ofstream(save, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  }
  // add-user reads the password from the input stream.
  EXPECT_EQ(runCli({"--db", where(), "add-user", "bob"}, "secret\n").status, 0);
  EXPECT_EQ(runCli({"--db", where(), "add-save", save, "--name", "Cup", "--region", "uk"}).status, 0);
  const std::string config = (dir / "server.conf").string();
  // The file mixes a comment line, leading spaces around "db =", a blank line and a threads
  // option, so the parser must skip comments and blank lines and accept threads.
  std::ofstream(config) << "# the storage of this test\n  db = " << where() << "\n\nthreads = 8\n";
  // The file's --db serves a command that gives none; a --config file is read the same way.
  for (const CliRun& listed : {runCli({"list"}, "", config), runCli({"list", "--config", config})}) {
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_THAT(listed.out, HasSubstr("user\tbob\n"));
    // Output is tab-separated. The save is id 1 with the title taken from the file and the flags
    // given to add-save.
    EXPECT_THAT(listed.out, HasSubstr("save\t1\tKART RACE\tCup\tuk\t"));
  }
  std::ofstream(config) << "db = " << where() << "\nport = 8080\n";
  const CliRun bad = runCli({"list"}, "", config);
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.err, HasSubstr("server.conf line 2: expected one of the options"));
}

// On PostgreSQL only: the SQLite file is the source.
class PostgresMigrationTest : public StorageTest {};

TEST_F(PostgresMigrationTest, CopiesAnSqliteDatabaseRowByRowIntoAnEmptyOneAndRefusesOneWithData) {
  // Without PostgreSQL this test fails outright instead of passing vacuously. The message says how
  // to run it.
  ASSERT_TRUE(postgres) << "TOVRIK_TEST_PG names no PostgreSQL of the tests: run these through ctest";
  const std::string file = (dir / "old.db").string();
  std::string error;
  {
    // The source is built through the SQLite backend inside a scope, so it is closed before
    // migrate reads the file.
    std::unique_ptr<Database> source = Database::open(file, error);
    ASSERT_TRUE(source) << error;
    ASSERT_TRUE(source->addUser("alice", "$argon2id$hash-a", error));
    ASSERT_TRUE(source->addUser("Zo\xEB", "$argon2id$hash-z", error));  // a Windows-1252 name
    std::vector<uint8_t> firmware(70000, 0x11), stream = {1, 2, 3}, cheats = {9, 8, 7};
    ASSERT_TRUE(source->setImage(kFirmwareImageId, "Firmware", "2004-02-02", firmware, stream, error));
    ASSERT_TRUE(source->setImage(kCheatListImageId, "Cheat list", "2004-02-03", cheats, cheats, error));
    // Four saves under two titles. Odd i gets region "uk" and even i an empty region. Each file
    // has its own size, so a file copied to the wrong row would not compare equal.
    for (int i = 0; i < 4; ++i) {
      NewSave save;
      save.title = i < 2 ? "KART RACE" : "SPACE \xC9WARS";
      save.name = "Save " + std::to_string(i);
      save.description = "line\r\nline";
      save.region = i % 2 ? "uk" : "";
      save.date = "2024-05-06T07:08:0" + std::to_string(i);
      save.submittedBy = "alice";
      save.file = saveFile(save.title, 100000 + static_cast<size_t>(i), "", static_cast<uint8_t>(0x80 + i));
      ASSERT_NE(source->addSave(save, error), 0) << error;
    }
    NewCheatList list{"KART RACE", "us", "GBA", "All cups", "en", "2024-01-01T00:00:00", "alice", "<cheats/>"};
    ASSERT_NE(source->addCheatList(list, error), 0) << error;
    // This session stays in the source only; the check on liveSessions below shows it is not
    // copied.
    ASSERT_TRUE(source->addSession("0123", "alice", 1000, 60000));
  }
  // Ids with a gap, which the copy keeps.
  ASSERT_TRUE(sqliteExec(file, "DELETE FROM saves WHERE id = 2"));

  // Source 4 saves minus the deleted id 2 leaves 3. Users 2, cheat lists 1 and images 2 match what
  // was added above.
  const CliRun copied = runCli({"migrate", "--from", file, "--to", where()});
  ASSERT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(copied.out, "copied 2 users, 3 saves, 1 cheat lists and 2 images; every count and file checked\n");

  // Both sides are reopened after migrate to compare what each now holds.
  std::unique_ptr<Database> source = Database::open(file, error);
  std::unique_ptr<Database> target = Database::open(where(), error);
  ASSERT_TRUE(source && target) << error;
  EXPECT_EQ(target->users(), source->users());
  const std::vector<SaveSummary> saves = source->findSaves({});
  ASSERT_EQ(saves.size(), 3u);
  ASSERT_EQ(target->findSaves({}).size(), 3u);
  // The copy keeps ids, so each source summary id names the same row in the target.
  for (const SaveSummary& summary : saves) {
    NewSave a, b;
    ASSERT_TRUE(source->saveRecord(summary.id, a));
    ASSERT_TRUE(target->saveRecord(summary.id, b)) << summary.id;
    EXPECT_EQ(std::tie(a.title, a.name, a.description, a.region, a.date, a.platform, a.language, a.submittedBy, a.file),
              std::tie(b.title, b.name, b.description, b.region, b.date, b.platform, b.language, b.submittedBy, b.file))
        << summary.id;
  }
  CheatListSummary listA, listB;
  std::string documentA, documentB;
  ASSERT_TRUE(source->cheatListDocument(1, listA, documentA));
  ASSERT_TRUE(target->cheatListDocument(1, listB, documentB));
  EXPECT_EQ(std::tie(listA.title, listA.region, listA.comments, listA.date, documentA),
            std::tie(listB.title, listB.region, listB.comments, listB.date, documentB));
  EXPECT_EQ(target->cheatListSubmitter(1), "alice");
  // Both the raw and the sent form of each image must be copied unchanged.
  for (int id : {kCheatListImageId, kFirmwareImageId}) {
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(source->imageRaw(id, a) && target->imageRaw(id, b));
    EXPECT_EQ(a, b);
    ASSERT_TRUE(source->imageSent(id, a) && target->imageSent(id, b));
    EXPECT_EQ(a, b);
  }
  // The source session, added with 1000, is not found in the target with 2000 and 60000.
  EXPECT_EQ(target->liveSessions(2000, 60000), 0u);  // everyone signs in again
  // A new save comes after the kept ids.
  NewSave next;
  next.title = "KART RACE";
  next.name = "Next";
  next.date = "2025-01-01T00:00:00";
  next.file = saveFile("KART RACE", 16);
  // The kept ids are 1, 3 and 4, so the target's next id is 5, not 4.
  EXPECT_EQ(target->addSave(next, error), 5) << error;

  // The target now holds data, so a second migrate is refused with status 1.
  const CliRun again = runCli({"migrate", "--from", file, "--to", where()});
  EXPECT_EQ(again.status, 1);
  EXPECT_THAT(again.err, HasSubstr("holds data already"));
  const CliRun missing = runCli({"migrate", "--from", (dir / "none.db").string(), "--to", where()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("no database file"));
  // Naming one file as both source and target gives status 2, distinct from the refusals above.
  EXPECT_EQ(runCli({"migrate", "--from", file, "--to", file}).status, 2);
}

}  // namespace
}  // namespace tovrik::server::testing
