# The short fuzzing run of CI (included from tests/CMakeLists.txt): every
# fuzz target for 6 seconds on its seeds, built with clang in a directory of
# this build tree.
add_test(NAME fuzz_short COMMAND ${CMAKE_SOURCE_DIR}/tests/fuzz/run.sh 6)
set_tests_properties(fuzz_short PROPERTIES
  TIMEOUT 900
  ENVIRONMENT "FUZZ_BUILD_DIR=${CMAKE_BINARY_DIR}/fuzz")
