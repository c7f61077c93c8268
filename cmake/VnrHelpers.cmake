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

# The configurations that do not optimise: those whose C++ flags (the
# common ones, then the configuration's) leave no -O level but -O0, or none
# at all.  A row's inline assembly may take every general register the
# frame pointer leaves; unoptimised, the compiler keeps its variables in
# some of them and stops with "impossible constraints", so the ISA rows
# are built with -O1 in these configurations (Debug, as the fuzzing tree
# builds; an explicitly empty build type; any whose flags say -O0).
# VNR_ISA_UNOPTIMISED is the generator expression true in them.
function(_vnr_optimises flags out)
  separate_arguments(words UNIX_COMMAND "${flags}")
  set(level "")
  foreach(w IN LISTS words)
    if(w MATCHES "^-O")
      set(level "${w}")
    endif()
  endforeach()
  if(level STREQUAL "" OR level STREQUAL "-O0")
    set(${out} OFF PARENT_SCOPE)
  else()
    set(${out} ON PARENT_SCOPE)
  endif()
endfunction()
set(_vnr_configs Debug Release RelWithDebInfo MinSizeRel ${CMAKE_CONFIGURATION_TYPES})
if(CMAKE_BUILD_TYPE)
  list(APPEND _vnr_configs ${CMAKE_BUILD_TYPE})
endif()
list(REMOVE_DUPLICATES _vnr_configs)
set(_vnr_unopt_configs "")
foreach(c IN LISTS _vnr_configs)
  string(TOUPPER "${c}" cu)
  _vnr_optimises("${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${cu}}" opt)
  if(NOT opt)
    list(APPEND _vnr_unopt_configs ${c})
  endif()
endforeach()
# The empty configuration: the common flags alone.
_vnr_optimises("${CMAKE_CXX_FLAGS}" _vnr_empty_optimises)
set(_vnr_unopt_terms "")
if(_vnr_unopt_configs)
  string(REPLACE ";" "," _vnr_list "${_vnr_unopt_configs}")
  list(APPEND _vnr_unopt_terms "$<CONFIG:${_vnr_list}>")
endif()
if(NOT _vnr_empty_optimises)
  list(APPEND _vnr_unopt_terms "$<STREQUAL:$<CONFIG>,>")
endif()
if(_vnr_unopt_terms)
  string(REPLACE ";" "," _vnr_terms "${_vnr_unopt_terms}")
  set(VNR_ISA_UNOPTIMISED "$<OR:${_vnr_terms}>")
