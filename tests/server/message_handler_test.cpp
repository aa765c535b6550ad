// The server side of every message, in process: sign-in and sign-out, sessions and their idle
// expiry, searches, downloads, submissions and the refusals of bad requests.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "server/base64.h"
#include "server_fixture.h"

namespace tovrik::server::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The next search starts after the inserted text, so a replacement containing `from` is not
// rescanned; replaceAll("{S}{S}", "{S}", "ab") finds at 0, then at 2, giving "abab".
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The titles and save ids of a save search reply, in document order.
struct Found {
  // One title per game element, in reply order.
  std::vector<std::string> titles;
  // Save ids of all games flattened into one list, so the expected lists in tests follow the
  // reply's grouping of saves under their game.
  std::vector<int64_t> saves;
};
// Reads an empty Found when the reply has no response element, as in a refusal.
Found found(const Reply& reply) {
  Found result;
  for (pugi::xml_node game : reply.msg().child("response").children("game")) {
    result.titles.push_back(game.child("title").text().get());
    for (pugi::xml_node save : game.child("saves").children("save")) result.saves.push_back(save.attribute("id").as_llong());
  }
  return result;
}

using SignInTest = ServerFixture;

TEST_F(SignInTest, RightPasswordGivesSessionAndEveryOtherIsRefusedAlike) {
  Reply good(handle(signInMessage(kUser, kPassword)));
  EXPECT_EQ(good.typeId, "2");
  // A session id is 32 lowercase hexadecimal characters and nothing else.
  EXPECT_TRUE(std::regex_match(std::string(good.msg().child("sessionid").text().get()), std::regex("[0-9a-f]{32}")));

  struct Case {
    const char* user;
    const char* pass;
  } cases[] = {{"alice", "correct horsE"}, {"alice", ""}, {"bob", "correct horse"}, {"", ""}, {"ALICE", "correct horse"}};
  for (const Case& c : cases) {
    Reply bad(handle(signInMessage(c.user, c.pass)));
    EXPECT_EQ(bad.typeId, "1") << c.user << "/" << c.pass;
    EXPECT_EQ(bad.code, static_cast<int>(Status::BadLogin));
    EXPECT_EQ(bad.description, "Invalid user name or password");
  }
}

TEST_F(SignInTest, EscapedAndWindows1252CharactersReachTheCheckUnchanged) {
  std::string hash, error;
  // The stored name and password hold raw high bytes and XML special characters; the message sends
  // them escaped, so the check passes only if entities are resolved and the high bytes kept as
  // sent.
  ASSERT_TRUE(PasswordHasher(HashCost::minimum()).hash("pa\xA3ss<&>", hash));
  ASSERT_TRUE(db->addUser("caf\xE9 & co", hash, error));
  // Raw Windows-1252 bytes under a UTF-8 declaration: read as Windows-1252, not refused.
  Reply reply(handle(signInMessage("caf\xE9 &amp; co", "pa\xA3ss&lt;&amp;&gt;")));
  EXPECT_EQ(reply.typeId, "2") << reply.description;
}

TEST_F(SignInTest, MissingLoginPartsAreBadRequests) {
  // An empty message body, a login with neither part, one with only the user and one with only the
  // password.
  for (const char* body : {"", "<login/>", "<login><user>alice</user></login>", "<login><pass>x</pass></login>"}) {
    Reply reply(handle(message(2, body)));
    EXPECT_EQ(reply.code, static_cast<int>(Status::BadRequest)) << body;
    EXPECT_THAT(reply.description, StartsWith("Missing element")) << body;
  }
}

using SessionTest = ServerFixture;

