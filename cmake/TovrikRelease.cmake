# The facts of this release that the package, the manual pages, the AppStream metainfo and the
# changelog all state: its date and who answers for the package; and the application's id, which
# names the desktop entry, the metainfo and the program's windows to the desktop.

set(TOVRIK_APP_ID org.tovrik.tovrik)

set(TOVRIK_RELEASE_DATE 2026-12-17)
set(TOVRIK_PACKAGE_MAINTAINER "tovrik-devel@lists.example.org" CACHE STRING
    "The e-mail address the package names for its maintainer, the Tovrik developers")
set(TOVRIK_MAINTAINER_FIELD "Tovrik developers <${TOVRIK_PACKAGE_MAINTAINER}>")

# The date as Debian's changelog writes it ("Thu, 17 Dec 2026 00:00:00 +0000"); the weekday by
# Zeller's congruence.
string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _date_parts ${TOVRIK_RELEASE_DATE})
math(EXPR _year "${CMAKE_MATCH_1}")
math(EXPR _month "${CMAKE_MATCH_2}")
math(EXPR _day "${CMAKE_MATCH_3}")
set(_z_year ${_year})
set(_z_month ${_month})
if(_month LESS 3)
  math(EXPR _z_year "${_year} - 1")
  math(EXPR _z_month "${_month} + 12")
endif()
math(EXPR _weekday "(${_day} + (13 * (${_z_month} + 1)) / 5 + ${_z_year} + ${_z_year} / 4 - ${_z_year} / 100 + ${_z_year} / 400) % 7")
set(_weekdays Sat Sun Mon Tue Wed Thu Fri)
set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET _weekdays ${_weekday} _weekday_name)
math(EXPR _month_index "${_month} - 1")
list(GET _months ${_month_index} _month_name)
set(TOVRIK_RELEASE_DATE_RFC2822 "${_weekday_name}, ${CMAKE_MATCH_3} ${_month_name} ${_year} 00:00:00 +0000")