else()
  set(VNR_ISA_UNOPTIMISED "0")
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
#   TEST_LIBS_FOR <test> <target>...   the libraries of one test (named
#                after its file, without .cpp) in place of TEST_LIBS (and of
#                vnr_unitsupport: name it where the test needs it).
#   TEST_LABELS_FOR <test> <label>...  its labels in place of TEST_LABELS.
#   TEST_DEFS_FOR <test> <definition>... its compile definitions.
#   TEST_PEERS_FOR <test> <target>...  the independent peers it links on the
#                native leg (imported targets tests/CMakeLists.txt finds).
#   TEST_LINK_FOR <test> <option>...   its link options.
#   TEST_NATIVE <test>...              tests made on the native leg only.
#   BENCH        benchmarks (one program per file) relative to bench/.
#   AREA <rank> <header> <type> <member>
#                a block of the opener's area (include/internal/area.h is
#                generated from these): the member <member> of type <type>,
#                declared in <header> (as included, e.g.
#                internal/mem_block.h); the blocks lie in the order of their
#                ranks, which is part of the area's layout, so a new block
#                takes a rank above every other.  Repeat for each block.
#   PART <name> <index> <new> <free> <setup> <teardown> <required|optional>
#                a part of the library context (the part table of
#                crypto/context.cpp is generated from these): the index
#                constant VNR_LIB_CTX_PART_<name> = <index>, its constructor
#                and destructor (void *<new>(VNR_LIB_CTX *), void
#                <free>(void *)), its places in the set-up and the teardown
#                (1 upward, each place once) and whether a null result is
#                kept.  Repeat for each part.
#   PKEY_METHOD <id> <getter>
#                a built-in legacy key method: the key type id (a number)
#                and the function that returns the method (const
#                EVP_PKEY_METHOD *<getter>(void)); the key front end's
#                table (internal/pkey_builtin_methods.h) is generated from
#                these, sorted by id.  Repeat for each method.
#   PKEY_ASN1_METHOD <id> <object>
#                a built-in key ASN.1 method: the key type id and the
#                method record (extern const EVP_PKEY_ASN1_METHOD <object>).
#   PKEY_ASN1_ALIAS <id> <base id> <name|->
#                an alias row of the key ASN.1 method table: the id that
#                stands for <base id>, and a further key type name for it
#                (- for none).
#   FUZZ <name> <source> <corpus> <max length> <runs>
#                a fuzz target <name>_fuzz of a parser of outside input:
#                its source and seed corpus (relative to the component's
#                mirror under tests/, or absolute), the longest input it is
#                given and the runs CI gives it (tests/fuzz, tools/fuzz).
#                Repeat for each target.
#   FUZZ_LIBS <name> <target>...   further libraries of fuzz target <name>.
#   FUZZ_LINK <name> <option>...   link options of fuzz target <name>.
#   BENCH_LIBS <bench> <target>... further libraries of a benchmark (named
#                after its file, without .cpp).
#   BENCH_DEFS <bench> <definition>... its compile definitions.
#   BENCH_PEERS <bench> <target>... its independent peers (the imported
#                targets bench/CMakeLists.txt finds), linked on the native
#                leg only; BENCH_PEER_DEFS <bench> <definition>... the
#                definitions that go with them.
#   BENCH_NATIVE <bench>...        benchmarks built on the native leg only.
#   LAYER <layer>  the layer the component stands on (LAYERS.md orders them),
#                where it is not its folder's default there.
#   HEADERS <pattern>...  the headers under include/ that are the
#                component's (relative to include/, e.g. internal/foo.h
#                internal/foo_*.h dravik/foo.h): they stand on its layer.
#   LAYER_FOR <layer> <file>...  files of the component's folder (relative
#                to it) or headers it claims (relative to include/) that
#                stand on another layer.  tools/ci/check-layers.py reads
#                these three from the sources; the build only checks them.
#   BENCH_SHIPPED <bench>...       benchmarks of the shipped library file: they
#                open it as a program does (tests/support's library fixture)
#                and link no library objects, whose archive would answer the
#                library's name in the process.
#
#   ROWS <file>...
#                the component's rows of the built-in providers' algorithm
#                tables (relative to its directory; the format is in
#                providers/README.md): the build generates the tables of every
#                operation from all the components' rows
#                (tools/gen_prov_tables.py), in the order of the rows' ranks.
#   INIT <rank> <function>
#                a start-up hook, int <function>(uint64_t opts, const
#                VELNOR_INIT_SETTINGS *settings): the base step calls every
#                hook once with VELNOR_INIT_BASE_ONLY (what a component
#                registers whatever is asked), and VELNOR_init_crypto then
#                calls them with the options asked, until one returns 0.
#   STOP <rank> <function>
#                a stop hook, void <function>(void), which VELNOR_shutdown
#                calls.  The hooks of each kind run in the order of their
#                ranks, each rank once (crypto/init.cpp runs the table the
#                build generates from these, internal/init_hook_table.h).
#                Repeat for each hook.
#   FRAME_HOOK <event> <rank> <function> <header>
#                a call the frame (src/) makes into the component at one of
#                its events, <function> declared in <header>: opener_open,
#                int <function>(void), when an opener comes (the calls stop
#                at the first that returns 0); opener_close, <function>(void),
#                when it goes; task_leave, <function>(void), when a task
#                unregisters; task_timers, <function>(TASK_RECORD *), when a
#                task's record is released; task_blocks, <function>(
#                vnr_block_cache *, ExecIFace *, APTR), when the record's
#                memory is given back.  Each event's calls run in the order of
#                their ranks (generated/src/frame_hook_table.cpp, which the
#                frame reads through internal/frame_hooks.h).  Repeat for each.
#
# A file reasons.txt in the component's directory holds its reason texts
# (tools/gen_err_reasons.py, "library <TAG> <number> <loader>" and then one
# "<reason> <text>" a line); the build registers them after the libraries of
# crypto/err/reasons/.
#
# The tests and benchmarks are made once the test and bench trees have their
# frameworks (vnr_make_component_tests, vnr_make_component_benches).
# vnr_component's keywords that take groups of values.
set(_VNR_KEYED "AREA|PART|ROWS|INIT|STOP|FRAME_HOOK|PKEY_METHOD|PKEY_ASN1_METHOD|PKEY_ASN1_ALIAS|FUZZ|FUZZ_LIBS|FUZZ_LINK|BENCH_LIBS|BENCH_DEFS|BENCH_PEERS|BENCH_PEER_DEFS|BENCH_NATIVE|BENCH_SHIPPED|TEST_LIBS_FOR|TEST_DEFS_FOR|TEST_LABELS_FOR|TEST_PEERS_FOR|TEST_LINK_FOR|TEST_NATIVE")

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
  set(group "")
  set(isa_leg "")
  set(isa_flags "")
  set(isa_state "")
  # The layer declarations (LAYER, HEADERS, LAYER_FOR).
  set(layer_words "")
  foreach(arg IN LISTS ARGN)
    if(arg MATCHES "^(LAYER|HEADERS|LAYER_FOR)$")
      if(mode MATCHES "^(${_VNR_KEYED})$")
        _vnr_component_group(${name} "${mode}" "${group}")
        set(group "")
      endif()
      _vnr_layer_words(${name} "${mode}" "${layer_words}")
      set(mode ${arg})
      set(layer_words "")
      continue()
    elseif(mode MATCHES "^(LAYER|HEADERS|LAYER_FOR)$" AND arg MATCHES "^[A-Z][A-Z0-9_]*$")
      _vnr_layer_words(${name} "${mode}" "${layer_words}")
      set(layer_words "")
    endif()
    if(arg MATCHES "^(SOURCES|TESTS|IFACE_TESTS|TEST_LIBS|TEST_LABELS|BENCH|${_VNR_KEYED})$")
      if(mode MATCHES "^(${_VNR_KEYED})$")
        _vnr_component_group(${name} "${mode}" "${group}")
        set(group "")
      endif()
      set(mode ${arg})
      continue()
    elseif(arg STREQUAL "ISA")
      if(mode MATCHES "^(${_VNR_KEYED})$")
        _vnr_component_group(${name} "${mode}" "${group}")
        set(group "")
      endif()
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
        # -O1 where the configuration does not optimise (VNR_ISA_UNOPTIMISED).
        set_source_files_properties(${dir}/${arg} TARGET_DIRECTORY vnr_objs PROPERTIES
          COMPILE_OPTIONS "${isa_flags};$<${VNR_ISA_UNOPTIMISED}:-O1>")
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
    elseif(mode MATCHES "^(LAYER|HEADERS|LAYER_FOR)$")
      list(APPEND layer_words ${arg})
    elseif(mode MATCHES "^(${_VNR_KEYED})$")
      list(APPEND group ${arg})
    else()
      message(FATAL_ERROR "vnr_component(${name}): '${arg}' before SOURCES, ISA, TESTS or BENCH")
    endif()
  endforeach()
  if(mode MATCHES "^(${_VNR_KEYED})$")
    _vnr_component_group(${name} "${mode}" "${group}")
  endif()
  _vnr_layer_words(${name} "${mode}" "${layer_words}")
  if(EXISTS ${dir}/reasons.txt)
    set_property(GLOBAL APPEND PROPERTY VNR_REASON_FILES ${dir}/reasons.txt)
  endif()
  _vnr_add_once(VNR_COMPONENTS ${name} "vnr_component(${name})")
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