TEST_F(SessionTest, EveryMessageAfterSignInNeedsALiveSession) {
  std::string live = signIn();
  std::string ended = signIn();
  // Sign-out of the second session succeeds with code 0, leaving a session id that was real but
  // has ended.
  EXPECT_EQ(Reply(handle(withSession(4, ended, "<logout/>"))).code, 0);
  const std::string bodies[] = {
      "<sync>" + saveSearch("") + "</sync>",
      "<request><save>1</save></request>",
      "<submit><title>X</title><cheats><list/></cheats></submit>",
  };
  const int types[] = {10, 11, 13};
  for (int i = 0; i < 3; ++i) {
    // An empty id, a well-formed id that was never issued, and the signed-out one are all refused
    // alike for each of the three message types.
    for (const std::string& session : {std::string(), std::string("0123456789abcdef0123456789abcdef"), ended}) {
      Reply reply(handle(withSession(types[i], session, bodies[i])));
      EXPECT_EQ(reply.typeId, "1") << types[i] << " " << session;
      EXPECT_EQ(reply.code, static_cast<int>(Status::NoSession));
      EXPECT_EQ(reply.description, "Not signed in or session expired");
    }
    // Without any session element at all.
    EXPECT_EQ(Reply(handle(message(types[i], bodies[i]))).code, static_cast<int>(Status::NoSession));
  }
  // The refusals above leave the other live session untouched.
  EXPECT_EQ(Reply(handle(searchMessage(live, saveSearch("")))).typeId, "10");
}

TEST_F(SessionTest, SignOutEndsTheSessionOnce) {
  std::string session = signIn();
  Reply first(handle(withSession(4, session, "<logout/>")));
  EXPECT_EQ(first.typeId, "1");
  EXPECT_EQ(first.code, 0);
  EXPECT_EQ(first.description, "Signed out");
  EXPECT_EQ(Reply(handle(withSession(4, session, "<logout/>"))).code, static_cast<int>(Status::NoSession));
  EXPECT_EQ(Reply(handle(searchMessage(session, saveSearch("")))).code, static_cast<int>(Status::NoSession));
}

// Each use comes just before the idle time is up and renews the session, so it outlives 3 ×
// (kIdleMs - 1) in all; then a full kIdleMs without use ends it.
TEST_F(SessionTest, UseKeepsASessionAliveAndIdleTimeEndsIt) {
  std::string session = signIn();
  for (int i = 0; i < 3; ++i) {
    clock.advance(kIdleMs - 1);
    EXPECT_EQ(Reply(handle(searchMessage(session, saveSearch("")))).typeId, "10") << i;
  }
  clock.advance(kIdleMs);
  EXPECT_EQ(Reply(handle(searchMessage(session, saveSearch("")))).code, static_cast<int>(Status::NoSession));
  // A fresh sign-in works again.
  EXPECT_EQ(Reply(handle(searchMessage(signIn(), saveSearch("")))).typeId, "10");
}

// After this advance the tick count is 10 ms short of its 32-bit maximum, so the next advance
// wraps it past zero. Comparing raw ticks would see the later time as smaller; the session must
// still count kIdleMs - 1 as elapsed and kIdleMs more as expired.
TEST_F(SessionTest, ExpiryHoldsAcrossTheWrapOfTheTickCount) {
  clock.advance(0xFFFFFFFFu - clock.tickMs() - 10);
  std::string session = signIn();
  clock.advance(kIdleMs - 1);  // wraps past zero
  EXPECT_EQ(Reply(handle(searchMessage(session, saveSearch("")))).typeId, "10");
  clock.advance(kIdleMs);
  EXPECT_EQ(Reply(handle(searchMessage(session, saveSearch("")))).code, static_cast<int>(Status::NoSession));
}

