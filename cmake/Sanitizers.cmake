# SPDX-License-Identifier: BSD-3-Clause
#
# PARCELON_SANITIZE: builds every target of this build directory with
# AddressSanitizer (leak checking included) and UndefinedBehaviorSanitizer,
# every report fatal. Meant for a build directory of its own. The flags are
# directory-wide on purpose: the header is instrumented in every test that
# instantiates it, and the module with it.
#
# The module is loaded into octave-cli, which is not instrumented, so the
# shared ASan runtime must come first in that process: tests that run the
# module in octave-cli put PARCELON_OCTAVE_TEST_ENVIRONMENT into their
# ENVIRONMENT property (it is empty without PARCELON_SANITIZE). Leak reports
# are off there: the interpreter leaves its own memory to the system at exit.
option(PARCELON_SANITIZE "Build with ASan and UBSan, errors fatal" OFF)
set(PARCELON_OCTAVE_TEST_ENVIRONMENT "")

if(PARCELON_SANITIZE)
  # g++ links the shared ASan runtime into executables and the module alike,
  # so one runtime serves both; clang links a static one into executables.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "PARCELON_SANITIZE needs g++ (found ${CMAKE_CXX_COMPILER_ID})")
  endif()
  # float-cast-overflow is not part of g++'s "undefined" group; floating
  # division by zero is left out on purpose, as the division relies on
  # IEEE results (0/0 is NaN) for weights that sum to zero.
  # -O1 after the build type's level: the sanitizers' recommended level, and
  # half the build time of -O3.
  set(_parcelon_sanitizers address,undefined,float-cast-overflow)
  add_compile_options(-fsanitize=${_parcelon_sanitizers}
                      -fno-sanitize-recover=all -fno-omit-frame-pointer -g1 -O1)
  add_link_options(-fsanitize=${_parcelon_sanitizers})
  add_library(parcelon_asan_defaults OBJECT
              "${CMAKE_CURRENT_LIST_DIR}/asan_default_options.cpp")
  link_libraries(parcelon_asan_defaults)

  execute_process(
    COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=libasan.so
    OUTPUT_VARIABLE _parcelon_asan_runtime
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  if(NOT IS_ABSOLUTE "${_parcelon_asan_runtime}")
    message(FATAL_ERROR "PARCELON_SANITIZE: ${CMAKE_CXX_COMPILER} has no libasan.so")
  endif()
  set(PARCELON_OCTAVE_TEST_ENVIRONMENT
      "LD_PRELOAD=${_parcelon_asan_runtime}"
      "ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1"
      "UBSAN_OPTIONS=print_stacktrace=1")
endif()
