// Every message through the online component itself: a Link made through the component system
// talks to the server on a free loopback port, exactly as the program does. Successes and each
// refusal are checked by what the Link hands back: status, return code, comment, documents
// and binary images.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cheats/cheat_image.h"
#include "cheats/lz77_codec.h"
#include "component/ilink.h"
#include "platform/com/component_system.h"
#include "platform/com/utf16.h"
#include "platform/com/windows1252.h"
#include "platform/com/xml_document.h"
#include "server/http_front.h"
#include "server/image_payloads.h"
#include "server_fixture.h"

namespace tovrik::server::testing {
namespace {

using com::BStringHolder;
using com::Ref;
using com::IUnknown;
using vestrel::ILink;

// What a Link call hands back, with the comment narrowed to 8-bit text. The helpers preset `code`
// to 12345, a value no check expects, so a call that never writes its return code fails the code
// checks.
struct Outcome {
  com::Status status = 1;
  int32_t code = 12345;
  std::string comment;
};

// Begin and Finish are logged in order. Advance only keeps its latest value, so a download logs
// exactly two entries, and `last` can be compared with the total Begin announced.
class RecordingProgress final : public vestrel::TransferProgress {
 public:
  void Begin(int32_t total) override { calls.push_back("Begin " + std::to_string(total)); }
  void Advance(int32_t received) override { last = received; }
  void Finish() override { calls.push_back("Finish"); }
  std::vector<std::string> calls;
  int32_t last = 0;
};

// Uses EXPECT, not ASSERT, so a malformed document is reported while the test carries on with what
// the parser gave back.
Ref<com::IXmlDocument> document(const std::u16string& text) {
  bool wellFormed = false;
  Ref<com::IXmlDocument> doc = com::parseXmlDocument(text, &wellFormed);
  EXPECT_TRUE(wellFormed) << text::utf16ToUtf8(text);
  return doc;
}

// The client's documents are built from the program's 8-bit text, each byte its UTF-16 unit.
std::u16string wide(const std::string& bytes) { return text::widen(bytes); }

std::string textAt(const Ref<com::IXmlDocument>& doc, const std::u16string& path) {
  Ref<com::IXmlNode> node = com::selectNode(doc.get(), path);
  if (!node) return "<none>";
  std::string bytes;
  text::narrow(com::nodeText(node.get()), bytes);
  return bytes;
}

class VestrelLinkTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    // The URL points at the front's free loopback port. The component system must be up before the
    // Link is created.
    url = u"http://127.0.0.1:" + wide(std::to_string(startFront())) + u"/zentor/zentorServ.asp";
    ASSERT_EQ(components.status(), com::kOk);
    link = newLink();
    ASSERT_TRUE(link);
  }
  void TearDown() override {
    // The Link is released before the front stops.
    link.reset();
    front->stop();
  }

  // Creates the Link by class and interface id, with the reason in `why` on failure. It is
  // initialized with a provider document before any other call. A null result is returned as is
  // for SetUp's assertion.
  Ref<ILink> newLink() {
    std::string why;
    Ref<ILink> made = com::createInstance<ILink>(vestrel::kClsidLink, vestrel::kIidILink, &why);
    EXPECT_TRUE(made) << why;
    if (!made) return made;
    int32_t code = 0;
    BStringHolder comment;
    auto init = document(u"<?xml version=\"1.0\"?><init><provider id=\"6\">Kelvane</provider></init>");
    EXPECT_EQ(made->Initialize(init.get(), &code, comment.put()), com::kOk);
    return made;
  }

  static Outcome outcome(com::Status status, int32_t code, const BStringHolder& comment) {
    std::string bytes;
    text::narrow(comment.view(), bytes);
    return {status, code, bytes};
  }

