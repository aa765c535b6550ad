// Save searches through the worker thread, the results and details lists, and save downloads
// to the PC and into the console.

#include <gtest/gtest.h>

#include <string>

#include "server/base64.h"
#include "online_fixture.h"
#include "platform/com/utf16.h"
#include "tests/component/scripted_http_peer.h"

namespace tovrik::online::testing {
namespace {

using RowList = std::vector<std::pair<std::string, uint8_t>>;

// Pairs each row's text with its style so one comparison checks both.
RowList rowsOf(const tovrik::testing::RecordingListView& list) {
  RowList out;
  for (const auto& row : list.rows) out.emplace_back(row.text, row.style);
  return out;
}

// Two games of two saves each, signed in and searched for everything in the save view.
class TwoGamesFound : public OnlineFixture {
 protected:
  // Every test starts signed in with the whole search result shown; search("") uses region -1, so
  // no region is selected and all four saves are found.
  void SetUp() override {
    OnlineFixture::SetUp();
    alpha1 = addSave("Alpha Race", "A1", "Line one\r\nLine two", 512, 0x11);
    alpha2 = addSave("Alpha Race", "A2", "one\nline", 512, 0x22);
    beta1 = addSave("Beta Quest", "B1", "", 8192, 0x33);
    beta2 = addSave("Beta Quest", "B2", "x", 512, 0x44);
    ASSERT_TRUE(signIn());
    search("");
  }

  // Queues an accepted dialog answer with this region and title, starts the search and waits for
  // the worker thread to finish it.
  void search(const std::string& title, int region = -1) {
    ui.searchResults.push_back({false, region, title});
    panel->startSearch();
    finishSearch();
  }

  // Reads the stored file back from the database so a download can be compared with what the
  // server holds.
  std::vector<uint8_t> fileOf(int64_t id) {
    std::vector<uint8_t> file;
    EXPECT_TRUE(db->saveFile(id, file));
    return file;
  }

  void select(std::initializer_list<int> rows) {
    results.clearSelection();
    for (int row : rows) results.setSelected(row, true);
  }

