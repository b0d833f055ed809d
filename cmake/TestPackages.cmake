# The packages the tests, benchmarks and fuzzers need beyond the program's
# own. Every lookup runs quietly and what is missing is gathered, so that a
# configure without them names all the Debian packages at once, in
# VORNSIM_MISSING_PACKAGES, instead of stopping at the first with a name
# only CMake knows.
set(VORNSIM_MISSING_PACKAGES "")

# Debian's libgtest is built against libstdc++; a build with another
# standard library builds GoogleTest from Debian's own source package.
option(VORNSIM_GTEST_FROM_SOURCE "Build GoogleTest from /usr/src/googletest (package googletest)" OFF)

if(VORNSIM_BUILD_TESTS)
  if(VORNSIM_GTEST_FROM_SOURCE)
    if(EXISTS /usr/src/googletest/CMakeLists.txt)
      set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
      add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    else()
      list(APPEND VORNSIM_MISSING_PACKAGES googletest)
    endif()
  else()
    find_package(GTest QUIET)
    if(NOT TARGET GTest::gtest OR NOT TARGET GTest::gtest_main)
      list(APPEND VORNSIM_MISSING_PACKAGES libgtest-dev)
    endif()
    # libgmock-dev adds its targets to GTest's package.
    if(NOT TARGET GTest::gmock)
      list(APPEND VORNSIM_MISSING_PACKAGES libgmock-dev)
    endif()
  endif()
  find_program(VORNSIM_TMUX tmux)
  if(NOT VORNSIM_TMUX)
    list(APPEND VORNSIM_MISSING_PACKAGES tmux)
  endif()
  # The job-control tests run the program from each of these shells.
  foreach(shell IN ITEMS zsh mksh ksh)
    find_program(VORNSIM_SHELL_${shell} ${shell})
    if(NOT VORNSIM_SHELL_${shell})
      list(APPEND VORNSIM_MISSING_PACKAGES ${shell})
    endif()
  endforeach()
  # The idle test counts the program's system calls with it.
  find_program(VORNSIM_STRACE strace)
  if(NOT VORNSIM_STRACE)
    list(APPEND VORNSIM_MISSING_PACKAGES strace)
  endif()
endif()

# The tests and the encoder's fuzzer replay frames into libvterm.
if(VORNSIM_BUILD_TESTS OR VORNSIM_BUILD_FUZZ)
  pkg_check_modules(VTERM QUIET IMPORTED_TARGET vterm)
  if(NOT VTERM_FOUND)
    list(APPEND VORNSIM_MISSING_PACKAGES libvterm-dev)
  endif()
endif()

if(VORNSIM_BUILD_BENCH)
  find_package(benchmark QUIET)
  if(NOT TARGET benchmark::benchmark_main)
    list(APPEND VORNSIM_MISSING_PACKAGES libbenchmark-dev)
  endif()
  # Only the comparison's references link ncurses; vornsim itself never does.
  pkg_check_modules(NCURSESW QUIET IMPORTED_TARGET ncursesw)
  if(NOT NCURSESW_FOUND)
    list(APPEND VORNSIM_MISSING_PACKAGES libncurses-dev)
  endif()
endif()
