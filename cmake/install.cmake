# Installation and the Debian package.
#
# cmake --install BUILD --prefix P puts the runnable tree of build/stage/ at
# P/lib/tessaro/ (the launcher beside the QuibbCode package folder, where both
# find the package without a search of their own), the command P/bin/tessaro
# (a link to the launcher), and the desktop entry, the theme's icons, the
# AppStream metainfo and the copyright and changelog below P/share/. Nothing
# of the tests, benchmarks or development tools is installed.
# From the build folder, cpack -G DEB makes the Debian package of the same
# tree below /usr, but for the command, which is /usr/games/tessaro there.

set(TESSARO_APP_ID "example.tessaro.Tessaro" CACHE STRING
    "Reverse-DNS identifier of the desktop entry, icon and AppStream component")
set(TESSARO_HOMEPAGE "https://tessaro.example" CACHE STRING "Home page named by the AppStream metainfo")
set(TESSARO_SCREENSHOT_URL "https://tessaro.example/screenshots/table.png" CACHE STRING
    "Picture of the single-player table (800 by 600) named by the AppStream metainfo")
set(TESSARO_PACKAGE_MAINTAINER "Tessaro developers <developers@tessaro.example>" CACHE STRING
    "Maintainer of the Debian package")

set(_pkg_src ${PROJECT_SOURCE_DIR}/packaging/linux)
set(_pkg_out ${CMAKE_BINARY_DIR}/packaging)
set(_app_dir lib/tessaro)

# The version is the package's own version file; the changelog's latest
# entry must name it (a new version needs its entry) and gives its date.
file(READ ${PROJECT_SOURCE_DIR}/QuibbCode/data/VERSION TESSARO_VERSION)
string(STRIP "${TESSARO_VERSION}" TESSARO_VERSION)
file(STRINGS ${_pkg_src}/changelog _changelog)
list(GET _changelog 0 _latest)
if(NOT _latest MATCHES "^tessaro \\(([^)]+)\\)" OR NOT CMAKE_MATCH_1 STREQUAL TESSARO_VERSION)
  message(FATAL_ERROR "packaging/linux/changelog: its latest entry is not for version ${TESSARO_VERSION} "
                      "(QuibbCode/data/VERSION); add one")
endif()
foreach(line IN LISTS _changelog)
  if(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    set(_day ${CMAKE_MATCH_1})
    set(_year ${CMAKE_MATCH_3})
    set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(FIND _months ${CMAKE_MATCH_2} _month)
    math(EXPR _month "${_month} + 1")
    break()
  endif()
endforeach()
if(NOT DEFINED _month OR _month LESS 1)
  message(FATAL_ERROR "packaging/linux/changelog: no date line for its latest entry")
endif()
string(LENGTH "${_day}" _n)
if(_n EQUAL 1)
  set(_day 0${_day})
endif()
if(_month LESS 10)
  set(_month 0${_month})
endif()
set(TESSARO_RELEASE_DATE ${_year}-${_month}-${_day})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/QuibbCode/data/VERSION ${_pkg_src}/changelog)

# The desktop files, generated beside the build; the icons are the logo,
# drawn at each of the theme's sizes by the picture generator.
set(TESSARO_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(_icons)
foreach(size ${TESSARO_ICON_SIZES})
  list(APPEND _icons ${_pkg_out}/icons/hicolor/${size}x${size}/apps/${TESSARO_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${_icons}
  COMMAND make_images --theme-icons ${NOTO_CJK_DIR}/NotoSansCJK-Bold.ttc ${_pkg_out}/icons/hicolor
          ${TESSARO_APP_ID} ${TESSARO_ICON_SIZES}
  DEPENDS make_images ${NOTO_CJK_DIR}/NotoSansCJK-Bold.ttc
  COMMENT "Drawing the desktop icons")
configure_file(${_pkg_src}/tessaro.desktop.in ${_pkg_out}/${TESSARO_APP_ID}.desktop @ONLY)
configure_file(${_pkg_src}/tessaro.metainfo.xml.in ${_pkg_out}/${TESSARO_APP_ID}.metainfo.xml @ONLY)
# Debian keeps a package's changelog compressed, without a time stamp.
add_custom_command(OUTPUT ${_pkg_out}/changelog.gz
  COMMAND gzip -9nc ${_pkg_src}/changelog > ${_pkg_out}/changelog.gz
  DEPENDS ${_pkg_src}/changelog
  COMMENT "Compressing the package changelog")
add_custom_target(desktop_files ALL DEPENDS ${_icons} ${_pkg_out}/changelog.gz)

# The runnable tree: what build/stage/ holds but the console self-play program.
get_property(_libraries GLOBAL PROPERTY TESSARO_PACKAGE_LIBRARIES)
install(TARGETS launcher RUNTIME DESTINATION ${_app_dir})
install(TARGETS ${_libraries} LIBRARY DESTINATION ${_app_dir}/QuibbCode)
foreach(d ${_asset_dirs})
  install(DIRECTORY ${PACKAGE_DIR}/${d} DESTINATION ${_app_dir}/QuibbCode)
endforeach()
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../${_app_dir}/launcher \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/tessaro\" SYMBOLIC)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/tessaro -> ../${_app_dir}/launcher\")")

install(FILES ${_pkg_out}/${TESSARO_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${_pkg_out}/${TESSARO_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(DIRECTORY ${_pkg_out}/icons DESTINATION share)
install(FILES ${_pkg_src}/copyright ${_pkg_out}/changelog.gz DESTINATION share/doc/tessaro)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaro)
set(CPACK_PACKAGE_VERSION ${TESSARO_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${TESSARO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "four-player trick-taking card game of the upgrade family")
# The summary line comes first; CPack indents the lines below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tessaro is a card game for four players, played with two decks: the trump
rank is always 7, the caller's hidden partner is found by the called card,
and flushes and anti-calls change the round. A guest plays single-player
rounds against three computer players; a signed-in player also plays online
at tables of four. The game speaks English and Chinese.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TESSARO_HOMEPAGE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries' dependencies, as Debian packages, from dpkg-shlibdeps; the
# audio libraries, which the game opens by name at run time, are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS /usr/${_app_dir}/QuibbCode)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0 (>= 2.0.12), libsdl2-mixer-2.0-0 (>= 2.0.4)")
# The web pages and mail addresses open through xdg-open; secure
# connections check the system's certificate authorities.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, ca-certificates")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_games_dir.cmake)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Only the runnable tree and the desktop files (no other component).
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
include(CPack)
