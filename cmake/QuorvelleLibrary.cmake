# One static library per source folder: every .cpp below the folder belongs to it.
function(quorvelle_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A folder whose code is still to come: headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# One GoogleTest binary per test folder, each case registered with CTest. MAIN names
# a source with the binary's own main (instead of GoogleTest's); ENVIRONMENT adds
# variables to every case's environment.
function(quorvelle_test_binary name)
  cmake_parse_arguments(ARG "" "MAIN" "DEPS;ENVIRONMENT" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_tests.cpp)
  if(NOT sources)
    return()
  endif()
  if(ARG_MAIN)
    add_executable(${name} ${sources} ${ARG_MAIN})
    set(gtest_main "")
  else()
    add_executable(${name} ${sources})
    set(gtest_main GTest::gtest_main)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock ${gtest_main})
  # Tests never touch the user's own data folder.
  set(home ${CMAKE_BINARY_DIR}/test-home)
  file(MAKE_DIRECTORY ${home})
  set(environment "XDG_DATA_HOME=${home}" "HOME=${home}" ${ARG_ENVIRONMENT})
  # A sanitizer tree lists the cases when ctest runs, with the sanitizers' options
  # ctest sets, rather than at build time without them; its cases run several times
  # slower.
  set(discovery POST_BUILD)
  set(timeout 300)
  set(properties "")
  if(QUORVELLE_SANITIZE)
    set(discovery PRE_TEST)
    set(timeout 900)
    # Qt is built without frame pointers, so the leak checker's quick stacks stop at
    # its first frame, too short to tell a Qt plugin's leak from ours: the GUI's
    # tests take the full (slower) stacks.
    if("gui" IN_LIST ARG_DEPS)
      set(properties ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
    endif()
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE ${discovery}
                       PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "${environment}" ${properties})
endfunction()