  // &, < and > are escaped because the name and password become element text. With these three
  // escaped, names holding markup sign in unchanged. `on` lets a second Link sign in without
  // touching the fixture's Link.
  Outcome signIn(const std::string& user = kUser, const std::string& pass = kPassword, ILink* on = nullptr) {
    auto escape = [](const std::string& s) {
      std::string out;
      for (char c : s) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
      return out;
    };
    auto doc = document(u"<?xml version=\"1.0\"?><signin><user>" + wide(escape(user)) + u"</user><pass>" +
                        wide(escape(pass)) + u"</pass></signin>");
    int32_t code = 12345;
    BStringHolder comment;
    com::Status status = (on ? on : link.get())->SigninUser(doc.get(), url.c_str(), &code, comment.put());
    return outcome(status, code, comment);
  }

  // The reply arrives as IUnknown and is queried for the document interface. `content` is null
  // when the reply is not a document.
  Outcome search(const std::string& query, Ref<com::IXmlDocument>* content = nullptr) {
    auto doc = document(wide(query));
    int32_t code = 12345;
    BStringHolder comment;
    Ref<IUnknown> result;
    com::Status status = link->SynchronizeDbContent(doc.get(), &code, comment.put(), result.put());
    if (content) *content = result.query<com::IXmlDocument>(com::kIidXmlDocument);
    return outcome(status, code, comment);
  }

  // `length` starts at -1 and `data` at null. Bytes are copied only when data is non-null, so a
  // refused download gives an empty vector instead of reading with the preset length.
  Outcome getSave(int32_t id, std::vector<uint8_t>& bytes, RecordingProgress* progress = nullptr) {
    int32_t code = 12345, length = -1;
    uint8_t* data = nullptr;
    BStringHolder comment;
    com::Status status = link->GetSave(progress, id, &code, comment.put(), &data, &length);
    bytes.assign(data, data + (data ? length : 0));
    return outcome(status, code, comment);
  }

  Outcome getRom(int32_t id, std::vector<uint8_t>& bytes, RecordingProgress* progress = nullptr) {
    int32_t code = 12345, length = -1;
    uint8_t* data = nullptr;
    BStringHolder comment;
    com::Status status = link->GetRom(progress, id, &code, comment.put(), &data, &length);
    bytes.assign(data, data + (data ? length : 0));
    return outcome(status, code, comment);
  }

  Outcome signOut() {
    int32_t code = 12345;
    BStringHolder comment;
    com::Status status = link->SignoutUser(&code, comment.put());
    return outcome(status, code, comment);
  }

  // The update check's query exactly as the client builds it.
  static std::string romQuery() {
    return "<?xml version=\"1.0\"?><search caseSensitive=\"false\" match=\"contains\"><platform>GBA</platform>"
           "<region>us</region><date><to>2026-12-15T19:52:00</to></date><rom></rom></search>";
  }
  // Without a title the title element is left out entirely. The idle test uses that form.
  static std::string saveQuery(const std::string& title, const std::string& region = "non") {
    return "<?xml version=\"1.0\"?><search caseSensitive=\"false\" match=\"contains\"><platform>GBA</platform>"
           "<region>" + region + "</region><date><to>2026-12-15T19:52:00</to></date><save>" +
           (title.empty() ? "" : "<title>" + title + "</title>") + "</save></search>";
  }

  // Declared before `link`, so it outlives the Link when members are destroyed.
  com::ThreadScope components;
  std::u16string url;
  Ref<ILink> link;
};

TEST_F(VestrelLinkTest, SignInGivesASessionAndWrongDetailsTheServersRefusal) {
  Outcome good = signIn();
  EXPECT_EQ(good.status, com::kOk);
  EXPECT_EQ(good.code, 0);
  EXPECT_EQ(good.comment, "Signin Success");
  EXPECT_EQ(sessions->liveCount(), 1u);

  // The refusals run on a second Link, away from the fixture's signed-in Link.
  Ref<ILink> other = newLink();
  // A wrong password, an unknown user and an empty pair all get the same code and comment, so a
  // refusal does not tell which part was wrong.
  for (auto [user, pass] : {std::pair<std::string, std::string>{kUser, "wrong"}, {"nobody", kPassword}, {"", ""}}) {
    Outcome bad = signIn(user, pass, other.get());
    EXPECT_EQ(bad.status, com::kFail) << user;
    EXPECT_EQ(bad.code, static_cast<int>(Status::BadLogin));
    EXPECT_EQ(bad.comment, "Invalid user name or password");
  }
}

