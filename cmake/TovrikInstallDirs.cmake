# The installed layout: bin/ for the programs, lib/tovrik/ for the two shared libraries (private
# to Tovrik: nothing else links them, so they stay out of the linker's search path and carry no
# soname of a public library), lib/udev/ for the udev rule and its matcher, share/ for the skin,
# the desktop entry, the AppStream metainfo, the MIME types, the shell completions, the icons
# and the manual pages.

set(CMAKE_INSTALL_LIBDIR lib CACHE PATH "Tovrik's shared libraries go below this, in tovrik/ (lib)")
include(GNUInstallDirs)
set(TOVRIK_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/tovrik)
set(TOVRIK_INSTALL_UDEVDIR lib/udev)
set(TOVRIK_INSTALL_SKINDIR ${CMAKE_INSTALL_DATADIR}/tovrik/skin)
set(TOVRIK_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tovrik)

# Every path the programs need at run time is relative to their own folder, so that an install
# below any prefix, a DESTDIR staging and an unpacked package all work as they are.
file(RELATIVE_PATH TOVRIK_LIB_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${TOVRIK_INSTALL_PRIVATE_LIBDIR})
file(RELATIVE_PATH TOVRIK_SKIN_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/tovrik/skin)
set(CMAKE_INSTALL_RPATH "$ORIGIN/${TOVRIK_LIB_FROM_BINDIR}")
