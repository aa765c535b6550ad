// The search document, byte for byte, and the date text that feeds it.

#include <gtest/gtest.h>

#include <string>

#include "online/search_criteria.h"
#include "platform/com/utf16.h"

namespace tovrik::online {
namespace {

// buildSearchQuery returns UTF-16; converting it to UTF-8 lets the expectations be written as
// plain byte strings.
std::string utf8(const std::u16string& units) { return text::utf16ToUtf8(units); }

// Sets the date text and platform first, then lets acceptSearchDialog apply the region and title
// as an accepted dialog would.
SearchCriteria dialogSearch(std::string title, int region, std::string dateText = "10/01/03 14:05:00") {
  SearchCriteria c;
  c.dateText = std::move(dateText);
  c.platform = "GBA";
  acceptSearchDialog(c, region, title);
  return c;
}

TEST(SearchQueryTest, KartRaceInTheUkIsTheDocumentServersExpect) {
  // acceptSearchDialog also changes the match field: the default match of 0 would write "exact",
  // yet this document has "contains"; region 1 gives "uk" and the default date mode writes only a
  // "to" date.
  EXPECT_EQ(utf8(buildSearchQuery(dialogSearch("Kart Race", 1))),
            "<?xml version=\"1.0\"?><search caseSensitive=\"false\" match=\"contains\"><platform>GBA</platform>"
            "<region>uk</region><date><to>2003-10-01T14:05:00</to></date><save><title>Kart Race</title></save>"
            "</search>");
}

TEST(SearchQueryTest, EachFieldWritesItsPiece) {
  struct Case {
    const char* what;
    void (*change)(SearchCriteria&);
    const char* expectedPiece;
  };
  // Each case changes one field of the dialog baseline and looks for the piece it should write; a
  // match or date mode outside the known values writes an empty attribute or an empty date
  // element, and a region of -1 or 9 writes "non".
  const Case cases[] = {
      {"match exact", [](SearchCriteria& c) { c.match = 0; }, "match=\"exact\">"},
      {"match fuzzy", [](SearchCriteria& c) { c.match = 1; }, "match=\"fuzzy\">"},
      {"unknown match writes nothing", [](SearchCriteria& c) { c.match = 7; }, "match=\"\">"},
      {"region us", [](SearchCriteria& c) { c.region = 0; }, "<region>us</region>"},
      {"region jap", [](SearchCriteria& c) { c.region = 2; }, "<region>jap</region>"},
      {"nothing selected", [](SearchCriteria& c) { c.region = -1; }, "<region>non</region>"},
      {"unknown region", [](SearchCriteria& c) { c.region = 9; }, "<region>non</region>"},
      {"from the date", [](SearchCriteria& c) { c.dateMode = 1; }, "<date><from>2003-10-01T14:05:00</from></date>"},
      {"the whole day", [](SearchCriteria& c) { c.dateMode = 2; },
       "<date><from>2003-10-01T00:00:00</from><to>2003-10-01T23:59:59</to></date>"},
      {"unknown date mode", [](SearchCriteria& c) { c.dateMode = 5; }, "<date></date>"},
      {"no date text, no date", [](SearchCriteria& c) { c.dateText.clear(); }, "</region><save>"},
      {"rom search", [](SearchCriteria& c) { c.kind = 1; }, "<rom><title>Kart Race</title></rom>"},
      {"any other kind is rom", [](SearchCriteria& c) { c.kind = 4; }, "<rom><title>"},
      {"empty title: an empty kind pair", [](SearchCriteria& c) { c.title.clear(); }, "<save></save></search>"},
      {"description", [](SearchCriteria& c) { c.description = "100%"; },
       "<title>Kart Race</title><description>100%</description></save>"},
      {"markup characters are references", [](SearchCriteria& c) { c.title = "Tom & \"Jerry\" <2>"; },
       "<title>Tom &amp; &quot;Jerry&quot; &lt;2&gt;</title>"},
      {"8-bit text is widened", [](SearchCriteria& c) { c.title = "Pok\xE9mon \x80"; },
       "<title>Pok\xC3\xA9mon \xE2\x82\xAC</title>"},
  };
  for (const Case& c : cases) {
    SearchCriteria criteria = dialogSearch("Kart Race", 1);
    c.change(criteria);
    const std::string query = utf8(buildSearchQuery(criteria));
    EXPECT_NE(query.find(c.expectedPiece), std::string::npos) << c.what << ": " << query;
    // The document must stay on one line whatever the field holds.
    EXPECT_EQ(query.find('\n'), std::string::npos) << c.what;
  }
}

TEST(SearchQueryTest, NewCriteriaAreTheDialogsDefaults) {
  const SearchCriteria c;
  // The platform default is "123"; dialogSearch replaces it with "GBA" before any document above
  // is built.
  EXPECT_EQ(c.platform, "123");
  EXPECT_EQ(c.match, 0);
  EXPECT_EQ(c.region, 0);
  EXPECT_TRUE(c.dateText.empty());
}

TEST(DateTextTest, FieldsAreReadFromTheFront) {
  struct Case {
    const char* text;
    DateTime expected;
  };
  // Numbers are read as month, day, year, hour and minute, with any non-digit run as the
  // separator; a two-digit year of 69 becomes 2069 while 70 becomes 1970, and 150 becomes 2050.
  const Case cases[] = {
      {"10/01/03 14:05:00", {2003, 10, 1, 14, 5, 0}},
      {"10/01/03 14:05:59", {2003, 10, 1, 14, 5, 0}},  // seconds are not read
      {"12-31-1999 23:59", {1999, 12, 31, 23, 59, 0}},
      {"02/03/69 01:02", {2069, 2, 3, 1, 2, 0}},
      {"02/03/70 01:02", {1970, 2, 3, 1, 2, 0}},
      {"02/03/150 01:02", {2050, 2, 3, 1, 2, 0}},
      {"1 2 3    4:5", {2003, 1, 2, 4, 5, 0}},
      {"", {2003, 6, 24, 10, 6, 0}},
      {"x/y/z a:b", {2003, 6, 24, 10, 6, 0}},   // no number keeps every default
      {"07/04", {2003, 7, 4, 10, 6, 0}},        // what is missing keeps its default
      {"13/01/03 00:00", {2004, 1, 1, 0, 0, 0}},  // carried over as the calendar does
  };
  for (const Case& c : cases) {
    const DateTextReading reading = readDateText(c.text);
    // Only the date is compared here; the text that the reading produces is checked in the next
    // test.
    EXPECT_EQ(reading.date, c.expected) << c.text;
  }
}

TEST(DateTextTest, WrittenTextReadsBackToTheMinute) {
  const DateTime date{2003, 10, 1, 14, 5, 0};
  // The written form is MM/DD/YY HH:MM:SS, so 2003-10-01 14:05:00 becomes "10/01/03 14:05:00".
  EXPECT_EQ(writeDateText(date), "10/01/03 14:05:00");
  EXPECT_EQ(readDateText(writeDateText(date)).date, date);
  EXPECT_EQ(readDateText("10/01/03 14:05:00").text, "10/01/03 14:05:00");
  const std::string now = currentDateText();
  // The first 15 characters "MM/DD/YY HH:MM:" survive the reading; since seconds are not read, the
  // seconds come back as "00".
  EXPECT_EQ(readDateText(now).text, now.substr(0, 15) + "00");
  // Numbers far outside any calendar still give a date text, and never a crash.
  EXPECT_FALSE(readDateText("99999999999/-99999999999/99999999999 99999999999:1").text.empty());
}

}  // namespace
}  // namespace tovrik::online
