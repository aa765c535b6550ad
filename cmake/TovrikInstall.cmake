# What `cmake --install` lays out (see TovrikInstallDirs.cmake for where).

install(TARGETS Tovrik tovrik-cli tovrik-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Vestrel links tovrik_com, which lies beside it in the private folder.
set_target_properties(tovrik_com Vestrel PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS tovrik_com Vestrel LIBRARY DESTINATION ${TOVRIK_INSTALL_PRIVATE_LIBDIR})
install(DIRECTORY skin/ DESTINATION ${TOVRIK_INSTALL_SKINDIR}
        FILES_MATCHING PATTERN "*.xml" PATTERN "*.bmp" PATTERN "*.png")
