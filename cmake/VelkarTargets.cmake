# Shared settings for every Velkar target and helpers for tests, benchmarks and fuzz targets.

# Every Velkar target links velkar_base: C++23, include paths from src/, and the warning set.
add_library(velkar_base INTERFACE)
target_compile_features(velkar_base INTERFACE cxx_std_23)
target_include_directories(velkar_base INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(velkar_base INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wnull-dereference
  -Wimplicit-fallthrough -Wformat=2
  $<$<BOOL:${VELKAR_WERROR}>:-Werror>)
if(VELKAR_SANITIZE)
  target_compile_options(velkar_base INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(velkar_base INTERFACE -fsanitize=address,undefined)
endif()
if(VELKAR_FUZZ)
  target_compile_options(velkar_base INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  # The usual switch for fuzz-only limits (key-derivation costs a mutated file may ask for).
  target_compile_definitions(velkar_base INTERFACE FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
  target_link_options(velkar_base INTERFACE -fsanitize=address,undefined)
endif()

# velkar_test(NAME sources... LIBS libs...): a GoogleTest executable whose cases CTest runs one by one.
function(velkar_test name)
  if(VELKAR_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE velkar_base GTest::gtest GTest::gmock GTest::gtest_main ${ARG_LIBS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${ARG_PROPERTIES})
endfunction()

# velkar_fuzzer(NAME source LIBS libs...): a libFuzzer target, built only in the clang fuzz tree.
# `make fuzz` runs every one of them for a bounded time.
set_property(GLOBAL PROPERTY VELKAR_FUZZERS "")
function(velkar_fuzzer name)
  if(NOT VELKAR_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE velkar_base ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY VELKAR_FUZZERS ${name})
endfunction()

# velkar_benchmark(NAME sources... LIBS libs...): a Google Benchmark executable under bench/.
function(velkar_benchmark name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE velkar_base benchmark::benchmark ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# Collects the fuzz targets into one `fuzzers` target and puts them under <build>/fuzz.
function(velkar_finish_fuzzers)
  if(NOT VELKAR_FUZZ)
    return()
  endif()
  get_property(all GLOBAL PROPERTY VELKAR_FUZZERS)
  add_custom_target(fuzzers)
  if(all)
    add_dependencies(fuzzers ${all})
    set_target_properties(${all} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  endif()
endfunction()
