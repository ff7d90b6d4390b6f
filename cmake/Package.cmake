# `make package` (cpack -G DEB): a Debian package of what `cmake --install` puts in place,
# installed under /usr. Its dependencies are those dpkg-shlibdeps finds for the two programs
# (it comes with dpkg-dev) and the Qt 6 runtime packages, Qt's Chinese texts and the CJK fonts
# the window needs, which no shared library names.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorvane)
set(CPACK_PACKAGE_VERSION ${SORVANE_FILE_VERSION})
set(CPACK_PACKAGE_CONTACT "Sorvane 开发组 <support@sorvane.example>")
set(CPACK_PACKAGE_VENDOR "Sorvane 开发组")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find files by name patterns and content keywords")
# Lines of the description stay within 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "Sorvane finds the files under a folder whose names match patterns and,\n\
optionally, whose content holds keywords, and opens them in a viewer that\n\
highlights every keyword. PDF, Office, OpenDocument and EPUB documents are\n\
searched on their text. sorvane-find runs the same search on the command\n\
line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://sorvane.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6widgets6, libqt6gui6, libqt6core6, libqt6svg6, qt6-translations-l10n, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins")

# The package's licence in Debian's machine-readable form and its changelog, where Debian keeps
# them. Sorvane is its own upstream (a native package, whose version is the program's), so its
# changelog is changelog.gz, compressed with -9n as Debian's tools do, so builds are alike.
install(FILES ${CMAKE_SOURCE_DIR}/debian/copyright DESTINATION share/doc/sorvane)
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT changelog.gz
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_SOURCE_DIR}/debian/changelog > changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/debian/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION share/doc/sorvane)
include(CPack)