class SearchTest : public ServerFixture {
 protected:
  // Two saves share the title KART RACE in different regions, Kart Rally differs only in case and
  // has no region, and the dates straddle the bounds used in the date cases.
  void SetUp() override {
    ServerFixture::SetUp();
    race = addSave("KART RACE", "Cup done", "us", "2003-05-01T10:00:00", "Line one\r\nLine two");
    race2 = addSave("KART RACE 2", "All tracks", "uk", "2003-09-30T23:59:59");
    wars = addSave("SPACE WARS", "Level 9", "jap", "2004-01-01T00:00:00");
    rally = addSave("Kart Rally", "Start", "", "2002-01-01T00:00:00");
    raceUk = addSave("KART RACE", "Second", "uk", "2003-10-01T14:05:00");
    session = signIn();
  }
  Reply search(const std::string& query) { return Reply(handle(searchMessage(session, query))); }

  int64_t race, race2, wars, rally, raceUk;
  std::string session;
};

TEST_F(SearchTest, TitlesMatchExactlyFuzzilyOrByContainingTheQuery) {
  struct Case {
    std::string title, match;
    std::vector<int64_t> saves;
  };
  // Exact matching ignores case but needs the whole title, so KART finds nothing; an empty title
  // lists every save; quotes and % are plain text, never query syntax or wildcards.
  const std::vector<Case> cases = {
      {"kart race", "exact", {race, raceUk}},
      {"KART", "exact", {}},
      {"kart", "contains", {race, raceUk, race2, rally}},
      {"RACE 2", "contains", {race2}},
      {"kartrace", "fuzzy", {race, raceUk, race2}},
      {"SPACE WRS", "fuzzy", {wars}},
      {"Spaec Wars", "fuzzy", {wars}},
      {"zzzz", "fuzzy", {}},
      {"", "exact", {race, raceUk, race2, rally, wars}},
      {"wars", "", {wars}},  // no match word: contains
      {"' OR '1'='1", "contains", {}},
      {"%", "contains", {}},
  };
  for (const Case& c : cases) {
    Reply reply = search(saveSearch(c.title, c.match));
    ASSERT_EQ(reply.typeId, "10") << reply.description;
    EXPECT_EQ(found(reply).saves, c.saves) << c.match << " " << c.title;
  }
}

// Punctuation alone has no letters or digits to compare fuzzily: it is text to find, never a
// wildcard that matches every save.
TEST_F(SearchTest, FuzzyTitleOfOnlyPunctuationIsText) {
  // Only "100% KART" holds a % and only "*STAR*" a *, so doubled or other punctuation finds
  // nothing.
  const int64_t percent = addSave("100% KART", "p");
  const int64_t starred = addSave("*STAR*", "s");
  struct Case {
    std::string title;
    std::vector<int64_t> saves;
  } cases[] = {{"%", {percent}}, {"*", {starred}}, {"_", {}}, {"%%", {}}, {"**", {}}};
  for (const Case& c : cases) EXPECT_EQ(found(search(saveSearch(c.title, "fuzzy"))).saves, c.saves) << c.title;
}

// Without a title a search lists the first saves only (the dialog sends one when the game name
// is empty); with a title every match is listed, however many.
TEST_F(SearchTest, SearchWithoutTitleIsBoundedAndOneWithATitleIsNot) {
  // These saves together with the five from SetUp make a title-less search hit its bound.
  for (size_t i = 0; i < kMaxRowsWithoutTitle; ++i) addSave("MANY " + std::to_string(1000 + i), "m");
  const size_t total = kMaxRowsWithoutTitle + 5;
  EXPECT_EQ(found(search(saveSearch(""))).saves.size(), kMaxRowsWithoutTitle);
  EXPECT_EQ(found(search(saveSearch("", "fuzzy"))).saves.size(), kMaxRowsWithoutTitle);
  // Every title here holds an a, so this titled search must list all saves, five more than the
  // bound.
  EXPECT_EQ(found(search(saveSearch("a", "contains"))).saves.size(), total);
  EXPECT_EQ(found(search(saveSearch("many", "prefix"))).saves.size(), kMaxRowsWithoutTitle);
  EXPECT_EQ(found(search(saveSearch("many 1", "contains"))).saves.size(), kMaxRowsWithoutTitle);
}

