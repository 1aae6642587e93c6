# Puts the read-only assets into the package folder of the runnable tree:
# the files kept in the source tree are copied one by one (only when they
# changed), the generated ones are written there by tools/asset_gen.
set(_asset_dirs cards avatars images sound bgmusic fonts locales data)
set(_staged)
foreach(d ${_asset_dirs})
  file(GLOB _files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/QuibbCode/${d}/*)
  foreach(f ${_files})
    get_filename_component(_name ${f} NAME)
    if(_name STREQUAL ".keep" OR IS_DIRECTORY ${f})
      continue()
    endif()
    set(_out ${PACKAGE_DIR}/${d}/${_name})
    add_custom_command(OUTPUT ${_out}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${f} ${_out}
      DEPENDS ${f}
      COMMENT "Staging ${d}/${_name}")
    list(APPEND _staged ${_out})
  endforeach()
endforeach()
add_custom_target(stage_assets ALL DEPENDS ${_staged})
add_dependencies(stage_assets generated_icons generated_assets)
