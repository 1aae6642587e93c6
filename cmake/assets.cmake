# Copies the read-only assets into the package folder of the runnable tree.
set(_asset_dirs cards avatars images sound bgmusic fonts locales data)
set(_asset_cmds)
foreach(d ${_asset_dirs})
  list(APPEND _asset_cmds COMMAND ${CMAKE_COMMAND} -E copy_directory
       ${PROJECT_SOURCE_DIR}/QuibbCode/${d} ${PACKAGE_DIR}/${d})
endforeach()
add_custom_target(stage_assets ALL ${_asset_cmds}
  COMMENT "Staging run-time assets into ${PACKAGE_DIR}")
add_dependencies(stage_assets generated_icons)