TEST_F(SearchTest, CaseSensitiveSearchesKeepCase) {
  // Flips the search's "false" flag to "true" in the XML saveSearch builds; then only "Kart Rally"
  // contains "Kart" in that exact case.
  std::string query = replaceAll(saveSearch("Kart", "contains"), "\"false\"", "\"true\"");
  EXPECT_EQ(found(search(query)).saves, std::vector<int64_t>{rally});
}

TEST_F(SearchTest, RegionAndDatesLimitTheSaves) {
  struct Case {
    std::string region, date;
    std::vector<int64_t> saves;
  };
  // With region "non" no region filter is applied; "to" includes its own second, so 14:05:00 keeps
  // raceUk and 14:04:59 drops it.
  const std::vector<Case> cases = {
      {"uk", "", {raceUk, race2, rally}},  // a save without a region is found under every region
      {"us", "", {race, rally}},
      {"jap", "", {rally, wars}},
      {"non", "<date><to>2003-10-01T14:05:00</to></date>", {race, raceUk, race2, rally}},
      {"non", "<date><to>2003-10-01T14:04:59</to></date>", {race, race2, rally}},
      {"non", "<date><from>2003-09-30T00:00:00</from><to>2003-09-30T23:59:59</to></date>", {race2}},
      {"uk", "<date><from>2003-06-01T00:00:00</from></date>", {raceUk, race2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(found(search(saveSearch("", "contains", c.region, c.date))).saves, c.saves) << c.region << c.date;
  }
}

TEST_F(SearchTest, ReplyGroupsSavesUnderTheirGameWithCrLfDescriptions) {
  // Only the two KART RACE saves match exactly, so the reply holds one game whose first save is
  // race.
  Reply reply = search(saveSearch("KART RACE", "exact"));
  ASSERT_EQ(found(reply).titles, std::vector<std::string>{"KART RACE"});
  pugi::xml_node game = reply.msg().child("response").child("game");
  EXPECT_STREQ(game.child("title").attribute("id").value(), "1");
  pugi::xml_node first = game.child("saves").child("save");
  EXPECT_EQ(first.attribute("id").as_llong(), race);
  EXPECT_STREQ(first.child("name").text().get(), "Cup done");
  // The parser's line-end normalisation leaves the CR in place.
  EXPECT_STREQ(first.child("description").text().get(), "Line one\r\nLine two");
}

TEST_F(SearchTest, IdsAreDecimalWithoutLeadingZeros) {
  // Twelve fillers plus the SetUp saves give more than 12 id attributes, so the loop below cannot
  // pass while seeing none.
  for (int i = 0; i < 12; ++i) addSave("FILLER", "n");
  Reply reply = search(saveSearch(""));
  // Rejects a leading zero, zero itself, a sign and any non-digit.
  std::regex decimal("[1-9][0-9]*");
  int seen = 0;
  for (pugi::xpath_node n : reply.doc.select_nodes("//@id")) {
    EXPECT_TRUE(std::regex_match(std::string(n.attribute().value()), decimal)) << n.attribute().value();
    ++seen;
  }
  EXPECT_GT(seen, 12);
}

TEST_F(SearchTest, Windows1252TextIsMatchedByItsBytesAndRepliedAsCharacterReferences) {
  // Title and name hold raw Windows-1252 bytes; the query matches them byte for byte.
  int64_t cafe = addSave("CAF\xC9 \x80URO", "cr\xE8me", "", "2003-01-01T00:00:00");
  std::string text = handle(searchMessage(session, saveSearch("CAF\xC9", "contains")));
  // Each high byte is written as a decimal reference to its Windows-1252 character, not to the
  // byte's own value.
  EXPECT_NE(text.find("CAF&#201; &#8364;URO"), std::string::npos) << text;
  EXPECT_NE(text.find("cr&#232;me"), std::string::npos) << text;
  // A char cast to signed is negative only for a byte of 0x80 or above, so the whole reply must be
  // 7-bit ASCII.
  for (char c : text) EXPECT_GE(static_cast<signed char>(c), 0) << "reply holds a byte outside ASCII";
  Reply reply(text);
  EXPECT_EQ(found(reply).saves, std::vector<int64_t>{cafe});
  // Parsing resolves the references into UTF-8, so the title reads back in UTF-8 bytes.
  EXPECT_STREQ(reply.msg().child("response").child("game").child("title").text().get(), "CAF\xC3\x89 \xE2\x82\xAC" "URO");
}

TEST_F(SearchTest, RomQueryListsTheCheatListFirstThenTheFirmware) {
  // Turns the save query into a rom query and flattens each entry to "id|name|date" for
  // comparison.
  auto roms = [&] {
    std::vector<std::string> entries;
    Reply reply = search(replaceAll(saveSearch(""), "<save></save>", "<rom></rom>"));
    for (pugi::xml_node rom : reply.msg().child("response").children("rom"))
      entries.push_back(std::string(rom.attribute("id").value()) + "|" + rom.child("name").text().get() + "|" +
                        rom.child("date").text().get());
    return entries;
  };
  // With no image stored at all the rom list is empty.
  EXPECT_THAT(roms(), IsEmpty());
  std::string error;
  ASSERT_TRUE(db->setImage(kFirmwareImageId, "Firmware", "2004-02-02", {1, 2}, {3}, error));
  // The firmware keeps second place even before there is a cheat list.
  EXPECT_THAT(roms(), ElementsAre("1|No cheat list|", "2|Firmware|2004-02-02"));
  ASSERT_TRUE(db->setImage(kCheatListImageId, "Cheat list", "2004-03-03", {4}, {4}, error));
  EXPECT_THAT(roms(), ElementsAre("1|Cheat list|2004-03-03", "2|Firmware|2004-02-02"));
}

class RequestTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    session = signIn();
  }
  // Sends a typeid 11 download request on the live session with `what` inside its request element.
  Reply request(const std::string& what) { return Reply(handle(withSession(11, session, "<request>" + what + "</request>"))); }
  std::vector<uint8_t> binary(const Reply& reply) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(base64Decode(reply.msg().child("binary").text().get(), bytes));
    return bytes;
  }
  std::string session;
};

