# Build rules shared by every folder.
#
# Each folder of src/ is one module: an object library named zel_<name> that lists
# the modules it uses. The sim build collects all modules into the static library
# zel_driver, which the bench and the tests link; the xp build links them into zel.sys.

# The warnings the driver's sources are built with, and the bench and the tests
# that judge them.
add_library(zel_warnings INTERFACE)
target_compile_options(zel_warnings INTERFACE
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers -Werror)

add_library(zel_options INTERFACE)
target_include_directories(zel_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_compile_features(zel_options INTERFACE cxx_std_20)
target_link_libraries(zel_options INTERFACE zel_warnings)
target_compile_options(zel_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
  -fno-strict-aliasing)
if(ZEL_XP)
  # Freestanding kernel code: no runtime, no unwind tables, no stack probes
  # (the kernel's stack is committed), no floating point. XP still runs on the
  # Pentium, which lacks CMOV and the long NOP; the assembler pads code for it too.
  target_compile_options(zel_options INTERFACE
    -ffreestanding -march=i586 -Wa,-march=i586 -mno-stack-arg-probe -fno-asynchronous-unwind-tables
    -fno-stack-protector -mgeneral-regs-only -fno-ident)
else()
  # The same source on 64 bits; src/ has no floating point here either.
  target_compile_options(zel_options INTERFACE -fno-omit-frame-pointer)
endif()

# Sanitizers apply to everything the sim preset builds: driver, bench and tests.
if(NOT ZEL_XP AND ZEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz build instruments what it compiles so that the targets follow the
# coverage of the routines they drive; the bench opts out of the coverage part
# (sim/CMakeLists.txt), and so does the driver's register plumbing
# (tests/fuzz/no_coverage.txt).
option(ZEL_FUZZ "Build the libFuzzer targets" OFF)
if(NOT ZEL_XP AND ZEL_FUZZ)
  # clang evaluates the constexpr tables (the cipher boxes) in fewer steps than GCC
  # allows. Its warnings are not GCC's: the GCC builds judge them.
  add_compile_options(-fsanitize=fuzzer-no-link,address -fconstexpr-steps=100000000)
  add_link_options(-fsanitize=address)
  # The list goes in under a name made from its content, so that an edit of it
  # changes the command line and recompiles: neither ninja nor ccache reads it.
  file(SHA1 ${PROJECT_SOURCE_DIR}/tests/fuzz/no_coverage.txt noCoverageHash)
  string(SUBSTRING ${noCoverageHash} 0 12 noCoverageHash)
  set(noCoverage ${PROJECT_BINARY_DIR}/no_coverage-${noCoverageHash}.txt)
  configure_file(${PROJECT_SOURCE_DIR}/tests/fuzz/no_coverage.txt ${noCoverage} COPYONLY)
  target_compile_options(zel_options INTERFACE -fsanitize-coverage-ignorelist=${noCoverage})
  target_compile_options(zel_warnings INTERFACE -Wno-error)
endif()

set_property(GLOBAL PROPERTY ZEL_MODULES "")

# zel_module(<name> SOURCES <files...> USES <modules...>)
function(zel_module name)
  cmake_parse_arguments(M "" "" "SOURCES;USES" ${ARGN})
  add_library(zel_${name} OBJECT ${M_SOURCES})
  target_link_libraries(zel_${name} PUBLIC zel_options zel_platform)
  foreach(use IN LISTS M_USES)
    add_dependencies(zel_${name} zel_${use})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ZEL_MODULES zel_${name})
endfunction()

# zel_test(<name> SOURCES <files...> LIBS <libraries...> [BENCH] [TIMEOUT <seconds>])
# A GoogleTest executable; each case is one CTest test. BENCH tests run on the
# bench's kernel and use its main(), which prints the seed of a failing run.
# TIMEOUT replaces the presets' limit for each case of a long walk.
function(zel_test name)
  cmake_parse_arguments(T "BENCH" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_features(${name} PRIVATE cxx_std_20)
  target_link_libraries(${name} PRIVATE zel_warnings)
  if(T_BENCH)
    target_link_libraries(${name} PRIVATE ${T_LIBS} zelsim_host zelsim_adapter zel_driver zelsim_kernel zelsim_test_main GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  if(T_TIMEOUT)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${T_TIMEOUT})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