TEST_F(VestrelLinkTest, UserNamesAndPasswordsWithMarkupAndWindows1252CharactersSignIn) {
  std::string hash, error;
  // The user is added straight to the database with a hash of the markup-bearing password, so only
  // sign-in's escaping and text handling are under test.
  ASSERT_TRUE(PasswordHasher(HashCost::minimum()).hash("p\xE4ss<w>&rd", hash));
  ASSERT_TRUE(db->addUser("J\xF6rg & <co>", hash, error));
  Outcome reply = signIn("J\xF6rg & <co>", "p\xE4ss<w>&rd");
  EXPECT_EQ(reply.code, 0) << reply.comment;
}

TEST_F(VestrelLinkTest, SaveSearchAnswersTitlesAndSavesWithCrLfDescriptions) {
  int64_t id = addSave("KART RACE", "Cr\xE8me cup", "uk", "2003-09-01T00:00:00", "Line one\r\nLine two");
  addSave("SPACE WARS", "Level 9", "uk", "2003-09-01T00:00:00");
  ASSERT_EQ(signIn().code, 0);
  Ref<com::IXmlDocument> content;
  // "Kart" matches "KART RACE" because the query sets caseSensitive to false. SPACE WARS must not
  // appear, as the check for game[2] confirms.
  Outcome found = search(saveQuery("Kart", "uk"), &content);
  ASSERT_EQ(found.code, 0) << found.comment;
  EXPECT_EQ(found.comment, "Success");
  ASSERT_TRUE(content);
  EXPECT_EQ(textAt(content, u"/response/game/title"), "KART RACE");
  EXPECT_EQ(textAt(content, u"/response/game/title/@id"), "1");
  EXPECT_EQ(textAt(content, u"/response/game/saves/save/@id"), std::to_string(id));
  EXPECT_EQ(textAt(content, u"/response/game/saves/save/name"), "Cr\xE8me cup");
  // The CR LF pair must survive storage and the XML reply.
  EXPECT_EQ(textAt(content, u"/response/game/saves/save/description"), "Line one\r\nLine two");
  EXPECT_EQ(textAt(content, u"/response/game[2]"), "<none>");
}

TEST_F(VestrelLinkTest, UpdateCheckFindsBothImagesAndDownloadsThem) {
  std::vector<uint8_t> firmware(kFirmwareSize);
  for (size_t i = 0; i < firmware.size(); ++i) firmware[i] = static_cast<uint8_t>(i % 251);
  std::vector<uint8_t> stream, cheatImage;
  std::string error;
  // The server stores both the firmware and the stream made from it. The download must decompress
  // back to the firmware.
  ASSERT_TRUE(firmwareStream(firmware, stream, error)) << error;
  std::vector<cheats::CheatImageGame> games = {{"KART RACE", {{"Laps", {{0x02000000, 9}}}}}};
  ASSERT_TRUE(cheats::CheatImage::build(games, cheats::CountWidth::TwoBytes, cheatImage));
  ASSERT_TRUE(db->setImage(kFirmwareImageId, "Firmware", "2004-02-02", firmware, stream, error));
  ASSERT_TRUE(db->setImage(kCheatListImageId, "Cheat list", "2004-03-03", cheatImage, cheatImage, error));
  ASSERT_EQ(signIn().code, 0);

  Ref<com::IXmlDocument> content;
  ASSERT_EQ(search(romQuery(), &content).code, 0);
  // Images are listed by id with their stored dates. Id 1 is the cheat list image, as the second
  // download shows.
  EXPECT_EQ(textAt(content, u"/response/rom[1]/@id"), "1");
  EXPECT_EQ(textAt(content, u"/response/rom[1]/date"), "2004-03-03");
  EXPECT_EQ(textAt(content, u"/response/rom[2]/@id"), "2");
  EXPECT_EQ(textAt(content, u"/response/rom[2]/date"), "2004-02-02");

  std::vector<uint8_t> bytes;
  RecordingProgress progress;
  Outcome rom = getRom(2, bytes, &progress);
  ASSERT_EQ(rom.code, 0) << rom.comment;
  std::vector<uint8_t> decoded(kFirmwareSize, 0);
  // decompress reports how many bytes it produced, which must be the whole firmware size.
  EXPECT_EQ(cheats::Lz77Codec::decompress(bytes, decoded), kFirmwareSize);
  EXPECT_EQ(decoded, firmware);
  ASSERT_EQ(progress.calls.size(), 2u);
  EXPECT_THAT(progress.calls[0], ::testing::StartsWith("Begin "));
  EXPECT_EQ(progress.calls[0], "Begin " + std::to_string(progress.last));  // the whole announced length arrived
  EXPECT_EQ(progress.calls[1], "Finish");

  // No progress object is passed here; the download still succeeds.
  ASSERT_EQ(getRom(1, bytes).code, 0);
  EXPECT_EQ(bytes, cheatImage);
}