TEST_F(RequestTest, SaveAndImagesComeBackByteForByte) {
  NewSave save;
  save.title = "KART RACE";
  save.name = "n";
  save.date = "2003-01-01T00:00:00";
  save.file = saveFile("KART RACE", 8192, "comment", 0xA7);
  std::string error;
  int64_t id = db->addSave(save, error);
  // The firmware's raw and sent forms differ, so the download shows which one is served.
  std::vector<uint8_t> cheatImage = {9, 8, 7, 6, 5}, firmwareRaw(0x20000, 0x11), firmwareSent = {0x10, 0, 0, 2, 0x11};
  ASSERT_TRUE(db->setImage(kCheatListImageId, "Cheat list", "d1", cheatImage, cheatImage, error));
  ASSERT_TRUE(db->setImage(kFirmwareImageId, "Firmware", "d2", firmwareRaw, firmwareSent, error));

  Reply saveReply = request("<save>" + std::to_string(id) + "</save>");
  EXPECT_EQ(saveReply.typeId, "11");
  EXPECT_EQ(binary(saveReply), save.file);
  EXPECT_EQ(binary(request("<rom>1</rom>")), cheatImage);
  // A rom download returns the sent form, not the raw one.
  EXPECT_EQ(binary(request("<rom>2</rom>")), firmwareSent);
}