# The words of one LAYER, HEADERS or LAYER_FOR keyword of vnr_component or
# vnr_layer_headers <name>: their form only (the layers and the files they
# name are tools/ci/check-layers.py's to check, from the sources).
function(_vnr_layer_words name mode words)
  list(LENGTH words n)
  if(mode STREQUAL "LAYER" AND NOT n EQUAL 1)
    message(FATAL_ERROR "${name}: LAYER takes one layer, not '${words}'")
  elseif(mode STREQUAL "HEADERS" AND n EQUAL 0)
    message(FATAL_ERROR "${name}: HEADERS without a header")
  elseif(mode STREQUAL "LAYER_FOR" AND n LESS 2)
    message(FATAL_ERROR "${name}: LAYER_FOR takes a layer and its files, not '${words}'")
  endif()
endfunction()

# vnr_layer_headers(<owner> [LAYER <layer>] HEADERS <pattern>...
#                   [LAYER_FOR <layer> <pattern>...])
# The headers under include/ of a folder whose code is no vnr_component
# (the frame's src/): they stand on the folder's default layer (or LAYER).
function(vnr_layer_headers owner)
  set(mode "")
  set(words "")
  foreach(arg IN LISTS ARGN)
    if(arg MATCHES "^(LAYER|HEADERS|LAYER_FOR)$")
      _vnr_layer_words(${owner} "${mode}" "${words}")
      set(mode ${arg})
      set(words "")
    elseif(mode STREQUAL "")
      message(FATAL_ERROR "vnr_layer_headers(${owner}): '${arg}' before LAYER, HEADERS or LAYER_FOR")
    else()
      list(APPEND words ${arg})
    endif()
  endforeach()
  _vnr_layer_words(${owner} "${mode}" "${words}")
endfunction()

# Appends <name> to the global list <property>; fails if it is there already.
function(_vnr_add_once property name what)
  get_property(known GLOBAL PROPERTY ${property})
  if(name IN_LIST known)
    message(FATAL_ERROR "${what} is declared twice")
  endif()
  set_property(GLOBAL APPEND PROPERTY ${property} ${name})
endfunction()