TEST_F(VestrelLinkTest, SaveDownloadIsTheWholeSaveFile) {
  NewSave save;
  save.title = "KART RACE";
  save.name = "n";
  save.date = "2003-01-01T00:00:00";
  // A 131072-byte save. Every byte from offset 1072 on is overwritten with i*31, so the whole file
  // must arrive intact, not just its start.
  save.file = saveFile("KART RACE", 131072, "big flash save", 0x00);
  for (size_t i = 1072; i < save.file.size(); ++i) save.file[i] = static_cast<uint8_t>(i * 31);
  std::string error;
  int64_t id = db->addSave(save, error);
  ASSERT_EQ(signIn().code, 0);
  std::vector<uint8_t> bytes;
  Outcome got = getSave(static_cast<int32_t>(id), bytes);
  EXPECT_EQ(got.status, com::kOk);
  EXPECT_EQ(got.code, 0) << got.comment;
  EXPECT_EQ(bytes, save.file);
}

TEST_F(VestrelLinkTest, EachRefusalReachesTheCallerAsCodeAndComment) {
  ASSERT_EQ(signIn().code, 0);
  std::vector<uint8_t> bytes;
  // The calls run in array order while the array is built, all on one signed-in Link.
  struct Case {
    Outcome outcome;
    Status status;
    const char* comment;
  } cases[] = {
      {getSave(42, bytes), Status::NotFound, "No save of that id"},
      {getRom(3, bytes), Status::NotFound, "No image of that id"},
      {getRom(1, bytes), Status::NotFound, "No image of that id"},
      {search("<?xml version=\"1.0\"?><search match=\"exact\"><region>mars</region><save/></search>"),
       Status::BadRequest, "Unknown region mars"},
      {search("<?xml version=\"1.0\"?><search match=\"exact\"><region>us</region></search>"), Status::BadRequest,
       "Search names no save, rom or cheats"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.outcome.status, com::kFail) << c.comment;
    EXPECT_EQ(c.outcome.code, static_cast<int>(c.status)) << c.comment;
    EXPECT_EQ(c.outcome.comment, c.comment);
  }
}