// No save or image is stored here, so ids of valid form get NotFound, while non-numeric, negative,
// zero, too large and missing ids get BadRequest; rom 3 is NotFound as well.
TEST_F(RequestTest, UnknownAndMalformedIdsAreRefused) {
  struct Case {
    const char* what;
    Status status;
  } cases[] = {
      {"<save>1</save>", Status::NotFound},   {"<rom>1</rom>", Status::NotFound},
      {"<rom>3</rom>", Status::NotFound},     {"<save>abc</save>", Status::BadRequest},
      {"<save>-1</save>", Status::BadRequest}, {"<save>0</save>", Status::BadRequest},
      {"<save>99999999999</save>", Status::BadRequest}, {"<save/>", Status::BadRequest},
      {"", Status::BadRequest},               {"<cheats><id>x</id></cheats>", Status::BadRequest},
      {"<cheats><id>5</id></cheats>", Status::NotFound},
  };
  for (const Case& c : cases) {
    Reply reply = request(c.what);
    EXPECT_EQ(reply.typeId, "1") << c.what;
    EXPECT_EQ(reply.code, static_cast<int>(c.status)) << c.what;
  }
}

using SubmitTest = RequestTest;

TEST_F(SubmitTest, SubmittedSaveIsFoundAndDownloadedLikeAnyOther) {
  std::vector<uint8_t> file = saveFile("SPACE WARS", 512, "", 0x42);
  // The submitted title is Space Wars and the comments span two lines joined by a bare LF.
  std::string body = "<submit><save><title>Space Wars</title><region>uk</region><platform>GBA</platform>"
                     "<comments>Final level\nall ships</comments><language>en</language><binary>" +
                     base64Encode(file) + "</binary></save></submit>";
  Reply stored(handle(withSession(13, session, body)));
  EXPECT_EQ(stored.typeId, "1");
  ASSERT_EQ(stored.code, 0) << stored.description;
  // The acknowledgement names the new save's id, 1 in an empty database.
  EXPECT_EQ(stored.description, "Save stored as 1");

  Reply reply(handle(searchMessage(session, saveSearch("space", "contains", "uk"))));
  pugi::xml_node game = reply.msg().child("response").child("game");
  // The stored title comes from the save file's header, not from the title element.
  EXPECT_STREQ(game.child("title").text().get(), "SPACE WARS");  // the title in the save's header
  pugi::xml_node save = game.child("saves").child("save");
  // The name is the first line of the comments and the description is all of them, with the LF
  // turned into CRLF.
  EXPECT_STREQ(save.child("name").text().get(), "Final level");
  EXPECT_STREQ(save.child("description").text().get(), "Final level\r\nall ships");
  // The date is not in the message; the handler stamps it.
  EXPECT_STREQ(save.child("date").text().get(), "2024-05-06T07:08:09");
  EXPECT_EQ(binary(request("<save>1</save>")), file);
}

// A client that never saw the acknowledgement sends its submission again: the same user's
// same save (game, name and file) is stored once within a short time, and anything that
// differs, or comes later, is a save of its own.
TEST_F(SubmitTest, RepeatedSubmissionIsStoredOnce) {
  std::string date = "2024-05-06T07:08:09";
  // A second handler on the same database and sessions, whose date is read by reference, so
  // reassigning date changes the stamp of later submissions.
  MessageHandler dated(*db, *sessions, [&date] { return date; });
  auto submit = [&](const std::string& user, const std::string& comments, uint8_t fill) {
    // kUser reuses the fixture's session; any other user signs in through this handler with the
    // password pw.
    std::string live = user == kUser ? session : Reply(dated.handle(signInMessage(user, "pw"))).msg().child_value("sessionid");
    return Reply(dated.handle(withSession(13, live,
                                          "<submit><save><title>Space Wars</title><comments>" + comments +
                                              "</comments><binary>" + base64Encode(saveFile("SPACE WARS", 64, "", fill)) +
                                              "</binary></save></submit>")))
        .description;
  };
  std::string hash, error;
  ASSERT_TRUE(PasswordHasher(HashCost::minimum()).hash("pw", hash));
  ASSERT_TRUE(db->addUser("bob", hash, error));
  // The repeat of save 1 returns its id again; another fill (file) gives 2, other comments (name)
  // 3, another user 4.
  EXPECT_EQ(submit(kUser, "Last level", 1), "Save stored as 1");
  EXPECT_EQ(submit(kUser, "Last level", 1), "Save stored as 1");
  EXPECT_EQ(submit(kUser, "Last level", 2), "Save stored as 2");
  EXPECT_EQ(submit(kUser, "First level", 1), "Save stored as 3");
  EXPECT_EQ(submit("bob", "Last level", 1), "Save stored as 4");
  date = "2024-05-06T07:17:09";
  // Nine minutes after the first it still counts as a repeat; 10 min 1 s after it, the same save
  // is stored anew as 5.
  EXPECT_EQ(submit(kUser, "Last level", 1), "Save stored as 1");
  date = "2024-05-06T07:18:10";
  EXPECT_EQ(submit(kUser, "Last level", 1), "Save stored as 5");
}