# One group of vnr_component's keyed options (AREA, PART, FUZZ, FUZZ_LIBS,
# BENCH_PEERS, TEST_LIBS_FOR, ...).
function(_vnr_component_group name mode group)
  list(LENGTH group n)
  if(mode STREQUAL "AREA")
    if(NOT n EQUAL 4)
      message(FATAL_ERROR "vnr_component(${name}): AREA takes <rank> <header> <type> <member>, not '${group}'")
    endif()
    vnr_area_block(${group})
  elseif(mode STREQUAL "PART")
    if(NOT n EQUAL 7)
      message(FATAL_ERROR "vnr_component(${name}): PART takes <name> <index> <new> <free> <setup> <teardown> <required|optional>, not '${group}'")
    endif()
    list(GET group 0 part)
    list(GET group 1 index)
    list(GET group 4 setup)
    list(GET group 5 teardown)
    list(GET group 6 opt)
    if(NOT part MATCHES "^[A-Z][A-Z0-9_]*$" OR NOT index MATCHES "^[0-9]+$" OR NOT setup MATCHES "^[1-9][0-9]*$"
       OR NOT teardown MATCHES "^[1-9][0-9]*$" OR NOT opt MATCHES "^(required|optional)$")
      message(FATAL_ERROR "vnr_component(${name}): bad PART '${group}'")
    endif()
    get_property(parts GLOBAL PROPERTY VNR_CTX_PARTS)
    foreach(p IN LISTS parts)
      string(REPLACE "|" ";" f "${p}")
      list(GET f 0 p_name)
      list(GET f 1 p_index)
      list(GET f 4 p_setup)
      list(GET f 5 p_teardown)
      if(p_name STREQUAL part OR p_index EQUAL index OR p_setup EQUAL setup OR p_teardown EQUAL teardown)
        message(FATAL_ERROR "vnr_component(${name}): PART ${part} shares its name, index or a place with ${p_name}")
      endif()
    endforeach()
    string(REPLACE ";" "|" row "${group}")
    set_property(GLOBAL APPEND PROPERTY VNR_CTX_PARTS "${row}")
  elseif(mode STREQUAL "ROWS")
    _vnr_component_rows(${name} "${group}")
  elseif(mode MATCHES "^(INIT|STOP)$")
    _vnr_component_hook(${name} ${mode} "${group}")
  elseif(mode STREQUAL "FRAME_HOOK")
    _vnr_component_frame_hook(${name} "${group}")
  elseif(mode MATCHES "^PKEY_(METHOD|ASN1_METHOD|ASN1_ALIAS)$")
    _vnr_pkey_method_row(${name} ${mode} "${group}")
  elseif(mode STREQUAL "FUZZ")
    if(NOT n EQUAL 5)
      message(FATAL_ERROR "vnr_component(${name}): FUZZ takes <name> <source> <corpus> <max length> <runs>, not '${group}'")
    endif()
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
    list(GET group 0 target)
    list(GET group 1 source)
    list(GET group 2 corpus)
    list(GET group 3 max_len)
    list(GET group 4 runs)
    foreach(v source corpus)
      if(NOT IS_ABSOLUTE ${${v}})
        set(${v} ${CMAKE_SOURCE_DIR}/tests/${rel}/${${v}})
      endif()
      if(NOT EXISTS ${${v}})
        message(FATAL_ERROR "vnr_component(${name}): fuzz target ${target}: no ${${v}}")
      endif()
    endforeach()
    if(NOT max_len MATCHES "^[1-9][0-9]*$" OR NOT runs MATCHES "^[1-9][0-9]*$")
      message(FATAL_ERROR "vnr_component(${name}): fuzz target ${target}: bad length or runs")
    endif()
    _vnr_add_once(VNR_FUZZ_TARGETS ${target} "vnr_component(${name}): fuzz target ${target}")
    set_property(GLOBAL PROPERTY VNR_FUZZ_${target} "${source}|${corpus}|${max_len}|${runs}")
  elseif(mode MATCHES "^(FUZZ_LIBS|FUZZ_LINK|BENCH_LIBS|BENCH_DEFS|BENCH_PEERS|BENCH_PEER_DEFS|TEST_LIBS_FOR|TEST_DEFS_FOR|TEST_LABELS_FOR|TEST_PEERS_FOR|TEST_LINK_FOR)$")
    list(POP_FRONT group target)
    set_property(GLOBAL APPEND PROPERTY VNR_${mode}_${target} ${group})
  elseif(mode MATCHES "^(BENCH_NATIVE|TEST_NATIVE|BENCH_SHIPPED)$")
    foreach(b IN LISTS group)
      set_property(GLOBAL PROPERTY VNR_${mode}_${b} ON)
    endforeach()
  endif()
endfunction()

# ROWS <file>...: the files, kept for the generation of the providers'
# algorithm tables.
function(_vnr_component_rows name files)
  if(NOT files)
    message(FATAL_ERROR "vnr_component(${name}): ROWS takes one or more files")
  endif()
  foreach(f IN LISTS files)
    set(path ${CMAKE_CURRENT_LIST_DIR}/${f})
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "vnr_component(${name}): ROWS: no ${path}")
    endif()
    _vnr_add_once(VNR_ROW_FILES ${path} "vnr_component(${name}): the row file ${f}")
  endforeach()
endfunction()

# INIT|STOP <rank> <function>: a start-up or stop hook; a rank or a function
# given twice in one kind fails.
function(_vnr_component_hook name kind group)
  list(LENGTH group n)
  if(NOT n EQUAL 2)
    message(FATAL_ERROR "vnr_component(${name}): ${kind} takes <rank> <function>, not '${group}'")
  endif()
  list(GET group 0 rank)
  list(GET group 1 fn)
  if(NOT rank MATCHES "^[1-9][0-9]*$" OR NOT fn MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "vnr_component(${name}): bad ${kind} '${group}'")
  endif()
  _vnr_unique_row(VNR_${kind}_HOOKS 0 ${rank} 1 ${fn} "vnr_component(${name}): ${kind} ${rank} ${fn}")
  set_property(GLOBAL APPEND PROPERTY VNR_${kind}_HOOKS "${rank}|${fn}")
endfunction()

