# tessaro_library_unity(TARGET)
# A large library compiles in batches of sources: every batch parses the
# headers once, where one unit per source would parse them again each time,
# and instantiates and optimises once the templates its sources share. A
# batch takes sources in their listed order up to TESSARO_UNITY_BATCH_BYTES
# of source text (a count of sources made some several times as long as
# others); a source larger than that is a batch of its own. The batches are
# large: two batches merged into one took about 30 % less compile time, and
# on two cores a few long batches keep both busy as well as many short ones.
# Sources marked SKIP_UNITY_BUILD_INCLUSION (anywhere in the target's
# CMakeLists) compile alone. TESSARO_UNITY_LIBRARIES=OFF compiles the sources
# one by one. Names in the unnamed namespaces of the sources must therefore
# differ.
option(TESSARO_UNITY_LIBRARIES "Compile the large libraries in batches of sources" ON)
set(TESSARO_UNITY_BATCH_BYTES 250000 CACHE STRING "Bytes of source text per batch of a library's unity build")
function(tessaro_library_unity target)
  if(TESSARO_UNITY_LIBRARIES)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    # The batches are made once the folder's CMakeLists is read, with every
    # source property it sets.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _tessaro_unity_batches [[${target}]])")
  endif()
endfunction()

function(_tessaro_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(batch 0)
  set(bytes 0)
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.cpp$" OR src MATCHES "^\\$<")
      continue()
    endif()
    get_source_file_property(alone ${src} SKIP_UNITY_BUILD_INCLUSION)
    if(alone)
      continue()
    endif()
    set(path ${src})
    if(NOT IS_ABSOLUTE ${path})
      set(path ${dir}/${path})
    endif()
    file(SIZE ${path} size)
    math(EXPR with "${bytes} + ${size}")
    if(bytes GREATER 0 AND with GREATER TESSARO_UNITY_BATCH_BYTES)
      math(EXPR batch "${batch} + 1")
      set(with ${size})
    endif()
    set(bytes ${with})
    set_source_files_properties(${src} PROPERTIES UNITY_GROUP ${target}_${batch})
  endforeach()
  # A precompiled header pays where four units or more would parse the
  # headers (batches, sources compiled alone).
  if(bytes GREATER 0)
    math(EXPR units "${batch} + 1")
  else()
    set(units 0)
  endif()
  foreach(src IN LISTS sources)
    if(src MATCHES "\\.cpp$" AND NOT src MATCHES "^\\$<")
      get_source_file_property(alone ${src} SKIP_UNITY_BUILD_INCLUSION)
      if(alone)
        math(EXPR units "${units} + 1")
      endif()
    endif()
  endforeach()
  if(units GREATER_EQUAL 4)
    tessaro_precompile(${target})
  endif()
endfunction()

# tessaro_depend_on_programs(TARGET DIR)
# The custom target TARGET builds every program declared in the folder DIR.
function(tessaro_depend_on_programs target dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(program ${targets})
    get_target_property(type ${program} TYPE)
    if(type STREQUAL "EXECUTABLE")
      add_dependencies(${target} ${program})
    endif()
  endforeach()
endfunction()

# tessaro_module(NAME SOURCES ... [LIBS ...])
# A deliverable: a shared library named after its folder, written to the package folder
# (and installed there, cmake/install.cmake).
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
    INSTALL_RPATH "$ORIGIN"
    CXX_VISIBILITY_PRESET default)
  set_property(GLOBAL APPEND PROPERTY TESSARO_PACKAGE_LIBRARIES ${name})
  # A module's calls to its own functions (the template instances above all)
  # are bound when it is linked, not looked up when it is loaded.
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions)
  tessaro_library_unity(${name})
  # In batches, the batches decide on a precompiled header (above).
  if(NOT TESSARO_UNITY_LIBRARIES)
    tessaro_precompile(${name})
  endif()
endfunction()

