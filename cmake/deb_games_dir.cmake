# Run by CPack between the staging install and the package: the Debian
# package keeps the game's command in /usr/games, as Debian's games do.
set(_usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_SYMLINK "${_usr}/bin/tessaro")
  message(FATAL_ERROR "no bin/tessaro in the staging folder ${_usr}")
endif()
file(MAKE_DIRECTORY "${_usr}/games")
file(CREATE_LINK ../lib/tessaro/launcher "${_usr}/games/tessaro" SYMBOLIC)
file(REMOVE "${_usr}/bin/tessaro")
file(GLOB _left "${_usr}/bin/*")
if(NOT _left)
  file(REMOVE_RECURSE "${_usr}/bin")
endif()