# The frame's events and, for each, the dispatcher's signature, the call of
# a hook and the dispatcher's last line.
set(_VNR_FRAME_EVENTS opener_open opener_close task_leave task_timers task_blocks)
set(_VNR_FRAME_SIG_opener_open "int vnr_frame_hook_opener_open(void)")
set(_VNR_FRAME_CALL_opener_open "if (!@FN@()) return 0;")
set(_VNR_FRAME_END_opener_open "return 1;")
set(_VNR_FRAME_SIG_opener_close "void vnr_frame_hook_opener_close(void)")
set(_VNR_FRAME_CALL_opener_close "@FN@();")
set(_VNR_FRAME_SIG_task_leave "void vnr_frame_hook_task_leave(void)")
set(_VNR_FRAME_CALL_task_leave "@FN@();")
set(_VNR_FRAME_SIG_task_timers "void vnr_frame_hook_task_timers(TASK_RECORD *rec)")
set(_VNR_FRAME_CALL_task_timers "@FN@(rec);")
set(_VNR_FRAME_SIG_task_blocks "void vnr_frame_hook_task_blocks(vnr_block_cache *cache, ExecIFace *exec, APTR pool)")
set(_VNR_FRAME_CALL_task_blocks "@FN@(cache, exec, pool);")

# FRAME_HOOK <event> <rank> <function> <header>: a call of the frame into
# the component; an unknown event, or a rank or function given twice in one
# event, fails.
function(_vnr_component_frame_hook name group)
  list(LENGTH group n)
  if(NOT n EQUAL 4)
    message(FATAL_ERROR "vnr_component(${name}): FRAME_HOOK takes <event> <rank> <function> <header>, not '${group}'")
  endif()
  list(GET group 0 event)
  list(GET group 1 rank)
  list(GET group 2 fn)
  list(GET group 3 header)
  if(NOT event IN_LIST _VNR_FRAME_EVENTS OR NOT rank MATCHES "^[1-9][0-9]*$"
     OR NOT fn MATCHES "^[A-Za-z_][A-Za-z0-9_]*$" OR NOT EXISTS ${CMAKE_SOURCE_DIR}/include/${header})
    message(FATAL_ERROR "vnr_component(${name}): bad FRAME_HOOK '${group}'")
  endif()
  _vnr_unique_row(VNR_FRAME_HOOKS_${event} 0 ${rank} 1 ${fn} "vnr_component(${name}): FRAME_HOOK ${event} ${rank} ${fn}")
  set_property(GLOBAL APPEND PROPERTY VNR_FRAME_HOOKS_${event} "${rank}|${fn}")
  set_property(GLOBAL APPEND PROPERTY VNR_FRAME_HOOK_HEADERS ${header})
endfunction()

# Fails when a row of the global list <property> ("|"-separated fields) has
# <rank> in field <rank_field> or <name> in field <name_field>.
function(_vnr_unique_row property rank_field rank name_field name what)
  get_property(rows GLOBAL PROPERTY ${property})
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" f "${row}")
    list(GET f ${rank_field} r_rank)
    list(GET f ${name_field} r_name)
    if(r_rank EQUAL rank OR r_name STREQUAL name)
      message(FATAL_ERROR "${what} shares its rank or name with ${r_name} (rank ${r_rank})")
    endif()
  endforeach()
endfunction()

# vnr_area_block(<rank> <header> <type> <member>): a block of the opener's
# area, for code outside a component (the frame); components use AREA.
function(vnr_area_block rank header type member)
  if(NOT rank MATCHES "^[0-9]+$" OR NOT member MATCHES "^[a-z_][a-z0-9_]*$")
    message(FATAL_ERROR "vnr_area_block: bad block '${rank} ${header} ${type} ${member}'")
  endif()
  _vnr_unique_row(VNR_AREA_BLOCKS 0 ${rank} 3 ${member} "vnr_area_block: block ${member} (rank ${rank})")
  set_property(GLOBAL APPEND PROPERTY VNR_AREA_BLOCKS "${rank}|${header}|${type}|${member}")
endfunction()

# Writes a generated file only when its text changes (so that a new
# configuration rebuilds nothing that did not change).
function(_vnr_write_generated path text)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${path} "${text}")
endfunction()

# Sorts rows of "|"-separated fields by the number in field <field>: <out>
# gets the rows, each with its zero-padded key as a first field.
function(_vnr_sort_by_number out field rows)
  set(keyed "")
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" f "${row}")
    list(GET f ${field} key)
    string(LENGTH "${key}" len)
    math(EXPR pad "10 - ${len}")
    string(REPEAT "0" ${pad} zeros)
    list(APPEND keyed "${zeros}${key}|${row}")
  endforeach()
  list(SORT keyed)
  set(${out} "${keyed}" PARENT_SCOPE)
endfunction()