# tessaro_sibling_module(NAME FOR OWNER SOURCES ... [LIBS ...])
# A module that OWNER loads from its own folder on first use (dlopen, see
# host_env/sibling_module.h), so that the heavy libraries it links are not
# loaded with every program that links OWNER. Built whenever OWNER is.
function(tessaro_sibling_module name)
  cmake_parse_arguments(M "" "FOR" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${M_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/QuibbCode)
  target_link_libraries(${name} PRIVATE ${M_LIBS})
  set_target_properties(${name} PROPERTIES
    PREFIX "lib"
    LIBRARY_OUTPUT_DIRECTORY ${PACKAGE_DIR}
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions)
  add_dependencies(${M_FOR} ${name})
  set_property(GLOBAL APPEND PROPERTY TESSARO_PACKAGE_LIBRARIES ${name})
endfunction()

# tessaro_test_paths(TARGET)
# The absolute source, stage and package folders as compile definitions
# (TESSARO_SOURCE_DIR, TESSARO_STAGE_DIR, TESSARO_PACKAGE_DIR).
function(tessaro_test_paths target)
  target_compile_definitions(${target} PRIVATE
    TESSARO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TESSARO_STAGE_DIR="${STAGE_DIR}"
    TESSARO_PACKAGE_DIR="${PACKAGE_DIR}")
endfunction()

# tessaro_test_unity(TARGET)
# A test program compiles as one unit: its sources share the library headers
# (GoogleTest, Qt, the modules') that each would parse and instantiate again.
# TESSARO_UNITY_TESTS=OFF compiles them one by one (with a precompiled header
# of their own), e.g. to find which file a compile error comes from. Names in
# the unnamed namespaces of one program's sources must therefore differ.
option(TESSARO_UNITY_TESTS "Compile every test program as one unit" ON)
function(tessaro_test_unity target)
  if(TESSARO_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    # GCC takes the included sources for headers and warns of every test
    # fixture in an unnamed namespace.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  else()
    tessaro_precompile(${target})
  endif()
endfunction()

# tessaro_test_shared_pch(TARGET LIBS)
# The test programs' units share one precompiled header, built once
# (tessaro_test_pch): the library headers (standard, GoogleTest, JSON, Qt Core,
# Gui and Widgets) that at least one in TESSARO_TEST_PCH_SHARE of the programs
# includes, directly or through the project's headers. A precompiled header
# of its own would cost a single unit more than it saves; a shared one is
# parsed once for all.
# GCC takes a precompiled header only where the macros and code options are
# those it was made with, so every program using it compiles with the same
# ones (tessaro_test_pch_flags: position-independent code, Qt's include
# folders, Qt's release macros and GoogleTest's); Qt Test, spdlog and fmt stay
# out, as their headers test macros that differ between programs. A program
# linking a library that brings options the C library's headers test
# (pkg-config's -pthread, -fopenmp, -D_REENTRANT) parses its headers itself.
option(TESSARO_TEST_PCH "Compile the test programs with one shared precompiled header" ON)
set(TESSARO_TEST_PCH_SHARE 3 CACHE STRING "A header goes into the test programs' shared precompiled header when one in this many programs includes it")
add_library(tessaro_test_pch_flags INTERFACE)
target_compile_options(tessaro_test_pch_flags INTERFACE -fPIC $<TARGET_PROPERTY:GTest::gtest,INTERFACE_COMPILE_OPTIONS>)
# Without version tagging, a program that links no Qt library links with Qt's
# headers in front.
target_compile_definitions(tessaro_test_pch_flags INTERFACE $<$<NOT:$<CONFIG:Debug>>:QT_NO_DEBUG> QT_NO_VERSION_TAGGING)
foreach(qt Core Gui Widgets)
  target_include_directories(tessaro_test_pch_flags SYSTEM INTERFACE
    $<TARGET_PROPERTY:Qt6::${qt},INTERFACE_INCLUDE_DIRECTORIES>)
endforeach()

function(tessaro_test_shared_pch target)
  if(NOT TESSARO_PCH OR NOT TESSARO_TEST_PCH OR NOT TESSARO_UNITY_TESTS)
    return()
  endif()
  foreach(lib IN LISTS ARGN)
    if(TARGET ${lib})
      get_target_property(imported ${lib} IMPORTED)
      if(imported)
        get_target_property(options ${lib} INTERFACE_COMPILE_OPTIONS)
        list(FILTER options INCLUDE REGEX "^(-pthread|-fopenmp.*|-D_.*)$")
        if(options)
          return()
        endif()
      endif()
    endif()
  endforeach()
  _tessaro_target_includes(${target} seen count)
  list(REMOVE_DUPLICATES seen)
  set_property(GLOBAL APPEND PROPERTY _tessaro_test_pch_users ${target})
  set_property(TARGET ${target} PROPERTY TESSARO_SHARED_PCH ON)
  set_property(GLOBAL APPEND PROPERTY _tessaro_test_pch_seen ${seen})
  target_link_libraries(${target} PRIVATE tessaro_test_pch_flags)
endfunction()

# Made once every test program is declared (deferred to the end of the top
# folder): the header list needs them all.
function(_tessaro_test_pch_make)
  get_property(users GLOBAL PROPERTY _tessaro_test_pch_users)
  get_property(seen GLOBAL PROPERTY _tessaro_test_pch_seen)
  list(LENGTH users count)
  if(count EQUAL 0)
    return()
  endif()
  set(qt_dirs)
  foreach(qt Core Gui Widgets)
    get_target_property(d Qt6::${qt} INTERFACE_INCLUDE_DIRECTORIES)
    list(APPEND qt_dirs ${d})
  endforeach()
  set(headers)
  set(distinct ${seen})
  list(REMOVE_DUPLICATES distinct)
  foreach(header IN LISTS distinct)
    if(header MATCHES "^(spdlog|fmt)/")
      continue()
    endif()
    if(header MATCHES "^Q")
      set(found OFF)
      foreach(d IN LISTS qt_dirs)
        if(EXISTS ${d}/${header} AND NOT IS_DIRECTORY ${d}/${header})
          set(found ON)
          break()
        endif()
      endforeach()
      if(NOT found)
        continue()
      endif()
    endif()
    set(uses ${seen})
    string(REPLACE "." "\\." pattern "${header}")
    list(FILTER uses INCLUDE REGEX "^${pattern}$")
    list(LENGTH uses n)
    math(EXPR enough "${n} * ${TESSARO_TEST_PCH_SHARE}")
    if(NOT enough LESS count)
      list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:<${header}>>")
    endif()
  endforeach()
  if(NOT headers)
    return()
  endif()
  set(stub ${CMAKE_BINARY_DIR}/tessaro_test_pch.cpp)
  file(CONFIGURE OUTPUT ${stub} CONTENT "// The shared precompiled header of the test programs is made beside this unit.\n")
  add_library(tessaro_test_pch OBJECT ${stub})
  target_link_libraries(tessaro_test_pch PRIVATE tessaro_test_pch_flags GTest::gtest nlohmann_json::nlohmann_json)
  if(NOT TESSARO_TEST_OPT_LEVEL STREQUAL "")
    target_compile_options(tessaro_test_pch PRIVATE -O${TESSARO_TEST_OPT_LEVEL})
  endif()
  target_precompile_headers(tessaro_test_pch PRIVATE ${headers})
  foreach(user IN LISTS users)
    set_property(TARGET ${user} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM tessaro_test_pch)
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _tessaro_test_pch_make)

# tessaro_test(NAME SOURCES ... [LIBS ...] [GUI] [OPTIMIZED] [COSTS SUITE SECONDS ...]
#              [TIMEOUTS SUITE SECONDS ...])
# A GoogleTest program; every test suite becomes one ctest entry that runs the
# suite's cases in one process (a process start and the fixtures' one-time
# loading cost more than most cases). GUI tests run offscreen. COSTS gives the
# suites of 3 s or more their seconds in a whole-suite run, so that ctest
# starts them first: a new build folder has no timings of earlier runs, and a
# long suite started late is the last to end. TIMEOUTS gives a suite its
# ctest TIMEOUT where the one its COSTS make (below) does not fit: its own
# waits give up before it, so that a hang names what it waited for.
# The test programs' own units compile without optimisation (the libraries
# they test keep the build's level): much of their compile time is the
# optimiser on GoogleTest's and the fixtures' templates, which run once.
# Empty keeps the build's level; a program whose test code itself computes
# much (OPTIMIZED) keeps it too.
set(TESSARO_TEST_OPT_LEVEL "0" CACHE STRING "The -O level of the test programs' own units (empty: the build's)")
set(_tessaro_gtest_suites_script ${CMAKE_CURRENT_LIST_DIR}/gtest_suites.cmake)
# The ctest TIMEOUT of a suite: a hang fails within a few times the suite's
# length on a loaded machine, rather than holding the run. A suite without
# COSTS (under 3 s quiet) gets the default; one with COSTS gets
# _tessaro_test_timeout_per_cost times its seconds, and at least the default.
# The tests' own waits give up well before, naming what they waited for.
set(_tessaro_test_timeout 120)
set(_tessaro_test_timeout_per_cost 6)

# The scratch space of a ctest run: every test runs with HOME and TMPDIR
# below it, so that nothing a test writes (its temporary folders, what
# Qt, SDL or a browser put there, the data folder below HOME) lands in the
# system's temporary folder or the user's home. The fixture tessaro_scratch
# clears it as a run starts (what a test killed at its time-out left) and
# removes it as the run ends, whatever the tests' outcome. Two ctest runs in
# one build folder at once would share (and remove) it.
set(TESSARO_TEST_SCRATCH ${CMAKE_BINARY_DIR}/test_scratch)
set(_tessaro_test_scratch_env HOME=${TESSARO_TEST_SCRATCH}/home TMPDIR=${TESSARO_TEST_SCRATCH}/tmp)
set(_tessaro_test_scratch_script ${CMAKE_CURRENT_LIST_DIR}/test_scratch.cmake)

# tessaro_test_scratch_fixture(): the two tests of the fixture tessaro_scratch
# (once, in the tests' top folder).
function(tessaro_test_scratch_fixture)
  add_test(NAME tessaro_scratch_clear
    COMMAND ${CMAKE_COMMAND} -DDIR=${TESSARO_TEST_SCRATCH} -DMODE=clear -P ${_tessaro_test_scratch_script})
  add_test(NAME tessaro_scratch_remove
    COMMAND ${CMAKE_COMMAND} -DDIR=${TESSARO_TEST_SCRATCH} -DMODE=remove -P ${_tessaro_test_scratch_script})
  set_tests_properties(tessaro_scratch_clear PROPERTIES FIXTURES_SETUP tessaro_scratch TIMEOUT 120)
  set_tests_properties(tessaro_scratch_remove PROPERTIES FIXTURES_CLEANUP tessaro_scratch TIMEOUT 120)
endfunction()

# tessaro_test_scratch(): every test added so far in the calling folder (by
# add_test) runs in the run's scratch space. Called at the end of each folder
# that adds tests of its own; tessaro_test() does the same for its suites.
function(tessaro_test_scratch)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(t IN LISTS tests)
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT ${_tessaro_test_scratch_env})
    set_property(TEST ${t} APPEND PROPERTY FIXTURES_REQUIRED tessaro_scratch)
  endforeach()
