# Unit tests of the faults the fuzz targets found (included from
# tests/CMakeLists.txt).
add_unit_test(fuzz_regressions_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/regressions/verification_regressions_test.cpp)