# Writes what the components declared into the generated headers, once
# every component is declared (called from the top-level CMakeLists.txt):
#   internal/area_blocks.h       the area's blocks in the order of their ranks
#   internal/context_part_ids.h  the part indices of a library context
#   internal/context_part_table.h the part table's rows
#   err_component_reasons.cpp    the reason texts of the components
#   internal/init_hook_table.h   the start-up and stop hooks in rank order
#   providers/tables/, keys/tables/  the providers' algorithm tables
function(vnr_generate_component_tables)
  set(gen ${CMAKE_BINARY_DIR}/generated)
  set(head "// Generated by the build from the components' declarations\n// (vnr_component in each component's CMakeLists.txt): do not edit.\n")

  # The area: the blocks sorted by rank.
  get_property(blocks GLOBAL PROPERTY VNR_AREA_BLOCKS)
  _vnr_sort_by_number(keyed 0 "${blocks}")
  set(includes "")
  set(members "")
  foreach(k IN LISTS keyed)
    string(REPLACE "|" ";" f "${k}")
    list(GET f 2 header)
    list(GET f 3 type)
    list(GET f 4 member)
    string(APPEND includes "#include \"${header}\"\n")
    string(APPEND members "    ${type} ${member}; \\\n")
  endforeach()
  _vnr_write_generated(${gen}/include/internal/area_blocks.h
    "${head}// The blocks of the opener's area (AREA), in the order of their ranks.\n#pragma once\n\n${includes}\n#define VNR_AREA_BLOCKS \\\n${members}\n")

  # The library context's parts: the indices, and the rows of the table.
  get_property(parts GLOBAL PROPERTY VNR_CTX_PARTS)
  set(ids "")
  set(decls "")
  set(rows "")
  set(count 0)
  _vnr_sort_by_number(keyed 1 "${parts}")
  foreach(k IN LISTS keyed)
    string(REPLACE "|" ";" f "${k}")
    list(GET f 1 part)
    list(GET f 2 index)
    list(GET f 3 new)
    list(GET f 4 free)
    list(GET f 5 setup)
    list(GET f 6 teardown)
    list(GET f 7 opt)
    string(APPEND ids "    VNR_LIB_CTX_PART_${part} = ${index},\n")
    string(APPEND decls "void *${new}(VNR_LIB_CTX *ctx);\nvoid ${free}(void *part);\n")
    set(o false)
    if(opt STREQUAL "optional")
      set(o true)
    endif()
    string(APPEND rows "    ROW(${part}, ${new}, ${free}, ${setup}, ${teardown}, ${o}) \\\n")
    if(index GREATER_EQUAL count)
      math(EXPR count "${index} + 1")
    endif()
  endforeach()
  _vnr_write_generated(${gen}/include/internal/context_part_ids.h
    "${head}// The parts of a library context (PART), by the index vnr_lib_ctx_get_data\n// takes.  Indices not listed select nothing.\n#pragma once\n\nenum vnr_lib_ctx_part : int {\n${ids}    VNR_LIB_CTX_PART_COUNT = ${count},\n};\n")
  _vnr_write_generated(${gen}/include/internal/context_part_table.h
    "${head}// The constructors and destructors of a library context's parts (PART),\n// and the rows of the part table: ROW(name, new, free, set-up place,\n// teardown place, optional).\n#pragma once\n\n#include \"internal/context.h\"\n\n${decls}\n#define VNR_LIB_CTX_PART_ROWS(ROW) \\\n${rows}\n")

  # The start-up and stop hooks (INIT, STOP), each kind in rank order.
  set(decls "")
  foreach(kind INIT STOP)
    get_property(hooks GLOBAL PROPERTY VNR_${kind}_HOOKS)
    _vnr_sort_by_number(keyed 0 "${hooks}")
    set(rows_${kind} "")
    foreach(k IN LISTS keyed)
      string(REPLACE "|" ";" f "${k}")
      list(GET f 2 fn)
      if(kind STREQUAL "INIT")
        string(APPEND decls "int ${fn}(uint64_t opts, const VELNOR_INIT_SETTINGS *settings);\n")
      else()
        string(APPEND decls "void ${fn}(void);\n")
      endif()
      string(APPEND rows_${kind} "    ROW(${fn}) \\\n")
    endforeach()
  endforeach()
  _vnr_write_generated(${gen}/include/internal/init_hook_table.h
    "${head}// The components' start-up hooks (INIT) and stop hooks (STOP), each in\n// the order of their ranks.\n#pragma once\n\n#include <stdint.h>\n\nstruct VELNOR_INIT_SETTINGS;\n\n${decls}\n#define VNR_INIT_START_HOOKS(ROW) \\\n${rows_INIT}\n#define VNR_INIT_STOP_HOOKS(ROW) \\\n${rows_STOP}\n")

  # The frame's calls into the components at its events (FRAME_HOOK), each
  # event's in rank order.
  get_property(fh_headers GLOBAL PROPERTY VNR_FRAME_HOOK_HEADERS)
  list(REMOVE_DUPLICATES fh_headers)
  list(SORT fh_headers)
  set(fh "${head}// The frame's calls into the components at its events (FRAME_HOOK), in\n// the order of their ranks.\n#include \"internal/frame_hooks.h\"\n")
  foreach(h IN LISTS fh_headers)
    string(APPEND fh "#include \"${h}\"\n")
  endforeach()
  foreach(event IN LISTS _VNR_FRAME_EVENTS)
    get_property(hooks GLOBAL PROPERTY VNR_FRAME_HOOKS_${event})
    _vnr_sort_by_number(keyed 0 "${hooks}")
    string(APPEND fh "\n${_VNR_FRAME_SIG_${event}} {\n")
    foreach(k IN LISTS keyed)
      string(REPLACE "|" ";" f "${k}")
      list(GET f 2 fn)
      string(REPLACE "@FN@" "${fn}" call "${_VNR_FRAME_CALL_${event}}")
      string(APPEND fh "    ${call}\n")
    endforeach()
    if(DEFINED _VNR_FRAME_END_${event})
      string(APPEND fh "    ${_VNR_FRAME_END_${event}}\n")
    endif()
    string(APPEND fh "}\n")
  endforeach()
  _vnr_write_generated(${gen}/src/frame_hook_table.cpp "${fh}")
  target_sources(vnr_objs PRIVATE ${gen}/src/frame_hook_table.cpp)

  # The built-in providers' algorithm tables, from the components' rows
  # (ROWS): the headers and the merged rows in providers/tables/, each
  # table's source in the folder of its layer (tools/gen_prov_tables.py).
  # The generator leaves a file alone when its text does not change, so a
  # changed row rebuilds only what it changes.
  get_property(row_files GLOBAL PROPERTY VNR_ROW_FILES)
  set(gen_tables ${CMAKE_SOURCE_DIR}/tools/gen_prov_tables.py)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${gen_tables} --outputs ${gen}
    OUTPUT_VARIABLE table_files OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "tools/gen_prov_tables.py --outputs failed")
  endif()
  # The list of outputs is the generator's: configure again when it changes.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${gen_tables})
  string(REPLACE "\n" ";" table_files "${table_files}")
  set(stamp ${gen}/providers/tables.stamp)
  add_custom_command(OUTPUT ${stamp} BYPRODUCTS ${table_files}
    COMMAND ${Python3_EXECUTABLE} ${gen_tables} --out ${gen} ${row_files}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${gen_tables} ${CMAKE_SOURCE_DIR}/tools/genfile.py ${row_files}
    COMMENT "Generating the providers' algorithm tables")
  add_custom_target(vnr_prov_tables DEPENDS ${stamp})
  add_dependencies(vnr_objs vnr_prov_tables)
  add_dependencies(vnr_generated vnr_prov_tables)
  set(table_sources ${table_files})
  list(FILTER table_sources INCLUDE REGEX "\\.cpp$")
  target_sources(vnr_objs PRIVATE ${table_sources})
  target_include_directories(vnr_objs PUBLIC ${gen}/providers)
  _vnr_generate_pkey_methods(${gen} "${head}")

  # The components' reason texts (reasons.txt beside their CMakeLists.txt).
  get_property(reasons GLOBAL PROPERTY VNR_REASON_FILES)
  set(out ${gen}/src/err_component_reasons.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_err_reasons.py
            --dir ${CMAKE_SOURCE_DIR}/crypto/err/reasons --components ${out} ${reasons}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_err_reasons.py ${CMAKE_SOURCE_DIR}/crypto/err/reasons/libraries.txt ${reasons}
    COMMENT "Generating the components' reason tables")
  target_sources(vnr_objs PRIVATE ${out})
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
      get_property(native GLOBAL PROPERTY VNR_TEST_NATIVE_${stem})
      if(native AND CMAKE_CROSSCOMPILING)
        continue()
      endif()
      set(with vnr_unitsupport ${libs})
      if(t IN_LIST iface)
        set(with ${libs})
      endif()
      get_property(own_libs_set GLOBAL PROPERTY VNR_TEST_LIBS_FOR_${stem} SET)
      if(own_libs_set)
        get_property(with GLOBAL PROPERTY VNR_TEST_LIBS_FOR_${stem})
      endif()
      set(with_labels ${labels})
      get_property(own_labels_set GLOBAL PROPERTY VNR_TEST_LABELS_FOR_${stem} SET)
      if(own_labels_set)
        get_property(with_labels GLOBAL PROPERTY VNR_TEST_LABELS_FOR_${stem})
      endif()
      vnr_add_test(${stem} SOURCES ${CMAKE_SOURCE_DIR}/tests/${rel}/${t} LIBS ${with} LABELS ${with_labels})
      get_property(defs GLOBAL PROPERTY VNR_TEST_DEFS_FOR_${stem})
      if(defs)
        target_compile_definitions(${stem} PRIVATE ${defs})
      endif()
      get_property(link GLOBAL PROPERTY VNR_TEST_LINK_FOR_${stem})
      if(link)
        target_link_options(${stem} PRIVATE ${link})
      endif()
      if(NOT CMAKE_CROSSCOMPILING)
        get_property(peers GLOBAL PROPERTY VNR_TEST_PEERS_FOR_${stem})
        if(peers)
          target_link_libraries(${stem} PRIVATE ${peers})
        endif()
      endif()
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
      get_property(native GLOBAL PROPERTY VNR_BENCH_NATIVE_${stem})
      if(native AND CMAKE_CROSSCOMPILING)
        continue()
      endif()
      get_property(shipped GLOBAL PROPERTY VNR_BENCH_SHIPPED_${stem})
      if(shipped)
        add_executable(${stem} ${CMAKE_SOURCE_DIR}/bench/${b})
        target_link_libraries(${stem} PRIVATE vnr_testsupport benchmark::benchmark)
        target_compile_definitions(${stem} PRIVATE VNR_BENCH_LIBS_DIR="${VNR_LIBS_DIR}")
        add_dependencies(${stem} dravik)
      else()
        vnr_add_bench(${stem} ${CMAKE_SOURCE_DIR}/bench/${b})
      endif()
      get_property(libs GLOBAL PROPERTY VNR_BENCH_LIBS_${stem})
      get_property(defs GLOBAL PROPERTY VNR_BENCH_DEFS_${stem})
      target_link_libraries(${stem} PRIVATE ${libs})
      target_compile_definitions(${stem} PRIVATE ${defs})
      if(NOT CMAKE_CROSSCOMPILING)
        get_property(peers GLOBAL PROPERTY VNR_BENCH_PEERS_${stem})
        get_property(peer_defs GLOBAL PROPERTY VNR_BENCH_PEER_DEFS_${stem})
        target_link_libraries(${stem} PRIVATE ${peers})
        target_compile_definitions(${stem} PRIVATE ${peer_defs})
      endif()
    endforeach()
  endforeach()
