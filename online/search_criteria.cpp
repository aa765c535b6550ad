/*
 * Turns the search dialog's date text into a calendar date and writes it back, and builds the
 * UTF-16 XML query document from a SearchCriteria. readDateText splits the text with takeField,
 * reads each field with readNumber, fixes the two-digit year, carries out-of-range values through
 * normalised and writes the result back with writeDateText. buildSearchQuery turns the criteria's
 * integers into fixed words and escapes the free texts through appendQueryText. acceptSearchDialog
 * must run before the query is built, since it fills in the date and the choices the query reads.
 */
#include "online/search_criteria.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>

#include "platform/com/windows1252.h"
#include "platform/com/xml_text.h"

namespace tovrik::online {
namespace {

// One field read as "%d" reads it: optional white space, an optional sign, then digits. None
// when no digit follows.
bool readNumber(std::string_view field, int& value) {
  size_t at = 0;
  while (at < field.size() && std::isspace(static_cast<unsigned char>(field[at]))) ++at;
  bool negative = false;
  if (at < field.size() && (field[at] == '+' || field[at] == '-')) {
    negative = field[at] == '-';
    ++at;
  }
  const size_t digits = at;
  long long number = 0;
  while (at < field.size() && field[at] >= '0' && field[at] <= '9') {
    // Digits stop adding once the number reaches 1000000000, so "12345678901" stops at 1234567890
    // instead of overflowing; the remaining digits are still skipped.
    if (number < 1000000000LL) number = number * 10 + (field[at] - '0');
    ++at;
  }
  // A sign or white space with no digit after it counts as no number, and value keeps what it had.
  if (at == digits) return false;
  if (number > 1000000000LL) number = 1000000000LL;  // far outside any date; keeps int safe
  value = static_cast<int>(negative ? -number : number);
  return true;
}

// Takes the text up to the first of `ends` as a field and removes it and the one character
// after it from `rest`.
std::string_view takeField(std::string_view& rest, std::string_view ends) {
  // With no end character the whole remainder is the field and rest becomes empty, so later fields
  // read nothing and keep their defaults.
  const size_t end = rest.find_first_of(ends);
  if (end == std::string_view::npos) {
    std::string_view field = rest;
    rest = {};
    return field;
  }
  std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  return field;
}

// Carries out-of-range fields over as the calendar does; nothing changes when the numbers
// cannot be made into a date at all.
DateTime normalised(const DateTime& d) {
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = d.hour;
  tm.tm_min = d.minute;
  tm.tm_sec = d.second;
  // timegm reads the fields as UTC and accepts out-of-range ones, so month 13 of 2003 (tm_mon 12)
  // comes back from gmtime_r as January 2004.
  const time_t seconds = timegm(&tm);
  // The seconds are always 0 here, so -1 (one second before 1970) is never a real answer.
  if (seconds == static_cast<time_t>(-1)) return DateTime{};
  std::tm out{};
  // A failed conversion also falls back to the default DateTime, 2003-06-24 10:06:00.
  if (!gmtime_r(&seconds, &out)) return DateTime{};
  return {out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec};
}

// The search document writes '"' as a reference too.
void appendQueryText(std::u16string& out, std::string_view bytes) {
  text::appendXmlEscaped<char16_t>(out, text::widen(bytes), text::XmlEscape::TextAndQuote);
}

void appendAscii(std::u16string& out, std::string_view ascii) {
  for (const char c : ascii) out += static_cast<char16_t>(static_cast<unsigned char>(c));
}

std::string isoDate(const DateTime& d, const char* timeOfDay) {
  char buffer[64];
  // A given timeOfDay replaces the date's own time, so WholeDay can cover one day from 00:00:00 to
  // 23:59:59.
  if (timeOfDay) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%s", d.year, d.month, d.day, timeOfDay);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                  d.second);
  }
  return buffer;
}

}  // namespace