endfunction()

function(tessaro_test name)
  cmake_parse_arguments(T "GUI;OPTIMIZED" "" "SOURCES;LIBS;COSTS;TIMEOUTS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_GUI)
    target_link_libraries(${name} PRIVATE ${T_LIBS} tessaro_gui_test_main Qt6::Test GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  endif()
  tessaro_test_paths(${name})
  tessaro_test_unity(${name})
  if(NOT TESSARO_TEST_OPT_LEVEL STREQUAL "" AND NOT T_OPTIMIZED)
    target_compile_options(${name} PRIVATE -O${TESSARO_TEST_OPT_LEVEL})
  endif()
  if(NOT T_OPTIMIZED)
    tessaro_test_shared_pch(${name} ${T_LIBS})
  endif()
  add_dependencies(${name} stage_assets)
  # The suites are listed right after each link, beside the rest of the
  # build, and again when ctest starts if the program or this include file
  # is newer than the list.
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  set(environment QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy)
  file(GENERATE OUTPUT ${include_file} CONTENT
"if(EXISTS [==[$<TARGET_FILE:${name}>]==])
  if(NOT EXISTS [==[${list_file}]==] OR NOT [==[${list_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${name}>]==]
     OR NOT [==[${list_file}]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
    set(EXE [==[$<TARGET_FILE:${name}>]==])
    set(WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
    set(CTEST_FILE [==[${list_file}]==])
    set(TIMEOUT ${_tessaro_test_timeout})
    set(TIMEOUT_PER_COST ${_tessaro_test_timeout_per_cost})
    set(ENVIRONMENT ${environment})
    set(RUN_ENVIRONMENT [==[${_tessaro_test_scratch_env}]==])
    set(FIXTURES tessaro_scratch)
    set(COSTS [==[${T_COSTS}]==])
    set(TIMEOUTS [==[${T_TIMEOUTS}]==])
    include([==[${_tessaro_gtest_suites_script}]==])
  endif()
  include([==[${list_file}]==])
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${name}> -DWORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}
            -DCTEST_FILE=${list_file} -DTIMEOUT=${_tessaro_test_timeout}
            -DTIMEOUT_PER_COST=${_tessaro_test_timeout_per_cost}
            "-DENVIRONMENT=$<JOIN:${environment},$<SEMICOLON>>" "-DCOSTS=$<JOIN:${T_COSTS},$<SEMICOLON>>"
            "-DTIMEOUTS=$<JOIN:${T_TIMEOUTS},$<SEMICOLON>>"
            "-DRUN_ENVIRONMENT=$<JOIN:${_tessaro_test_scratch_env},$<SEMICOLON>>" -DFIXTURES=tessaro_scratch
            -P ${_tessaro_gtest_suites_script}
    VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# tessaro_test_fixture(NAME SOURCES ... [LIBS ...])
# Test support that several programs (tests, tools, benchmarks) share, compiled
# once: an object library whose objects go into every program linking it. Its
# headers are found from the folder it is declared in. Like the test programs'
# own units, it compiles at TESSARO_TEST_OPT_LEVEL with the shared
# precompiled header.
function(tessaro_test_fixture name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} OBJECT ${F_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${F_LIBS})
  tessaro_test_paths(${name})
  if(NOT TESSARO_TEST_OPT_LEVEL STREQUAL "")
    target_compile_options(${name} PRIVATE -O${TESSARO_TEST_OPT_LEVEL})
  endif()
  tessaro_test_shared_pch(${name} ${F_LIBS})
  get_target_property(shared ${name} TESSARO_SHARED_PCH)
  if(NOT shared)
    tessaro_precompile(${name})
  endif()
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
# Compiles every header below the target's source folder alone (under the
# strict warnings when the target has them, front end only) and then again,
# so a header that leans on what its includer happened to include first, or
# whose guard does not hold, fails the build.
#
# The headers come in chains, one translation unit each: a chain X1 ... Xk,
# where each header includes the one before it (directly or through the
# project's headers), is compiled as X1 X1 X2 X2 ... Xk Xk and costs about
# what Xk costs alone. Chains are taken greedily, from the header with the
# most project headers below it down. The unit is named after Xk. Editing a
# header configures again, so the chains follow its includes.
#
# A header is given nothing it does not include anyway, only earlier, so the
# verdict stays that of the header alone, as long as it uses no name above
# the line that includes its declaration: a header with an #include below
# code of its own is only ever the first of a chain (a macro tested by an #if
# above its include can still hide such a use). Only includes outside any #if
# count as included, and two headers that include each other are not
# chained. TESSARO_HEADER_CHECK_CHAINS=OFF compiles each header in a unit of
# its own.
#
# The units take no precompiled header: loading one costs each unit more
# page faults than the parse it saves (about 45 % more CPU for the check).
option(TESSARO_HEADER_CHECK_CHAINS "Compile the header check's headers in chains of includers" ON)
# Off: the check is left out of the build of everything, to the target
# header_check (the test command builds it beside the suite).
option(TESSARO_HEADER_CHECK_IN_ALL "Build the header check with everything (off: only as the target header_check)" ON)

# The depth of open #if blocks a file's directives `lines` start at: -1 when
# its first two directives are an include guard (#ifndef NAME / #define NAME),
# which then opens none; else 0.
function(_tessaro_guard_depth lines out)
  set(depth 0)
  list(LENGTH lines count)
  if(count GREATER 1)
    list(GET lines 0 first)
    list(GET lines 1 second)
    if(first MATCHES "^[ \t]*#[ \t]*ifndef[ \t]+([A-Za-z0-9_]+)")
      set(guard ${CMAKE_MATCH_1})
      if(second MATCHES "^[ \t]*#[ \t]*define[ \t]+${guard}([ \t]|$)")
        set(depth -1)
      endif()
    endif()
  endif()
  set(${out} ${depth} PARENT_SCOPE)
endfunction()

function(_tessaro_header_check_target name target units)
  add_library(${name} OBJECT ${units})
  if(NOT TESSARO_HEADER_CHECK_IN_ALL)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  target_link_libraries(${name} PRIVATE ${target})
  # The front end alone: the check is about what a header declares and
  # includes, and the objects are never linked.
  set_target_properties(${name} PROPERTIES
    CXX_COMPILER_LAUNCHER "sh;${PROJECT_SOURCE_DIR}/cmake/syntax_only.sh")
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(options AND "-Wconversion" IN_LIST options)
    tessaro_strict_warnings(${name})
  endif()
endfunction()

# Whether a file has an #include below code of its own (comments aside).
function(_tessaro_late_include file out)
  file(READ ${file} text)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  set(late OFF)
  if(text MATCHES "^(.*\n)[ \t]*#[ \t]*include")
    string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "" above "${CMAKE_MATCH_1}")
    if(above MATCHES "[^ \t\r\n]")
      set(late ON)
    endif()
  endif()
  set(${out} ${late} PARENT_SCOPE)
endfunction()

# Writes the chains of a group's headers (the caller's path_*, rel_*, real_*,
# closure_* and late_* of each) as units; sets OUT to their files.
function(_tessaro_header_check_chains target headers out)
  set(keyed)
  foreach(h IN LISTS headers)
    list(LENGTH closure_${h} n)
    math(EXPR key "900000 - ${n}")
    list(APPEND keyed "${key}:${h}")
  endforeach()
  list(SORT keyed)
  list(TRANSFORM keyed REPLACE "^[0-9]+:" "")
  set(left ${keyed})  # most project headers below first
  set(files)
  while(left)
    list(POP_FRONT left top)
    set(chain ${top})
    set(cur ${top})
    while(TESSARO_HEADER_CHECK_CHAINS AND NOT late_${cur})
      set(next)
      foreach(h IN LISTS left)
        if(real_${h} IN_LIST closure_${cur} AND NOT real_${cur} IN_LIST closure_${h})
          set(next ${h})
          break()
        endif()
      endforeach()
      if(NOT next)
        break()
      endif()
      list(REMOVE_ITEM left ${next})
      list(PREPEND chain ${next})
      set(cur ${next})
    endwhile()
    list(LENGTH chain n)
    set(content)
    if(n GREATER 1)
      set(content "// Each header includes the ones above it:\n")
      foreach(h IN LISTS chain)
        string(APPEND content "//   ${rel_${h}}\n")
      endforeach()
    endif()
    foreach(h IN LISTS chain)
      string(APPEND content "#include \"${path_${h}}\"\n#include \"${path_${h}}\"\n")
    endforeach()
    set(file ${CMAKE_BINARY_DIR}/header_check/${target}/${top}.cpp)
    file(CONFIGURE OUTPUT ${file} CONTENT "${content}")
    list(APPEND files ${file})
  endwhile()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(tessaro_header_check target)
  get_target_property(dir ${target} SOURCE_DIR)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${dir}/*.h)
  if(NOT headers)
    message(FATAL_ERROR "tessaro_header_check: no headers below ${dir}")
  endif()
  set(left)
  foreach(header ${headers})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${header})
    string(MAKE_C_IDENTIFIER ${rel} unit)
    list(APPEND left ${unit})
    set(path_${unit} ${header})
    set(rel_${unit} ${rel})
    get_filename_component(real_${unit} ${header} REALPATH)
    _tessaro_scan_includes(${real_${unit}} scanned closure_${unit})
    _tessaro_late_include(${real_${unit}} late_${unit})
  endforeach()
  _tessaro_header_check_chains(${target} "${left}" written)
  _tessaro_header_check_target(${target}_header_check_units ${target} "${written}")
  # The chains follow the includes: editing a header configures again.
  if(TESSARO_HEADER_CHECK_CHAINS)
    set(scanned)
    foreach(header ${headers})
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${header})
      string(MAKE_C_IDENTIFIER ${rel} unit)
      list(APPEND scanned ${real_${unit}} ${closure_${unit}})
    endforeach()
    list(REMOVE_DUPLICATES scanned)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${scanned})
  endif()
  # Units of an earlier configuration that are no longer chain tops.
  file(GLOB stale ${CMAKE_BINARY_DIR}/header_check/${target}/*.cpp)
  list(REMOVE_ITEM stale ${written})
  if(stale)
    file(REMOVE ${stale})
  endif()
  if(TESSARO_HEADER_CHECK_IN_ALL)
    add_custom_target(${target}_header_check ALL)
  else()
    add_custom_target(${target}_header_check)
  endif()
  add_dependencies(${target}_header_check ${target}_header_check_units)
  if(NOT TARGET header_check)
    add_custom_target(header_check)
  endif()
  add_dependencies(header_check ${target}_header_check)
endfunction()

# tessaro_precompile(TARGET)
# Precompiles, for a target of three or more C++ sources, the library headers
# (standard, Qt, GoogleTest, JSON, logging) that at least two of its sources
# include, directly or through the project's own headers. Only headers the
# sources include themselves go in, so a target needs no include folder it
# does not already have; the project's headers stay out, so editing one
# rebuilds no precompiled header. TESSARO_PCH=OFF builds without.
option(TESSARO_PCH "Precompile the common library headers of the larger targets" ON)
set(TESSARO_PCH_MIN_SOURCES 3 CACHE STRING "Fewest C++ sources of a target that gets a precompiled header")
set(_tessaro_pch_library_header "^(Q[A-Za-z]+|gtest/[a-z_-]+\\.h|gmock/[a-z_-]+\\.h|nlohmann/json\\.hpp|spdlog/[a-z_/]+\\.h|fmt/[a-z_]+\\.h|[a-z_]+)$")

# The library headers a file includes, directly or through project headers
# (quoted includes found beside it or below the source tree or QuibbCode/).
# Given CLOSURE, also sets it to the project headers the file includes (real
# paths) through includes outside any #if only (an include guard does not
# count): what the file includes whatever the macros say.
function(_tessaro_scan_includes file out)
  get_property(cached GLOBAL PROPERTY _tessaro_scan_${file} SET)
  if(NOT cached)
    _tessaro_scan_file(${file})
  endif()
  get_property(result GLOBAL PROPERTY _tessaro_scan_${file})
  set(${out} "${result}" PARENT_SCOPE)
  if(ARGC GREATER 2)
    get_property(closure GLOBAL PROPERTY _tessaro_closure_${file})
    set(${ARGV2} "${closure}" PARENT_SCOPE)
  endif()
endfunction()

# _tessaro_target_includes(TARGET HEADERS COUNT): the headers the target's
# C++ sources include (once per source that includes them) and how many
# sources there are.
function(_tessaro_target_includes target out_headers out_count)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(count 0)
  set(seen)
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.cpp$" OR src MATCHES "^\\$<")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${src})
      set(src ${dir}/${src})
    endif()
    math(EXPR count "${count} + 1")
    get_filename_component(src ${src} REALPATH)
    _tessaro_scan_includes(${src} headers)
    list(APPEND seen ${headers})
  endforeach()
  set(${out_headers} ${seen} PARENT_SCOPE)
  set(${out_count} ${count} PARENT_SCOPE)
endfunction()


function(_tessaro_scan_file file)
  foreach(kind scan closure)  # cuts include cycles
    set_property(GLOBAL PROPERTY _tessaro_${kind}_${file} "")
  endforeach()
  set(scan)
  set(closure)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*(include[ \t]*[<\"]|if|elif|else|endif|define)")
  get_filename_component(here ${file} DIRECTORY)
  _tessaro_guard_depth("${lines}" depth)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*if")
      math(EXPR depth "${depth} + 1")
    elseif(line MATCHES "^[ \t]*#[ \t]*endif")
      math(EXPR depth "${depth} - 1")
    elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      if(CMAKE_MATCH_1 MATCHES "${_tessaro_pch_library_header}")
        list(APPEND scan "${CMAKE_MATCH_1}")
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(name "${CMAKE_MATCH_1}")
      foreach(base ${here} ${PROJECT_SOURCE_DIR}/QuibbCode ${PROJECT_SOURCE_DIR})
        if(EXISTS ${base}/${name} AND NOT IS_DIRECTORY ${base}/${name})
          get_filename_component(found ${base}/${name} REALPATH)
          _tessaro_scan_includes(${found} nested nested_closure)
          list(APPEND scan ${nested})
          if(depth LESS_EQUAL 0)
            list(APPEND closure ${found} ${nested_closure})
          endif()
          break()
        endif()
      endforeach()
    endif()
  endforeach()
  foreach(kind scan closure)
    set(value ${${kind}})
    list(REMOVE_DUPLICATES value)
    set_property(GLOBAL PROPERTY _tessaro_${kind}_${file} "${value}")
  endforeach()
endfunction()

function(tessaro_precompile target)
  if(NOT TESSARO_PCH)
    return()
  endif()
  _tessaro_target_includes(${target} seen count)
  if(count LESS TESSARO_PCH_MIN_SOURCES)
    return()
  endif()
  set(common)
  set(distinct ${seen})
  list(REMOVE_DUPLICATES distinct)
  foreach(header IN LISTS distinct)
    set(uses ${seen})
    string(REPLACE "." "\\." pattern "${header}")
    list(FILTER uses INCLUDE REGEX "^${pattern}$")
    list(LENGTH uses n)
    if(n GREATER_EQUAL 2)
      list(APPEND common "$<$<COMPILE_LANGUAGE:CXX>:<${header}>>")
    endif()
  endforeach()
  if(common)
    target_precompile_headers(${target} PRIVATE ${common})
  endif()
endfunction()

# tessaro_layer_check(TARGET LAYERS ... SOURCES ...)
# Before TARGET is built, checks that no file of a sub-folder of its source
# folder includes a header of a sub-folder above it in LAYERS (bottom
# first; cmake/layer_check.sh). It runs again whenever one of SOURCES
# changes, so a wrong include fails the next build without a new
# configuration; a failure names the file, the line and both folders.
function(tessaro_layer_check target)
  cmake_parse_arguments(L "" "" "LAYERS;SOURCES" ${ARGN})
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_layer_check.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/layer_check.sh ${rel} ${stamp} ${L_LAYERS}
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/layer_check.sh ${L_SOURCES}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Checking the include order of the sub-folders of ${target}"
    VERBATIM)
  add_custom_target(${target}_layer_check DEPENDS ${stamp})
  add_dependencies(${target} ${target}_layer_check)
endfunction()