endfunction()

# ---- the built-in key methods (PKEY_METHOD, PKEY_ASN1_METHOD, PKEY_ASN1_ALIAS) ----

# One row of a key family's built-in methods; an id is declared once of each
# kind.
function(_vnr_pkey_method_row name mode group)
  list(LENGTH group n)
  set(want 2)
  if(mode STREQUAL "PKEY_ASN1_ALIAS")
    set(want 3)
  endif()
  if(NOT n EQUAL want)
    message(FATAL_ERROR "vnr_component(${name}): bad ${mode} '${group}'")
  endif()
  list(GET group 0 id)
  list(GET group 1 what)
  if(NOT id MATCHES "^[1-9][0-9]*$" OR (mode STREQUAL "PKEY_ASN1_ALIAS" AND NOT what MATCHES "^[1-9][0-9]*$")
     OR (NOT mode STREQUAL "PKEY_ASN1_ALIAS" AND NOT what MATCHES "^[a-z_][a-z0-9_]*$"))
    message(FATAL_ERROR "vnr_component(${name}): bad ${mode} '${group}'")
  endif()
  set(kind PKEY_METHOD)
  if(mode MATCHES "^PKEY_ASN1_")
    set(kind PKEY_ASN1)
  endif()
  _vnr_add_once(VNR_${kind}_IDS ${id} "vnr_component(${name}): ${mode} ${id}")
  string(REPLACE ";" "|" row "${group}")
  set_property(GLOBAL APPEND PROPERTY VNR_${kind}_ROWS "${mode}|${row}")
