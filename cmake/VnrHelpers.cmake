# Helpers shared by the library's CMake files.

set(VNR_LIBS_DIR ${CMAKE_BINARY_DIR}/libs)

# vnr_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>])
# Builds one GoogleTest executable and registers its tests with ctest.  The
# tests find the built library through DRAVIK_LIBS.
function(vnr_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vnr_testsupport GTest::gtest GTest::gtest_main)
  add_dependencies(${name} dravik)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "DRAVIK_LIBS=${VNR_LIBS_DIR}" LABELS "${T_LABELS}")
endfunction()
