// What a client cannot make the server do: read a message of one that never signed in, spend
// more than linear time on a body, tell the names of users by the time of the answer; and what
// the database gives beside: the indexed title searches, a download read piece by piece, and
// searches side by side with a writer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>

#include "server/base64.h"
#include "server_fixture.h"

namespace tovrik::server::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

using EnvelopeTest = ServerFixture;

// The session is judged from the envelope before the message is parsed: a message of one that
// is not signed in is refused as such even when the rest is not well-formed, and only the
// sessionid that is a child of msg counts.
TEST_F(EnvelopeTest, SessionIsJudgedBeforeTheRestOfTheMessage) {
  const std::string live = signIn();
  const std::string stale = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string body;
    Status status;  // Ok: an ordinary reply of the message's type
  } cases[] = {
      // Not signed in: refused whatever follows.
      {withSession(13, stale, "<submit><cheats><?xml <<<"), Status::NoSession},
      {withSession(10, "", "<sync><search"), Status::NoSession},
      {message(11, "<request><save>1</save></request>"), Status::NoSession},
      {withSession(4, stale, "<logout/>"), Status::NoSession},
      // A sessionid below another child is not the message's.
      {message(10, "<sync><sessionid>{S}</sessionid>" + saveSearch("") + "</sync>"), Status::NoSession},
      // Signed in: the parser judges the rest.
      {withSession(10, "{S}", "<sync><search"), Status::BadRequest},
      {withSession(10, "{S}", "<sync>" + saveSearch("") + "</sync>"), Status::Ok},
      // Comments, instructions, CDATA and quoted '>' before the session do not mislead.
      {"<?xml version=\"1.0\"?><!-- <msg typeid=\"2\"> --><msg typeid='10'><!-- <sessionid>x</sessionid> -->"
       "<?pi <sessionid>?><![CDATA[<sessionid>]]><sessionid>{S}</sessionid><sync>" + saveSearch("") + "</sync></msg>",
       Status::Ok},
      {message(10, "<note a=\">\" b='/>'/><sessionid>{S}</sessionid><sync>" + saveSearch("") + "</sync>"), Status::Ok},
      // Envelopes the scan does not read are left to the parser.
      {message(10, "<sessionid>{S}</sessionid><sync>" + saveSearch("") + "</sync>").substr(0, 60), Status::BadRequest},
      {"<msg typeid=\"1&#48;\"><sessionid>{S}</sessionid><sync>" + saveSearch("") + "</sync></msg>", Status::Ok},
  };
  for (const Case& c : cases) {
    Reply reply(handle(replaceAll(c.body, "{S}", live)));
    ASSERT_TRUE(reply.wellFormed) << c.body;
    if (c.status == Status::Ok) {
      EXPECT_EQ(reply.typeId, "10") << c.body << " -> " << reply.description;
    } else {
      EXPECT_EQ(reply.typeId, "1") << c.body;
      EXPECT_EQ(reply.code, static_cast<int>(c.status)) << c.body << " -> " << reply.description;
    }
  }
}

// Bodies of many unclosed inner declarations took time in the square of their length.
TEST_F(EnvelopeTest, LargeBodiesOfUnclosedDeclarationsAreAnsweredAtOnce) {
  std::string repeated;
  while (repeated.size() < 1400000) repeated += "<cheats><?xml";
  const std::string live = signIn();
  for (const std::string& session : {std::string("not a session"), live}) {
    Reply reply(handle(withSession(13, session, "<submit>" + repeated)));
    EXPECT_EQ(reply.code, static_cast<int>(session == live ? Status::BadRequest : Status::NoSession));
  }
  // A declaration that is closed much later is still dropped as one.
  std::string list = "<submit><title>KART RACE</title><cheats><?xml version=\"1.0\"?>" + std::string(100000, ' ') +
                     "<cheatlist><cheat name=\"a\"/></cheatlist></cheats></submit>";
  Reply stored(handle(withSession(13, live, list)));
  EXPECT_EQ(stored.code, 0) << stored.description;
}

// A cheat list nested far deeper than any thread's stack would allow a call per level is
// stored and given back whole.
TEST_F(EnvelopeTest, DeeplyNestedCheatListIsStoredAndGivenBack) {
  constexpr int kDepth = 200000;
  std::string nested;
  for (int i = 0; i < kDepth; ++i) nested += "<g>";
  nested += "<cheat name=\"deep\"/>";
  for (int i = 0; i < kDepth; ++i) nested += "</g>";
  const std::string live = signIn();
  Reply stored(handle(withSession(13, live, "<submit><title>DEEP</title><cheats><cheatlist>" + nested +
                                                "</cheatlist></cheats></submit>")));
  ASSERT_EQ(stored.code, 0) << stored.description;
  std::string got = handle(withSession(11, live, "<request><cheats><id>1</id></cheats></request>"));
  EXPECT_NE(got.find("<document><cheatlist>" + nested + "</cheatlist></document>"), std::string::npos)
      << got.substr(0, 300);
}

class PasswordCheckTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    handler->setPasswordCheck([this](const std::string& password, const std::string& hash) {
      checked.push_back(hash);
      return PasswordHasher::verify(password, hash);
    });
    aliceHash = *db->passwordHash(kUser);
  }
  std::vector<std::string> checked;
  std::string aliceHash;
};

// Every refused sign-in costs one check of a hash at the users' cost, so that the time of the
// answer does not tell whether the name is a user's.
TEST_F(PasswordCheckTest, UnknownNamesCostTheSameCheckAsWrongPasswords) {
  struct Case {
    const char* user;
    const char* pass;
    bool good;
  } cases[] = {{"alice", "correct horse", true}, {"alice", "wrong", false}, {"bob", "correct horse", false},
               {"", "", false}, {"ALICE", "correct horse", false}};
  for (const Case& c : cases) {
    checked.clear();
    Reply reply(handle(signInMessage(c.user, c.pass)));
    EXPECT_EQ(reply.typeId, c.good ? "2" : "1") << c.user;
    // The stand-in for an unknown name is a user's hash: the same cost, never a match.
    EXPECT_THAT(checked, ElementsAre(aliceHash)) << c.user;
  }
}

TEST(PasswordCheckWithoutUsersTest, UnknownNamesAreCheckedAgainstAStandInHash) {
  ScratchDir dir;
  std::string error;
  std::unique_ptr<Database> db = Database::open((dir / "empty.db").string(), error);
  ASSERT_TRUE(db) << error;
  platform::ManualClock clock;
  SessionTable sessions(*db, clock);
  MessageHandler handler(*db, sessions);
  std::vector<std::string> checked;
  handler.setPasswordCheck([&](const std::string& password, const std::string& hash) {
    checked.push_back(hash);
    return PasswordHasher::verify(password, hash);
  });
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Reply(handler.handle(signInMessage("bob", "secret"))).code, static_cast<int>(Status::BadLogin));
  ASSERT_EQ(checked.size(), 2u);
  EXPECT_THAT(checked[0], StartsWith("$argon2id$"));
  EXPECT_EQ(checked[0], checked[1]);
}

class TitleSearchTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    race = addSave("KART RACE", "a");
    race2 = addSave("KART RACE 2", "b");
    rally = addSave("Kart Rally", "c");
    copyright = addSave("A\xA9" "B GAME", "d");
    high = addSave("\xFF\xFF" "Z", "e");
    session = signIn();
  }
  std::vector<int64_t> saves(const std::string& title, const std::string& match, bool caseSensitive = false) {
    std::string query = saveSearch(title, match);
    if (caseSensitive) query = replaceAll(query, "\"false\"", "\"true\"");
    Reply reply(handle(searchMessage(session, query)));
    std::vector<int64_t> ids;
    for (pugi::xml_node game : reply.msg().child("response").children("game"))
      for (pugi::xml_node save : game.child("saves").children("save")) ids.push_back(save.attribute("id").as_llong());
    return ids;
  }
  int64_t race = 0, race2 = 0, rally = 0, copyright = 0, high = 0;
  std::string session;
};

TEST_F(TitleSearchTest, PrefixAndByteWiseMatchesFindWhatTheTitleRuleFinds) {
  struct Case {
    std::string title, match;
    bool caseSensitive;
    std::vector<int64_t> saves;
  };
  const std::vector<Case> cases = {
      {"kart rac", "prefix", false, {race, race2}},
      {"kart ra", "prefix", false, {race, race2, rally}},
      {"kart", "prefix", false, {race, race2, rally}},
      {"Kart", "prefix", true, {rally}},
      {"art", "prefix", false, {}},
      {"KART RACE", "prefix", false, {race, race2}},
      {"\xFF", "prefix", false, {high}},  // no text comes after every title beginning with 0xFF
      {"\xFF\xFF" "z", "prefix", false, {high}},
      {"\xFF\xFF" "z", "exact", true, {}},
      {"a\xA9" "b game", "exact", false, {copyright}},
      // Bytes above 0x7F are bytes, not parts of UTF-8 characters.
      {"\xA9" "B", "contains", false, {copyright}},
      {"\xA9" "b", "contains", true, {}},
      {"E 2", "contains", false, {race2}},
  };
  for (const Case& c : cases) EXPECT_EQ(saves(c.title, c.match, c.caseSensitive), c.saves) << c.match << " " << c.title;
}

