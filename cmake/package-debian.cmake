# The Debian package zerin_<version>_amd64.deb, made by `cpack -G DEB` in the build directory from
# what `cmake --install` puts in place (data/CMakeLists.txt), under /usr and stripped, with the
# papers Debian asks of a package (copyright, changelog, manual page). dpkg-shlibdeps works the
# dependencies out from the programs and the window module, so the window's toolkit and web engine
# come with the package; what no binary names (the SVG loader of the window's icon) is added.
set(zerin_deb_docs ${PROJECT_BINARY_DIR}/debian)
set(zerin_maintainer "Vantorel <zerin@vantorel.example>")
string(TIMESTAMP ZERIN_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ZERIN_MAINTAINER ${zerin_maintainer})
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${zerin_deb_docs}/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/debian/zerin.1.in ${zerin_deb_docs}/zerin.1 @ONLY)

# Debian keeps both compressed with gzip -9n (no name, no time stamp in the header).
find_program(ZERIN_GZIP gzip REQUIRED)
set(zerin_deb_gz)
foreach(doc changelog zerin.1)
  set(gz ${zerin_deb_docs}/gz/${doc}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E copy ${zerin_deb_docs}/${doc} ${zerin_deb_docs}/gz/${doc}
    COMMAND ${ZERIN_GZIP} -9nf ${zerin_deb_docs}/gz/${doc}
    DEPENDS ${zerin_deb_docs}/${doc})
  list(APPEND zerin_deb_gz ${gz})
endforeach()
add_custom_target(zerin_deb_docs ALL DEPENDS ${zerin_deb_gz})
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${zerin_deb_docs}/gz/changelog.gz
        DESTINATION share/doc/zerin)
install(FILES ${zerin_deb_docs}/gz/zerin.1.gz DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zerin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Vantorel)
set(CPACK_PACKAGE_CONTACT ${zerin_maintainer})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "weekly management of AION2 characters")
set(CPACK_PACKAGE_DESCRIPTION
    "ZERIN keeps up to 64 characters of the online game AION2 and their weekly
content in one page, shown in a window of its own. It serves the page and a
small JSON API on the loopback interface, keeps what the page saves as one
validated, backed-up JSON document per profile, and looks characters up on
the official character pages through its companion program KESTRAL.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS librsvg2-common)
# The page is Korean: a font with Hangul.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-nanum | fonts-noto-cjk")
set(CPACK_STRIP_FILES ON)
# Installed with DESTDIR into /usr, so the launcher and the desktop entry name /usr/bin/zerin.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