TEST_F(VestrelLinkTest, AfterSignOutOrIdleExpiryEveryMessageIsRefused) {
  addSave("KART RACE", "n");
  ASSERT_EQ(signIn().code, 0);
  // The session is still live one millisecond short of kIdleMs.
  clock.advance(kIdleMs - 1);
  EXPECT_EQ(search(saveQuery("")).code, 0);
  // Time since sign-in is now 2*kIdleMs-1, and since the last accepted search exactly kIdleMs.
  // Either way every message must be refused.
  clock.advance(kIdleMs);
  std::vector<uint8_t> bytes;
  for (Outcome o : {search(saveQuery("")), getSave(1, bytes), getRom(1, bytes)}) {
    EXPECT_EQ(o.status, com::kFail);
    EXPECT_EQ(o.code, static_cast<int>(Status::NoSession));
    EXPECT_EQ(o.comment, "Not signed in or session expired");
  }

  // Signing in again works after expiry. After sign-out both a search and a second sign-out get
  // NoSession.
  ASSERT_EQ(signIn().code, 0);
  Outcome out = signOut();
  EXPECT_EQ(out.status, com::kOk);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.comment, "Signed out");
  EXPECT_EQ(sessions->liveCount(), 0u);
  EXPECT_EQ(search(saveQuery("")).code, static_cast<int>(Status::NoSession));
  EXPECT_EQ(signOut().code, static_cast<int>(Status::NoSession));
}

TEST_F(VestrelLinkTest, SubmittedSaveAndCheatListAreFoundAfterwards) {
  ASSERT_EQ(signIn().code, 0);
  std::vector<uint8_t> file = saveFile("SPACE WARS", 8192, "", 0x77);
  int32_t code = 12345;
  BStringHolder comment;
  // No progress object. The stored name turns out to be the description's first line.
  EXPECT_EQ(link->SubmitSave(nullptr, u"Space Wars", u"uk", u"GBA", u"All ships\r\nLevel 9", u"en", file.data(),
                             static_cast<int32_t>(file.size()), &code, comment.put()),
            com::kOk);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(text::utf16ToUtf8(comment.view()), "Save stored as 1");

  Ref<com::IXmlDocument> content;
  ASSERT_EQ(search(saveQuery("space", "uk"), &content).code, 0);
  EXPECT_EQ(textAt(content, u"/response/game/saves/save/name"), "All ships");
  EXPECT_EQ(textAt(content, u"/response/game/saves/save/description"), "All ships\r\nLevel 9");
  std::vector<uint8_t> bytes;
  ASSERT_EQ(getSave(1, bytes).code, 0);
  EXPECT_EQ(bytes, file);

  // The cheat list is submitted under the upper-case title. GetCheats returns it with the
  // submitted document nested inside.
  auto cheatsDoc = document(u"<?xml version=\"1.0\"?><cheatlist><cheat name=\"Shield\"><code>0123456789AB</code></cheat></cheatlist>");
  EXPECT_EQ(link->SubmitCheats(u"SPACE WARS", u"uk", u"GBA", u"Shields up", u"en", cheatsDoc.get(), &code, comment.put()),
            com::kOk);
  EXPECT_EQ(code, 0) << text::utf16ToUtf8(comment.view());
  EXPECT_EQ(text::utf16ToUtf8(comment.view()), "Cheat list stored as 1");

  auto ids = document(u"<?xml version=\"1.0\"?><cheats><id>1</id></cheats>");
  Ref<IUnknown> result;
  EXPECT_EQ(link->GetCheats(ids.get(), &code, comment.put(), result.put()), com::kOk);
  auto got = result.query<com::IXmlDocument>(com::kIidXmlDocument);
  ASSERT_TRUE(got);
  EXPECT_EQ(textAt(got, u"/response/cheats/title"), "SPACE WARS");
  EXPECT_EQ(textAt(got, u"/response/cheats/document/cheatlist/cheat/@name"), "Shield");

  // A submission that is not a save file is refused and nothing is stored.
  std::vector<uint8_t> junk(100, 1);
  // 100 identical bytes are not a save file. The refusal leaves the earlier save as the only one.
  EXPECT_EQ(link->SubmitSave(nullptr, u"X", u"uk", u"GBA", u"", u"en", junk.data(), 100, &code, comment.put()),
            com::kFail);
  EXPECT_EQ(code, static_cast<int>(Status::BadSubmission));
  EXPECT_EQ(db->findSaves({}).size(), 1u);
}

}  // namespace
}  // namespace tovrik::server::testing
