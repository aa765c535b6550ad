# `cpack -G DEB`: a Debian package of the installed layout below /usr. Its dependencies are
# the packages of the shared libraries the programs link (dpkg-shlibdeps), and the Qt platform
# plugins, which Qt loads at run time.

set(CPACK_PACKAGE_NAME tovrik)
set(CPACK_PACKAGE_VENDOR "The Tovrik developers")
set(CPACK_PACKAGE_CONTACT "The Tovrik developers <tovrik@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Reads and writes the cartridge's cheat database through its USB cable adapter, backs up and
restores game saves, updates the cartridge firmware and uploads multiboot games; keeps a cheat
database and a save library on the PC and uses an online database of cheats and saves.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Install with the package's own prefix below the staging folder, so that what is written at
# install time (the udev rule's matcher path) names /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