  // Database ids returned by addSave, used to match result rows and downloaded files.
  int64_t alpha1 = 0, alpha2 = 0, beta1 = 0, beta2 = 0;
};

TEST_F(TwoGamesFound, ResultsListHasATitleRowAndASaveRowPerSave) {
  // Each game gives one title row followed by one row for each of its saves, in the order the
  // saves were added.
  EXPECT_EQ(rowsOf(results), (RowList{{"Alpha Race", 0x70},
                                      {"A1", 0x01},
                                      {"A2", 0x01},
                                      {"Beta Quest", 0x70},
                                      {"B1", 0x01},
                                      {"B2", 0x01}}));
  EXPECT_TRUE(results.shown());
  EXPECT_FALSE(host.searching);
  EXPECT_FALSE(panel->searchPending());
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(panel->findResultRow(3).titleRow);
  ASSERT_NE(panel->findResultRow(4).save, nullptr);
  // The save found for row 4 is the first save of the second game, by its server id.
  EXPECT_EQ(panel->findResultRow(4).save->attribute("id"), std::to_string(beta1));
  // Row 6 is past the last row, so nothing is found.
  EXPECT_FALSE(panel->findResultRow(6).found);
}

TEST_F(TwoGamesFound, SearchSendsTheDialogsChoicesAndKeepsThemForNextTime) {
  ui.dialogs.clear();
  ui.searchResults.push_back({false, 2, "Beta"});
  panel->startSearch();
  EXPECT_TRUE(panel->searchPending());
  EXPECT_TRUE(host.searching);
  // The request is built as soon as the dialog is accepted: region 2 is written as "jap" and the
  // fixture's date text as the "to" date.
  EXPECT_EQ(text::utf16ToUtf8(panel->pendingRequest()),
            "<?xml version=\"1.0\"?><search caseSensitive=\"false\" match=\"contains\"><platform>GBA</platform>"
            "<region>jap</region><date><to>2003-10-01T14:05:00</to></date><save><title>Beta</title></save></search>");
  panel->startSearch();  // a second press while the first search runs does nothing
  finishSearch();
  EXPECT_EQ(ui.dialogs.size(), 1u);
  EXPECT_EQ(results.texts(), (std::vector<std::string>{"Beta Quest", "B1", "B2"}));
  // The leading true makes the dialog answer Cancel, after it has opened with the region chosen
  // last.
  ui.searchResults.push_back({true, 0, ""});
  panel->startSearch();
  ASSERT_EQ(ui.dialogs.size(), 2u);
  EXPECT_EQ(ui.dialogs[1].initialText, "2");  // the last region is selected again
  EXPECT_FALSE(panel->searchPending());        // cancelled: no search
}

TEST_F(TwoGamesFound, DetailsShowTheSelectedSavesDescriptionLines) {
  struct Case {
    int row;
    std::vector<std::string> lines;
  };
  // Rows 1 and 2 are Alpha's saves and rows 4 and 5 are Beta's, so their descriptions come from
  // the saves added in SetUp.
  const Case cases[] = {
      {1, {"Line one", "Line two"}},
      {2, {"one\nline"}},  // a lone line feed does not split
      {0, {}},             // a title row
      {4, {}},             // no description
      {5, {"x"}},
  };
  for (const Case& c : cases) {
    // A stale row before each case shows that the details list is emptied before the new lines go
    // in.
    details.append("stale", 0);
    panel->showSaveDetails(c.row);
    EXPECT_EQ(details.texts(), c.lines) << c.row;
  }
  details.append("kept", 0);
  // With no row given the list is left as it was, so the row added just before is still there.
  panel->showSaveDetails(std::nullopt);
  EXPECT_EQ(details.texts().back(), "kept");
}

TEST_F(TwoGamesFound, LongDescriptionsAreShownWhole) {
  std::string description;
  std::vector<std::string> lines;
  // Twelve lines of more than 250 characters each, joined with CR LF, so no line may be cut and
  // the split must give them back exactly.
  for (int i = 0; i < 12; ++i) {
    lines.push_back("line " + std::to_string(i) + " " + std::string(250, 'a' + i));
    description += (i ? "\r\n" : "") + lines.back();
  }
  addSave("Gamma", "Long", description);
  search("Gamma");
  panel->showSaveDetails(1);
  EXPECT_EQ(details.texts(), lines);
}

TEST_F(TwoGamesFound, RowFourDownloadsTheFirstSaveOfTheSecondGameToThePc) {
  select({4});
  // The two flags choose the PC and not the console, as the console tests below pass them the
  // other way round.
  panel->downloadSaves(false, true);
  ASSERT_EQ(host.stored.size(), 1u);
  EXPECT_EQ(host.stored[0].group, "Beta Quest");
  EXPECT_EQ(host.stored[0].name, "B1");
  EXPECT_EQ(host.stored[0].file, fileOf(beta1));
  // The host was busy during the transfer, and afterwards the busy flag and the cable are released
  // and the host is refreshed once.
  EXPECT_TRUE(host.busyDuringTransfer);
  EXPECT_FALSE(host.busy);
  EXPECT_FALSE(host.cableInUse);
  EXPECT_EQ(host.refreshes, 1);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Are you sure?");
  EXPECT_EQ(ui.messages[0].caption, "Copy Savegame");
  EXPECT_EQ(ui.messages[0].icon, platform::MessageIcon::Stop);
  EXPECT_EQ(host.progressWindow.texts.back(), "Downloading save");
  // The progress range counts the whole reply, which is longer than the save file it carries, and
  // the position ends at that range.
  EXPECT_GT(host.progressWindow.range, fileOf(beta1).size());  // the reply's length
  EXPECT_EQ(host.progressWindow.position, host.progressWindow.range);
  EXPECT_EQ(host.progressWindow.opened, host.progressWindow.closed);
}

TEST_F(TwoGamesFound, SeveralRowsDownloadInRowOrderSkippingTitles) {
  // Rows are selected out of order and include title row 0; the saves still arrive in row order,
  // A1, A2 then B2.
  select({5, 0, 2, 1});
  panel->downloadSaves(false, true);
  ASSERT_EQ(host.stored.size(), 3u);
  EXPECT_EQ(host.stored[0].name, "A1");
  EXPECT_EQ(host.stored[1].name, "A2");
  EXPECT_EQ(host.stored[2].name, "B2");
  EXPECT_EQ(host.stored[2].file, fileOf(beta2));
  // One question covers the whole batch, and success adds no further message.
  EXPECT_EQ(ui.messages.size(), 1u);  // only the question
}

TEST_F(TwoGamesFound, ATitleRowAloneDownloadsNothing) {
  select({3});
  panel->downloadSaves(false, true);
  EXPECT_TRUE(host.stored.empty());
  EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(TwoGamesFound, OneRowGoesIntoTheConsole) {
  select({4});
  panel->downloadSaves(true, false);
  ASSERT_EQ(host.restored.size(), 1u);
  const std::vector<uint8_t> file = fileOf(beta1);
  // The file is split after its first 1072 bytes into header and data; B1 was added with 8192
  // bytes, which is the data's size.
  EXPECT_EQ(host.restored[0].header, std::vector<uint8_t>(file.begin(), file.begin() + 1072));
  EXPECT_EQ(host.restored[0].data, std::vector<uint8_t>(file.begin() + 1072, file.end()));
  EXPECT_EQ(host.restored[0].data.size(), 8192u);
  EXPECT_TRUE(host.stored.empty());
  EXPECT_TRUE(host.busyDuringTransfer);
}

TEST_F(TwoGamesFound, ConsoleDownloadsAreRefusedOrReported) {
  struct Case {
    const char* what;
    std::vector<int> rows;
    bool restoreSucceeds;
    std::vector<std::string> messages;
    size_t restores;
  };
  const Case cases[] = {
      {"two rows", {1, 2}, true, {"Are you sure?", "Please select only one savegame\nfor transfer to GBA"}, 0},
      {"a failed restore", {1}, false, {"Are you sure?", "Error transferring savegame"}, 1},
  };
  for (const Case& c : cases) {
    ui.messages.clear();
    host.restored.clear();
    results.clearSelection();
    for (int row : c.rows) results.setSelected(row, true);
    host.restoreSucceeds = c.restoreSucceeds;
    panel->downloadSaves(true, false);
    EXPECT_EQ(messageTexts(), c.messages) << c.what;
    // The last message in each case, the refusal or the failure, has the caption "Error".
    EXPECT_EQ(ui.messages.back().caption, "Error") << c.what;
    EXPECT_EQ(host.restored.size(), c.restores) << c.what;
    EXPECT_FALSE(host.busy) << c.what;
    EXPECT_FALSE(host.cableInUse) << c.what;
    EXPECT_EQ(host.progressWindow.opened, host.progressWindow.closed) << c.what;
  }
}

TEST_F(TwoGamesFound, NothingHappensWithoutTheCableTheBusyFlagOrASelectionOrAnOk) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    size_t questions;
  };
  // The first four cases are refused before any question is asked; only the cancelled question
  // reaches the user.
  const Case cases[] = {
      {"no cable object", [&] { host.cablePresent = false; }, 0},
      {"a download holds the cable", [&] { host.cableInUse = true; }, 0},
      {"a cartridge command is running", [&] { host.busy = true; }, 0},
      {"no row selected", [&] { results.clearSelection(); }, 0},
      {"the question is cancelled", [&] { ui.answers.push_back(platform::MessageAnswer::Cancel); }, 1},
  };
  for (const Case& c : cases) {
    // A fresh host for each case so a flag set by an earlier case does not leak into the next one.
    host = RecordingHost();
    ui.messages.clear();
    select({1});
    c.arrange();
    const bool cableWasInUse = host.cableInUse, wasBusy = host.busy;
    panel->downloadSaves(false, true);
    EXPECT_TRUE(host.stored.empty()) << c.what;
    EXPECT_EQ(ui.messages.size(), c.questions) << c.what;
    // A refused or cancelled download must leave the cable and busy flags as they were before it.
    EXPECT_EQ(host.cableInUse, cableWasInUse) << c.what;
    EXPECT_EQ(host.busy, wasBusy) << c.what;
  }
}

TEST_F(TwoGamesFound, DownloadDuringASearchWaitsForItAndBothComplete) {
  ui.searchResults.push_back({false, -1, "Beta"});
  panel->startSearch();
  // Rows of the answer shown before, dropped while the new search is still in flight.
  results.append("Alpha Race", kTitleRowStyle);
  results.append("A1", kSaveRowStyle);
  select({1});
  // The download uses the rows on screen when it starts, here A1 from the old answer, while the
  // search is still in flight.
  panel->downloadSaves(false, true);
  finishSearch();
  ASSERT_EQ(host.stored.size(), 1u);
  EXPECT_EQ(host.stored[0].name, "A1");
  // Once the search finishes, its answer replaces the old rows.
  EXPECT_EQ(results.texts(), (std::vector<std::string>{"Beta Quest", "B1", "B2"}));
}

TEST_F(TwoGamesFound, CommandsDispatchedByADownloadsProgressNeverShareTheComponent) {
  bool pressed = false;
  bool signedOutMeanwhile = true;
  // Called on each progress step; nothing is done until some bytes have arrived, and only once.
  host.progressWindow.onStep = [&] {
    if (pressed || host.progressWindow.position == 0) return;  // bytes are arriving
    pressed = true;
    // The user presses the search button and then closes the panel while the save arrives.
    ui.searchResults.push_back({false, -1, "Beta"});
    panel->startSearch();
    // A sign-out during the download is refused and returns false, so the component stays with the
    // running transfer.
    signedOutMeanwhile = panel->signOut();
  };
  select({1});
  panel->downloadSaves(false, true);
  EXPECT_TRUE(pressed);
  EXPECT_FALSE(signedOutMeanwhile);
  EXPECT_TRUE(panel->signedIn());
  ASSERT_EQ(host.stored.size(), 1u);
  EXPECT_EQ(host.stored[0].file, fileOf(alpha1));
  // The search started during the download was held back until it ended and only runs now.
  finishSearch();  // the search waited for the download and then ran
  EXPECT_EQ(results.texts(), (std::vector<std::string>{"Beta Quest", "B1", "B2"}));
  // With the download and the search done, the sign-out goes through.
  EXPECT_TRUE(panel->signOut());
}

TEST_F(TwoGamesFound, SignOutEndsTheServersSession) {
  EXPECT_TRUE(panel->signOut());
  ui.messages.clear();
  // The search after signing out fails and shows no rows, so the session was not kept alive after
  // the sign-out.
  search("");
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Internet Search\tFailed");
  EXPECT_EQ(results.count(), 0);
}

// Replies the reference server never gives: damaged saves and ids that are no numbers.
class ScriptedServer : public OnlineFixture {
 protected:
  // Points the server setting at the scripted peer and queues the sign-in reply before the
  // sign-in, since the peer answers each request with its replies in the order they were queued.
  void SetUp() override {
    OnlineFixture::SetUp();
    settings.put(app::kServerUrlSetting, peer.url());
    peer.reply("<msg typeid=\"3\"><sessionid>S-1</sessionid></msg>");
    rememberLogon();
    ASSERT_TRUE(panel->signIn(true));
  }
  // Wraps the given body in a search reply and queues it before the search starts.
  void searchAnswer(const std::string& response) {
    peer.reply("<msg typeid=\"10\">" + response + "</msg>");
    ui.searchResults.push_back({false, -1, ""});
    panel->startSearch();
    finishSearch();
  }
  // Wraps the bytes in Base64 inside a download reply.
  static std::string binaryReply(const std::vector<uint8_t>& bytes) {
    return "<msg typeid=\"12\"><binary>" + server::base64Encode(bytes) + "</binary></msg>";
  }
  tovrik::testing::ScriptedHttpPeer peer;
};

TEST_F(ScriptedServer, BadIdsSkipTheirRowsAndDamagedSavesAreReported) {
  searchAnswer(
      "<response><game><title id=\"1\">G</title><saves>"
      "<save id=\"oops\"><name>Bad id</name></save><save><name>No id</name></save>"
      "<save id=\"7\"><name>Short</name></save><save id=\"8\"><name>Wrong size</name></save>"
      "<save id=\"4+5\"><name>Good</name></save></saves></game></response>");
  ASSERT_EQ(results.texts(), (std::vector<std::string>{"G", "Bad id", "No id", "Short", "Wrong size", "Good"}));
  std::vector<uint8_t> wrongSize = saveFile("G", 512);
  wrongSize.pop_back();
  const std::vector<uint8_t> good = saveFile("GAME TITLE 12", 512);
  // Three replies for the three rows that have usable ids, in row order: 1071 bytes, one short of
  // the 1072-byte header; a file one byte short of its size; and a good file.
  peer.reply(binaryReply(std::vector<uint8_t>(1071, 0)));
  peer.reply(binaryReply(wrongSize));
  peer.reply(binaryReply(good));
  // Rows 1 to 5 are every save row; row 0 is the title row.
  for (int row = 1; row <= 5; ++row) results.setSelected(row, true);
  ui.messages.clear();
  panel->downloadSaves(false, true);
  EXPECT_EQ(messageTexts(), (std::vector<std::string>{"Are you sure?",
                                                      "The downloaded savegame is damaged and was not used",
                                                      "The downloaded savegame is damaged and was not used"}));
  ASSERT_EQ(host.stored.size(), 1u);
  // The group is taken from the file's header, not from the result list's "G".
  EXPECT_EQ(host.stored[0].group, "GAME TITLE 1");  // the header's 12 title bytes
  EXPECT_EQ(host.stored[0].file, good);
  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 5u);  // sign-in, search and three downloads: the bad ids asked nothing
  EXPECT_NE(requests[2].find("<save>7</save>"), std::string::npos);
  // The id text "4+5" reaches the server as 9, and the request for save 7 is the first of the
  // three downloads.
  EXPECT_NE(requests[4].find("<save>9</save>"), std::string::npos);
}

TEST_F(ScriptedServer, AnswerWithoutAResponseIsBadData) {
  // A reply with no response element fills no rows and is reported as bad data.
  searchAnswer("<nothing/>");
  EXPECT_EQ(results.count(), 0);
  EXPECT_EQ(messageTexts(), (std::vector<std::string>{"Internet Search\tReturned Bad Data"}));
}

}  // namespace
}  // namespace tovrik::online::testing
