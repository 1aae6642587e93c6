# tessaro_module(NAME SOURCES ... [LIBS ...])
# A deliverable: a shared library named after its folder, written to the package folder.
# Its headers are included as "<folder below QuibbCode>/<header>.h"; the folder itself is
# not on anyone's include path.
function(tessaro_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/QuibbCode)
  target_link_libraries(${name} PUBLIC ${M_LIBS})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${PACKAGE_DIR}
    BUILD_RPATH "$ORIGIN"
    CXX_VISIBILITY_PRESET default)
endfunction()

# tessaro_test(NAME SOURCES ... [LIBS ...] [GUI])
# A GoogleTest program; every test case becomes one ctest entry. GUI tests run offscreen.
function(tessaro_test name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_GUI)
    target_link_libraries(${name} PRIVATE ${T_LIBS} tessaro_gui_test_main Qt6::Test GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  endif()
  target_compile_definitions(${name} PRIVATE
    TESSARO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TESSARO_STAGE_DIR="${STAGE_DIR}"
    TESSARO_PACKAGE_DIR="${PACKAGE_DIR}")
  add_dependencies(${name} stage_assets)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy" TIMEOUT 300)
endfunction()

# tessaro_strict_warnings(TARGET ...)
# The strict warning set, on top of -Wall -Wextra, for the targets' own sources.
set(TESSARO_STRICT_WARNINGS -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wconversion -Wsign-conversion)
function(tessaro_strict_warnings)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE ${TESSARO_STRICT_WARNINGS})
  endforeach()
endfunction()

# tessaro_header_check(TARGET)
# Compiles every header below the target's source folder alone (one generated
# translation unit each, under the strict warnings when the target has them),
# so a header that leans on what its includer happened to include first fails
# the build.
function(tessaro_header_check target)
  get_target_property(dir ${target} SOURCE_DIR)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${dir}/*.h)
  if(NOT headers)
    message(FATAL_ERROR "tessaro_header_check: no headers below ${dir}")
  endif()
  set(units)
  foreach(header ${headers})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${header})
    string(MAKE_C_IDENTIFIER ${rel} unit)
    set(unit_file ${CMAKE_BINARY_DIR}/header_check/${target}/${unit}.cpp)
    file(CONFIGURE OUTPUT ${unit_file} CONTENT "#include \"${header}\"\n#include \"${header}\"\n")
    list(APPEND units ${unit_file})
  endforeach()
  add_library(${target}_header_check OBJECT ${units})
  target_link_libraries(${target}_header_check PRIVATE ${target})
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(options AND "-Wconversion" IN_LIST options)
    tessaro_strict_warnings(${target}_header_check)
  endif()
endfunction()
