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

# The build leg: x86-64 (native) or ppc (the 32-bit PowerPC cross build).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(VNR_LEG x86-64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(powerpc|ppc)")
  set(VNR_LEG ppc)
else()
  set(VNR_LEG ${CMAKE_SYSTEM_PROCESSOR})
endif()

# vnr_component(<name>
#   [SOURCES <file>...]
#   [ISA <leg> "<flags>" <file>...]...
#   [TESTS <file>...] [IFACE_TESTS <file>...] [TEST_LIBS <target>...] [TEST_LABELS <label>...]
#   [BENCH <file>...])
#
# One call per component, in the CMakeLists.txt of its directory (included
# from crypto/CMakeLists.txt), whose header comment is the component's
# manifest: what it owns (its block of the opener's area, its library-context
# parts) and the stand-ins it replaces.
#
#   SOURCES      library sources, relative to the component's directory.
#   ISA          sources built only on <leg> (x86-64 or ppc), with the
#                instruction-set flags in "<flags>" (e.g. "-maes -mpclmul",
#                "-mavx2", "-maltivec") on those files alone; on the other
#                leg they are not built.  Repeat for each set of flags.  The
#                code that calls them checks the capability word first.
#   TESTS        unit tests (one GoogleTest program per file, named after the
#                file, linking the library's objects), relative to the
#                component's mirror under tests/ (crypto/bio -> tests/crypto/bio).
#   IFACE_TESTS  tests that reach the library through its interface only.
#   TEST_LIBS    further libraries of the component's tests (vnr_vectors, ...).
#   TEST_LABELS  ctest labels of the component's tests (slow-emulated, ...).
#   BENCH        benchmarks (one program per file) relative to bench/.
#
# The tests and benchmarks are made once the test and bench trees have their
# frameworks (vnr_make_component_tests, vnr_make_component_benches).
function(vnr_component name)
  set(dir ${CMAKE_CURRENT_LIST_DIR})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
  set(sources "")
  set(tests "")
  set(iface_tests "")
  set(test_libs "")
  set(test_labels "")
  set(benches "")
  set(mode "")
  set(isa_leg "")
  set(isa_flags "")
  set(isa_state "")
  foreach(arg IN LISTS ARGN)
    if(arg MATCHES "^(SOURCES|TESTS|IFACE_TESTS|TEST_LIBS|TEST_LABELS|BENCH)$")
      set(mode ${arg})
      continue()
    elseif(arg STREQUAL "ISA")
      set(mode ISA)
      set(isa_state leg)
      continue()
    endif()
    if(mode STREQUAL "SOURCES")
      list(APPEND sources ${dir}/${arg})
    elseif(mode STREQUAL "ISA")
      if(isa_state STREQUAL "leg")
        if(NOT arg MATCHES "^(x86-64|ppc)$")
          message(FATAL_ERROR "vnr_component(${name}): ISA takes a leg (x86-64 or ppc), not '${arg}'")
        endif()
        set(isa_leg ${arg})
        set(isa_state flags)
      elseif(isa_state STREQUAL "flags")
        separate_arguments(isa_flags UNIX_COMMAND "${arg}")
        set(isa_state files)
      elseif(isa_leg STREQUAL VNR_LEG)
        list(APPEND sources ${dir}/${arg})
        set_source_files_properties(${dir}/${arg} TARGET_DIRECTORY vnr_objs PROPERTIES COMPILE_OPTIONS "${isa_flags}")
      endif()
    elseif(mode STREQUAL "TESTS")
      list(APPEND tests ${arg})
    elseif(mode STREQUAL "IFACE_TESTS")
      list(APPEND iface_tests ${arg})
    elseif(mode STREQUAL "TEST_LIBS")
      list(APPEND test_libs ${arg})
    elseif(mode STREQUAL "TEST_LABELS")
      list(APPEND test_labels ${arg})
    elseif(mode STREQUAL "BENCH")
      list(APPEND benches ${arg})
    else()
      message(FATAL_ERROR "vnr_component(${name}): '${arg}' before SOURCES, ISA, TESTS or BENCH")
    endif()
  endforeach()
  get_property(known GLOBAL PROPERTY VNR_COMPONENTS)
  if(name IN_LIST known)
    message(FATAL_ERROR "vnr_component(${name}) is declared twice")
  endif()
  set_property(GLOBAL APPEND PROPERTY VNR_COMPONENTS ${name})
  if(sources)
    target_sources(vnr_objs PRIVATE ${sources})
  endif()
  set_property(GLOBAL PROPERTY VNR_COMPONENT_${name}_DIR ${rel})
  set_property(GLOBAL PROPERTY VNR_COMPONENT_${name}_TESTS ${tests})
  set_property(GLOBAL PROPERTY VNR_COMPONENT_${name}_IFACE_TESTS ${iface_tests})
  set_property(GLOBAL PROPERTY VNR_COMPONENT_${name}_TEST_LIBS ${test_libs})
  set_property(GLOBAL PROPERTY VNR_COMPONENT_${name}_TEST_LABELS ${test_labels})
  set_property(GLOBAL PROPERTY VNR_COMPONENT_${name}_BENCH ${benches})
endfunction()

# Makes the tests every component declared (called from tests/CMakeLists.txt).
function(vnr_make_component_tests)
  get_property(components GLOBAL PROPERTY VNR_COMPONENTS)
  foreach(c IN LISTS components)
    get_property(rel GLOBAL PROPERTY VNR_COMPONENT_${c}_DIR)
    get_property(tests GLOBAL PROPERTY VNR_COMPONENT_${c}_TESTS)
    get_property(iface GLOBAL PROPERTY VNR_COMPONENT_${c}_IFACE_TESTS)
    get_property(libs GLOBAL PROPERTY VNR_COMPONENT_${c}_TEST_LIBS)
    get_property(labels GLOBAL PROPERTY VNR_COMPONENT_${c}_TEST_LABELS)
    foreach(t IN LISTS tests iface)
      get_filename_component(stem ${t} NAME_WE)
      set(with vnr_unitsupport)
      if(t IN_LIST iface)
        set(with "")
      endif()
      vnr_add_test(${stem} SOURCES ${CMAKE_SOURCE_DIR}/tests/${rel}/${t} LIBS ${with} ${libs} LABELS ${labels})
    endforeach()
  endforeach()
endfunction()

# Makes the benchmarks every component declared (called from bench/).
function(vnr_make_component_benches)
  get_property(components GLOBAL PROPERTY VNR_COMPONENTS)
  foreach(c IN LISTS components)
    get_property(benches GLOBAL PROPERTY VNR_COMPONENT_${c}_BENCH)
    foreach(b IN LISTS benches)
      get_filename_component(stem ${b} NAME_WE)
      vnr_add_bench(${stem} ${CMAKE_SOURCE_DIR}/bench/${b})
    endforeach()
  endforeach()
endfunction()
