# A tree built with -fsanitize=${QUORVELLE_SANITIZE}. Every target is instrumented; a
# finding of undefined behaviour stops the program as a memory error does. Every test
# run by this tree's ctest, and every node process a test starts, gets the sanitizers'
# options from ctest's own environment (set before any test runs), so a test added
# anywhere is covered without saying so. Each report also goes to a file in
# sanitizer-reports/ of the build folder: a report from a process whose exit code no
# test looks at (a node stopped at the end of a whole-node test) still fails the run
# through scripts/test.sh, which reads that folder.
set(QUORVELLE_SANITIZER_REPORTS ${CMAKE_BINARY_DIR}/sanitizer-reports)
set(suppressions ${PROJECT_SOURCE_DIR}/tests/sanitizers)

add_compile_options(-fsanitize=${QUORVELLE_SANITIZE} -fno-omit-frame-pointer)
add_link_options(-fsanitize=${QUORVELLE_SANITIZE})
if(QUORVELLE_SANITIZE MATCHES "undefined")
  add_compile_options(-fno-sanitize-recover=undefined)
endif()
# The instrumentation hides from gcc's flow analysis that Boost's optionals are set
# before they are read; the plain tree still gives that warning where it is real.
add_compile_options(-Wno-maybe-uninitialized)
if(QUORVELLE_SANITIZE MATCHES "thread")
  # Only Boost's headers use stand-alone fences, which the thread sanitizer does not
  # follow; it would say so at each of their uses.
  add_compile_options(-Wno-tsan)
endif()

# Options the caller already set come last and so win.
set(report "log_path=${QUORVELLE_SANITIZER_REPORTS}/report")
set(environment
    "ASAN_OPTIONS=${report}:detect_leaks=1:check_initialization_order=1:strict_init_order=1"
    "LSAN_OPTIONS=suppressions=${suppressions}/leaks.supp:print_suppressions=0"
    "UBSAN_OPTIONS=${report}:print_stacktrace=1:halt_on_error=1"
    "TSAN_OPTIONS=${report}:suppressions=${suppressions}/threads.supp:print_suppressions=0:second_deadlock_stack=1")
set(script "")
foreach(setting ${environment})
  string(REGEX MATCH "^[A-Z_]+" name "${setting}")
  string(REGEX REPLACE "^[A-Z_]+=" "" value "${setting}")
  string(APPEND script "if(DEFINED ENV{${name}})\n"
                       "  set(ENV{${name}} \"${value}:\$ENV{${name}}\")\n"
                       "else()\n"
                       "  set(ENV{${name}} \"${value}\")\n"
                       "endif()\n")
endforeach()
string(APPEND script "file(MAKE_DIRECTORY \"${QUORVELLE_SANITIZER_REPORTS}\")\n")
set(environment_file ${CMAKE_BINARY_DIR}/sanitizer-environment.cmake)
file(WRITE ${environment_file} "${script}")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${environment_file})
