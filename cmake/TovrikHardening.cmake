# The hardening Debian builds its packages with (dpkg-buildflags' "hardening=+all" less what
# needs no flag here): buffer checks of the C library, stack protector, format checks, a
# read-only global offset table bound at start, and position-independent programs.

option(TOVRIK_HARDENING "Build with the hardening flags of Debian's packages" ON)
if(TOVRIK_HARDENING AND NOT TOVRIK_FUZZ)
  # The C library's checks need the optimiser; a Debug build would only warn about them.
  add_compile_options(
    "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
    -fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  include(CheckPIESupported)
  check_pie_supported()
endif()