endfunction()

# internal/pkey_builtin_methods.h: the declarations of the built-in key
# methods and their rows sorted by id (the look-ups halve the tables).
function(_vnr_generate_pkey_methods gen head)
  set(decls "")
  get_property(rows GLOBAL PROPERTY VNR_PKEY_METHOD_ROWS)
  _vnr_sort_by_number(keyed 1 "${rows}")
  set(pmeth "")
  foreach(k IN LISTS keyed)
    string(REPLACE "|" ";" f "${k}")
    list(GET f 2 id)
    list(GET f 3 getter)
    string(APPEND decls "const EVP_PKEY_METHOD *${getter}(void);\n")
    string(APPEND pmeth "    ROW(${id}, ${getter}) \\\n")
  endforeach()
  get_property(rows GLOBAL PROPERTY VNR_PKEY_ASN1_ROWS)
  _vnr_sort_by_number(keyed 1 "${rows}")
  set(ameth "")
  foreach(k IN LISTS keyed)
    string(REPLACE "|" ";" f "${k}")
    list(GET f 1 mode)
    list(GET f 2 id)
    list(GET f 3 what)
    if(mode STREQUAL "PKEY_ASN1_METHOD")
      string(APPEND decls "extern const EVP_PKEY_ASN1_METHOD ${what};\n")
      string(APPEND ameth "    ROW(${id}, ${what}) \\\n")
    else()
      list(GET f 4 alt)
      if(alt STREQUAL "-")
        set(alt nullptr)
      else()
        set(alt "\"${alt}\"")
      endif()
      string(APPEND ameth "    ALIAS(${id}, ${what}, ${alt}) \\\n")
    endif()
  endforeach()
  _vnr_write_generated(${gen}/include/internal/pkey_builtin_methods.h
    "${head}// The built-in key methods of the key families (PKEY_METHOD,\n// PKEY_ASN1_METHOD, PKEY_ASN1_ALIAS), sorted by key type id.\n#pragma once\n\n#include \"internal/evp_pkey.h\"\n\n${decls}\n// ROW(id, getter): the legacy key methods.\n#define VNR_PKEY_METHOD_ROWS(ROW) \\\n${pmeth}\n// ROW(id, method) and ALIAS(id, base id, further name or nullptr): the\n// key ASN.1 method table.\n#define VNR_PKEY_ASN1_METHOD_ROWS(ROW, ALIAS) \\\n${ameth}\n")
endfunction()
