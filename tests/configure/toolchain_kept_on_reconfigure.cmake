# Configures the default preset with a toolchain file twice in a scratch
# build directory: the second configure must keep the toolchain's compiler
# and settings, not delete the cache and build natively without a word.
# Run as cmake -DSOURCE_DIR=... -DSCRATCH_DIR=... -DCOMPILER=... -P this.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${SCRATCH_DIR})
file(MAKE_DIRECTORY ${SCRATCH_DIR})
# The compiler this build uses, named by its real path: a name of its own
# that no preset can repeat.
file(REAL_PATH ${COMPILER} compiler)
set(toolchain ${SCRATCH_DIR}/marked-toolchain.cmake)
file(WRITE ${toolchain} "set(CMAKE_CXX_COMPILER \"${compiler}\")\nset(VORNSIM_TOOLCHAIN_MARK kept CACHE STRING \"\")\n")

foreach(run IN ITEMS first second)
  execute_process(
    COMMAND ${CMAKE_COMMAND} --preset default -B ${SCRATCH_DIR}/build --toolchain ${toolchain}
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the ${run} configure failed:\n${out}")
  endif()
  if(out MATCHES "cache to be deleted")
    message(FATAL_ERROR "the ${run} configure deleted the cache:\n${out}")
  endif()
  file(STRINGS ${SCRATCH_DIR}/build/CMakeCache.txt kept
       REGEX "^(CMAKE_TOOLCHAIN_FILE|VORNSIM_TOOLCHAIN_MARK):")
  # A toolchain's compiler is kept beside the cache, not in it.
  file(GLOB compiler_files ${SCRATCH_DIR}/build/CMakeFiles/*/CMakeCXXCompiler.cmake)
  foreach(file IN LISTS compiler_files)
    file(STRINGS ${file} lines REGEX "^set\\(CMAKE_CXX_COMPILER ")
    list(APPEND kept ${lines})
  endforeach()
  foreach(want IN ITEMS "CMAKE_TOOLCHAIN_FILE:FILEPATH=${toolchain}"
                        "VORNSIM_TOOLCHAIN_MARK:STRING=kept"
                        "set(CMAKE_CXX_COMPILER \"${compiler}\")")
    if(NOT want IN_LIST kept)
      message(FATAL_ERROR "after the ${run} configure the build lacks ${want}; it holds: ${kept}")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE ${SCRATCH_DIR})
