# `cpack -G DEB`: a Debian package of the installed layout below /usr. Its dependencies are
# the packages of the shared libraries the programs link (dpkg-shlibdeps), and the Qt platform
# plugins, which Qt loads at run time. The libraries are private (lib/tovrik/), so the package
# has no shlibs file, no ldconfig trigger and no soname to match its name. lintian's remaining
# informational tags are explained in packaging/debian/lintian-notes.txt.

set(CPACK_PACKAGE_NAME tovrik)
set(CPACK_PACKAGE_VENDOR "Tovrik developers")
set(CPACK_PACKAGE_CONTACT "${TOVRIK_MAINTAINER_FIELD}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOVRIK_MAINTAINER_FIELD}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "companion for a Game Boy Advance cheat cartridge")
# Debian's extended description: lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Tovrik reads and writes the cheat database of a Game Boy Advance cheat
cartridge through its USB cable adapter, backs up and restores game saves,
updates the cartridge firmware and uploads multiboot games. It keeps a cheat
database and a save library on the PC and uses an online database of cheats
and saves. The package also holds tovrik-cli, the command line front end, and
tovrik-server, the reference online database server.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Install with the package's own prefix below the staging folder, so that what is written at
# install time (the udev rule's matcher path, the zsh folder) names /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds the private libraries through the programs' run path.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TOVRIK_HOMEPAGE_URL}")
# Our own maintainer scripts: cpack would otherwise write ones that call ldconfig for libraries
# below /usr/lib, which lib/tovrik/ needs not.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