// A file made before the title index existed opens, keeps its rows and gains the index.
TEST(DatabaseFileTest, OlderFileOpensAndGainsTheTitleIndex) {
  ScratchDir dir;
  std::string path = (dir / "old.db").string();
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  const char* oldSchema =
      "CREATE TABLE users(id INTEGER PRIMARY KEY, name BLOB NOT NULL UNIQUE, hash TEXT NOT NULL);"
      "CREATE TABLE games(id INTEGER PRIMARY KEY, title BLOB NOT NULL UNIQUE);"
      "CREATE TABLE saves(id INTEGER PRIMARY KEY, game_id INTEGER NOT NULL REFERENCES games(id), name BLOB NOT NULL,"
      " description BLOB NOT NULL, region TEXT NOT NULL, date TEXT NOT NULL, platform BLOB NOT NULL,"
      " language BLOB NOT NULL, submitted_by BLOB NOT NULL, file BLOB NOT NULL);"
      "CREATE TABLE cheat_lists(id INTEGER PRIMARY KEY, game_id INTEGER NOT NULL REFERENCES games(id),"
      " region TEXT NOT NULL, platform BLOB NOT NULL, comments BLOB NOT NULL, language BLOB NOT NULL,"
      " date TEXT NOT NULL, submitted_by BLOB NOT NULL, document BLOB NOT NULL);"
      "CREATE TABLE images(id INTEGER PRIMARY KEY CHECK (id IN (1, 2)), name BLOB NOT NULL, date BLOB NOT NULL,"
      " raw BLOB NOT NULL, sent BLOB NOT NULL);"
      "CREATE INDEX saves_by_game ON saves(game_id);"
      "INSERT INTO games(title) VALUES(CAST('OLD GAME' AS BLOB));"
      "INSERT INTO saves(game_id, name, description, region, date, platform, language, submitted_by, file)"
      " VALUES(1, CAST('n' AS BLOB), CAST('' AS BLOB), 'us', '2003-01-01T00:00:00', CAST('GBA' AS BLOB),"
      " CAST('' AS BLOB), CAST('' AS BLOB), x'00');";
  ASSERT_EQ(sqlite3_exec(raw, oldSchema, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);

  std::string error;
  std::unique_ptr<Database> db = Database::open(path, error);
  ASSERT_TRUE(db) << error;
  std::vector<SaveSummary> found = db->findSaves({}, TitleFilter{TitleFilter::Kind::Exact, true, "old game"});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].title, "OLD GAME");
  db.reset();

  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(raw, "SELECT count(*) FROM sqlite_master WHERE name = 'games_by_folded_title'", -1, &query, nullptr);
  ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(query, 0), 1);
  sqlite3_finalize(query);
  sqlite3_close(raw);
}

// A download's answer hands out the same bytes however it is asked for them.
TEST_F(TitleSearchTest, DownloadAnswerGivesTheSameBytesInAnyPieces) {
  NewSave save;
  save.title = "BIG";
  save.name = "n";
  save.date = "2003-01-01T00:00:00";
  save.file = saveFile("BIG", 200000, "", 0x00);
  for (size_t i = 1072; i < save.file.size(); ++i) save.file[i] = static_cast<uint8_t>(i * 7);
  std::string error;
  int64_t id = db->addSave(save, error);
  ASSERT_NE(id, 0) << error;
  const std::string body = withSession(11, session, "<request><save>" + std::to_string(id) + "</save></request>");

  Answer answer = handler->answer(body);
  ASSERT_TRUE(answer.binary);
  const std::string whole = answer.joined();
  EXPECT_EQ(whole.size(), answer.size());
  std::vector<uint8_t> decoded;
  ASSERT_TRUE(base64Decode(Reply(whole).msg().child("binary").text().get(), decoded));
  EXPECT_EQ(decoded, save.file);
  EXPECT_EQ(whole, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><msg typeid=\"11\"><binary>" + base64Encode(save.file) +
                       "</binary></msg>");

  struct Case {
    size_t from, limit;
  } cases[] = {{0, 1}, {0, 7}, {65, 4096}, {66, 65536}, {whole.size() - 20, 3}, {1000, 1 << 20}};
  for (const Case& c : cases) {
    std::string got;
    size_t pieces = 0;
    ASSERT_TRUE(answer.writeFrom(c.from, c.limit, [&](const char* data, size_t length) {
      EXPECT_LE(length, std::max<size_t>(c.limit, 4));
      got.append(data, length);
      return ++pieces < 100000;
    })) << c.from << "/" << c.limit;
    EXPECT_EQ(got, whole.substr(c.from)) << c.from << "/" << c.limit;
  }
  // A writer that refuses stops the answer.
  EXPECT_FALSE(answer.writeFrom(0, 100, [](const char*, size_t) { return false; }));
}

// Readers on their own connections run beside a writer: none sees an error or a lock.
TEST_F(TitleSearchTest, SearchesRunBesideSubmissions) {
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        Reply reply(handle(searchMessage(session, saveSearch("kart", "prefix"))));
        if (reply.typeId != "10") ++bad;
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 50; ++i) {
      std::string body = "<submit><save><title>x</title><binary>" + base64Encode(saveFile("KART " + std::to_string(i), 64)) +
                         "</binary></save></submit>";
      if (Reply(handle(withSession(13, session, body))).code != 0) ++bad;
    }
  });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(saves("kart ", "prefix").size(), 3u + 50u);
}

}  // namespace
}  // namespace tovrik::server::testing