TEST_F(SubmitTest, SubmissionsThatCannotBeStoredAreRefused) {
  // One byte cut from a built save file, and a file whose first byte is overwritten.
  std::vector<uint8_t> shortFile = saveFile("X", 512);
  shortFile.pop_back();
  std::vector<uint8_t> noMagic = saveFile("X", 16);
  noMagic[0] = 'B';
  struct Case {
    std::string body;
    Status status;
  } cases[] = {
      {"<submit><save><binary>@@@@</binary></save></submit>", Status::BadSubmission},
      {"<submit><save><binary>" + base64Encode(shortFile) + "</binary></save></submit>", Status::BadSubmission},
      {"<submit><save><binary>" + base64Encode(noMagic) + "</binary></save></submit>", Status::BadSubmission},
      {"<submit><save><title>x</title></save></submit>", Status::BadRequest},
      {"<submit><title>x</title><cheats></cheats></submit>", Status::BadSubmission},
      {"<submit><title></title><cheats><list/></cheats></submit>", Status::BadSubmission},
      {"<submit/>", Status::BadRequest},
  };
  for (const Case& c : cases) {
    Reply reply(handle(withSession(13, session, c.body)));
    EXPECT_EQ(reply.code, static_cast<int>(c.status)) << c.body;
  }
  // No refused case stored anything.
  EXPECT_THAT(db->findSaves({}), IsEmpty());
}

TEST_F(SubmitTest, SubmittedCheatListWithItsOwnDeclarationIsSearchedAndRequestedById) {
  // The cheats element carries a whole document with its own XML declaration and an escaped
  // ampersand in an attribute.
  std::string body = "<submit><title>KART RACE</title><region>us</region><platform>GBA</platform>"
                     "<comments>Infinite laps</comments><language>en</language><cheats>"
                     "<?xml version=\"1.0\"?><cheatlist><cheat name=\"Laps &amp; time\"><code>0123456789AB</code>"
                     "</cheat></cheatlist></cheats></submit>";
  Reply stored(handle(withSession(13, session, body)));
  ASSERT_EQ(stored.code, 0) << stored.description;
  EXPECT_EQ(stored.description, "Cheat list stored as 1");

  // A cheat search swaps the save query for a cheats element with a title; the entry's name is the
  // submitted comments.
  Reply listed(handle(searchMessage(session, replaceAll(saveSearch(""), "<save></save>", "<cheats><title>kart</title></cheats>"))));
  pugi::xml_node cheat = listed.msg().child("response").child("game").child("cheats").child("cheat");
  EXPECT_STREQ(cheat.attribute("id").value(), "1");
  EXPECT_STREQ(cheat.child("name").text().get(), "Infinite laps");

  Reply got = request("<cheats><id>1</id></cheats>");
  ASSERT_EQ(got.typeId, "11") << got.description;
  // The download holds the stored title and the list as a parsed document, so the escaped
  // ampersand reads back as a plain one.
  pugi::xml_node entry = got.msg().child("response").child("cheats");
  EXPECT_STREQ(entry.child("title").text().get(), "KART RACE");
  pugi::xml_node list = entry.child("document").child("cheatlist");
  EXPECT_STREQ(list.child("cheat").attribute("name").value(), "Laps & time");
  EXPECT_STREQ(list.child("cheat").child("code").text().get(), "0123456789AB");
}

