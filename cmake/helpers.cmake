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