DateTextReading readDateText(std::string_view text) {
  DateTime date;
  std::string_view rest = text;
  // Date fields may end at a space, which separates the date from the time; time fields may not,
  // so "14:05 PM" reads minute 5 and ignores the rest.
  constexpr std::string_view kDateEnds = "/-: ";
  constexpr std::string_view kTimeEnds = "/-:";
  readNumber(takeField(rest, kDateEnds), date.month);
  readNumber(takeField(rest, kDateEnds), date.day);
  if (readNumber(takeField(rest, kDateEnds), date.year)) {
    // A year field that reads nothing keeps 2003; "03" becomes 2003, "99" becomes 1999, and "2003"
    // stays as it is.
    if (date.year < 70) {
      date.year += 2000;
    } else if (date.year < 1900) {
      date.year += 1900;
    }
  }
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
  readNumber(takeField(rest, kTimeEnds), date.hour);
  readNumber(takeField(rest, kTimeEnds), date.minute);
  date.second = 0;
  DateTextReading reading;
  // The text is written from the normalised date, so "13/01/03" comes back as "01/01/04 10:06:00",
  // with the default time.
  reading.date = normalised(date);
  reading.text = writeDateText(reading.date);
  return reading;
}

std::string writeDateText(const DateTime& d) {
  char buffer[64];
  // The year is kept within 0 to 99 even when negative: year -1 gives -1 % 100 = -1, then (-1 +
  // 100) % 100 = 99.
  std::snprintf(buffer, sizeof buffer, "%02d/%02d/%02d %02d:%02d:%02d", d.month, d.day, ((d.year % 100) + 100) % 100,
                d.hour, d.minute, d.second);
  return buffer;
}

std::string currentDateText() {
  const time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return writeDateText({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec});
}

std::u16string buildSearchQuery(const SearchCriteria& c) {
  std::u16string q = u"<?xml version=\"1.0\"?><search caseSensitive=\"false\" match=\"";
  switch (c.match) {
    case 0: q += u"exact"; break;
    case 1: q += u"fuzzy"; break;
    case 2: q += u"contains"; break;
    // An unnamed match value leaves the attribute empty, match="".
    default: break;
  }
  q += u"\">";
  q += u"<platform>";
  appendQueryText(q, c.platform);
  q += u"</platform>";
  switch (c.region) {
    case 0: q += u"<region>us</region>"; break;
    case 1: q += u"<region>uk</region>"; break;
    case 2: q += u"<region>jap</region>"; break;
    // Any other region, Region::None (-1) included, is written as "non".
    default: q += u"<region>non</region>"; break;
  }
  // With no date text the query carries no date element, whatever dateMode and date hold.
  if (!c.dateText.empty()) {
    q += u"<date>";
    switch (c.dateMode) {
      case 0:
        q += u"<to>";
        appendAscii(q, isoDate(c.date, nullptr));
        q += u"</to>";
        break;
      case 1:
        q += u"<from>";
        appendAscii(q, isoDate(c.date, nullptr));
        q += u"</from>";
        break;
      case 2:
        q += u"<from>";
        appendAscii(q, isoDate(c.date, "00:00:00"));
        q += u"</from><to>";
        appendAscii(q, isoDate(c.date, "23:59:59"));
        q += u"</to>";
        break;
      default: break;
    }
    q += u"</date>";
  }
  // Any kind other than 0 is written as the rom element.
  const std::u16string kindWord = c.kind == 0 ? u"save" : u"rom";
  q += u"<" + kindWord + u">";
  if (!c.title.empty()) {
    q += u"<title>";
    appendQueryText(q, c.title);
    q += u"</title>";
  }
  if (!c.description.empty()) {
    q += u"<description>";
    appendQueryText(q, c.description);
    q += u"</description>";
  }
  q += u"</" + kindWord + u">";
  q += u"</search>";
  return q;
}

void acceptSearchDialog(SearchCriteria& criteria, int selectedRegion, std::string_view gameName) {
  // The date is read first; match, dateMode and kind are then overwritten whatever the dialog
  // held, so only region and title come from the dialog.
  criteria.date = readDateText(criteria.dateText).date;
  criteria.match = static_cast<int>(TitleMatch::Contains);
  criteria.dateMode = static_cast<int>(DateMode::UpTo);
  criteria.kind = static_cast<int>(SearchKind::Saves);
  criteria.region = selectedRegion;
  criteria.title = std::string(gameName);
}

}  // namespace tovrik::online