using BadRequestTest = ServerFixture;

TEST_F(BadRequestTest, EveryBadRequestGetsAStatusReply) {
  std::string session = signIn();
  struct Case {
    std::string body;
    Status status;
  } cases[] = {
      {"", Status::BadRequest},
      {"not xml at all", Status::BadRequest},
      {"<msg typeid=\"10\"><sync>", Status::BadRequest},
      {"<other typeid=\"2\"/>", Status::BadRequest},
      {"<msg/>", Status::BadRequest},
      {"<msg typeid=\"99\"/>", Status::UnknownType},
      {"<msg typeid=\"1\"/>", Status::UnknownType},
      {"<msg typeid=\"ten\"/>", Status::UnknownType},
      {"<msg typeid=\"10 \"/>", Status::UnknownType},
      {withSession(10, "{S}", ""), Status::BadRequest},
      {withSession(10, "{S}", "<sync><search/></sync>"), Status::BadRequest},
      {withSession(10, "{S}", "<sync>" + saveSearch("", "exact", "mars") + "</sync>"), Status::BadRequest},
      {withSession(10, "{S}", "<sync>" + saveSearch("", "exact", "us", "<date><to>yesterday</to></date>") + "</sync>"),
       Status::BadRequest},
      {withSession(10, "{S}", "<sync>" + saveSearch("", "exact", "us", "<date><from>2003-13-01</from></date>") + "</sync>"),
       Status::BadRequest},
      {withSession(11, "{S}", ""), Status::BadRequest},
      {withSession(13, "{S}", ""), Status::BadRequest},
      {message(10, "<sessionid>{S}</sessionid><sync>" + saveSearch("&#x4E00;") + "</sync>"), Status::BadRequest},
  };
  for (const Case& c : cases) {
    // {S} stands in each body for the session signed in above.
    Reply reply(handle(replaceAll(c.body, "{S}", session)));
    EXPECT_TRUE(reply.wellFormed) << c.body;
    EXPECT_EQ(reply.typeId, "1") << c.body;
    EXPECT_EQ(reply.code, static_cast<int>(c.status)) << c.body << " -> " << reply.description;
    // Every refusal carries a description as well as a code.
    EXPECT_FALSE(reply.description.empty()) << c.body;
  }
}

TEST_F(BadRequestTest, ArbitraryBytesNeverBreakTheReply) {
  std::string session = signIn();
  const std::string valid = searchMessage(session, saveSearch("kart"));
  uint32_t seed = 12345;
  // Linear congruential step modulo 2^32 with a fixed seed, so every run corrupts the same bytes;
  // the top 16 bits are returned.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int round = 0; round < 300; ++round) {
    std::string body = valid;
    // Overwrite a few bytes with anything, NUL and the bytes Windows-1252 leaves undefined included.
    for (int i = 0; i < 1 + round % 6; ++i) body[next() % body.size()] = static_cast<char>(next() & 0xFF);
    // The length argument keeps the leading NUL; without it the literal would stop at the NUL and
    // insert nothing.
    if (round % 50 == 0) body.insert(body.size() / 2, std::string("\0\x81\x8D\x8F\x90\x9D", 6));
    Reply reply(handle(body));
    EXPECT_TRUE(reply.wellFormed) << round;
    // A corruption that misses the structure may still give a search result, so a reply is either
    // a refusal or a search reply, never broken XML.
    EXPECT_TRUE(reply.typeId == "1" || reply.typeId == "10") << round;
  }
}

}  // namespace
}  // namespace tovrik::server::testing
