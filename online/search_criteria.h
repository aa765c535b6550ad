#pragma once
// The search dialog's criteria and the one XML document that searches the online database.
// The query is built on the user-interface thread; the search worker sends it as it stands.

#include <string>
#include <string_view>

namespace tovrik::online {

struct DateTime {
  int year = 2003;
  int month = 6;
  int day = 24;
  int hour = 10;
  int minute = 6;
  int second = 0;
  bool operator==(const DateTime&) const = default;
};

// The date-and-time text the program writes: month/day/year with a two-digit year, then the
// time, "10/01/03 14:05:00". Written explicitly rather than with the C library's "%c", whose
// form differs between libraries and which readDateText could not read back.
inline constexpr const char* kDateTextFormat = "%m/%d/%y %H:%M:%S";

enum class TitleMatch : int { Exact = 0, Fuzzy = 1, Contains = 2 };
enum class DateMode : int { UpTo = 0, From = 1, WholeDay = 2 };
enum class SearchKind : int { Saves = 0, Images = 1 };
enum class Region : int { None = -1, Usa = 0, Uk = 1, Japan = 2 };

// The search dialog's state; one lives in the online panel for the whole run, so the user's
// last choices stay selected. The integers keep the dialog's values as they are, so a value
// outside the named ones is written as the query's rules say.
struct SearchCriteria {
  std::string dateText;     // set by the caller before the dialog runs
  std::string title;        // the game name typed by the user
  std::string description;  // free text looked for in descriptions (nothing sets it)
  int match = 0;
  int dateMode = 0;
  int kind = 0;
  int region = 0;
  DateTime date;            // dateText read back by readDateText
  std::string platform = "123";
};

struct DateTextReading {
  DateTime date;
  std::string text;  // the same date written back in kDateTextFormat
};

// Reads month, day, year, hour and minute from the front of `text` (seconds stay 0); a field
// that does not start with a number keeps its default (2003-06-24 10:06:00). A two-digit year
// below 70 is in the 2000s, 70 to 1899 gets 1900 added. Out-of-range fields are carried over
// as a calendar does (month 13 is January of the next year).
DateTextReading readDateText(std::string_view text);

// `date` written in kDateTextFormat.
std::string writeDateText(const DateTime& date);

// The current local date and time in kDateTextFormat.
std::string currentDateText();

// The search document as one line of UTF-16: "<?xml version="1.0"?><search ...>...</search>".
// The texts are the program's 8-bit text, widened and written as XML character data.
std::u16string buildSearchQuery(const SearchCriteria& criteria);

// The search dialog's OK: the date read from dateText, match "contains", dates up to it, a
// save search, the region and the game name from the dialog.
void acceptSearchDialog(SearchCriteria& criteria, int selectedRegion, std::string_view gameName);

}  // namespace tovrik::online
