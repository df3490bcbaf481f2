# Helpers shared by the layer, test, fuzz and benchmark folders.

# The independent fixtures (data folders of another writer with their expected documents) stand
# beside the source tree.
set(NX_FIXTURES_DIR ${CMAKE_SOURCE_DIR}/../shared/fixtures)

# nx_layer(<target> [DEPS <targets...>])
# One static library from every .cpp of the calling folder (an interface library while the
# folder has headers only). Sources are globbed so that a new file needs no CMake edit.
function(nx_layer target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# nx_test_suite(<label> LIBS <targets...> [ENVIRONMENT <VAR=value...>])
# One GoogleTest executable from every .cpp of the calling folder; each test is registered with
# ctest under the label, so that `ctest -L <label>` runs that layer.
function(nx_test_suite label)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(tests_${label} ${sources})
  target_link_libraries(tests_${label} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(tests_${label} PRIVATE
    NX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" NX_BINARY_DIR="${CMAKE_BINARY_DIR}" NX_FIXTURES_DIR="${NX_FIXTURES_DIR}")
  gtest_discover_tests(tests_${label}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${label} TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${ARG_ENVIRONMENT}")
endfunction()

# nx_fuzz_target(<name> LABEL <label> SOURCES <files...> LIBS <targets...> [ITERATIONS <n>])
# A libFuzzer entry point (LLVMFuzzerTestOneInput). With OSTRIVEL_FUZZ (clang) it becomes a
# real fuzzer (scripts/fuzz runs it), able to write its own seeds; otherwise it is linked with a
# replay driver that replays the target's findings (tests/fuzz_regressions/<name>/*, kept by
# scripts/fuzz), then feeds it seeded, mutated inputs (20000 unless ITERATIONS says otherwise,
# for targets whose inputs are slow to run) and runs under ctest, so that every sanitizer build
# exercises it.
function(nx_fuzz_target name)
  cmake_parse_arguments(ARG "" "LABEL;ITERATIONS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_ITERATIONS)
    set(ARG_ITERATIONS 20000)
  endif()
  if(OSTRIVEL_FUZZ)
    add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/fuzz_seed_export.cpp)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    file(GLOB regressions CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz_regressions/${name}/*)
    add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/fuzz_replay_driver.cpp)
    add_test(NAME ${name} COMMAND ${name} ${ARG_ITERATIONS} ${regressions})
    set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 600)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()
