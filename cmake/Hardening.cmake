# The hardening Debian's build flags give a package (dpkg-buildflags on
# Debian 12): position-independent executables, the strong stack protector,
# checked libc calls and read-only relocations bound at start. The sanitizer
# builds go without: they bring their own checks, and their libc interceptors
# and the checked calls get in each other's way.
option(VORNSIM_HARDENING "Build with Debian's hardening flags (sanitizer builds excepted)" ON)

if(VORNSIM_HARDENING AND VORNSIM_SANITIZE STREQUAL "")
  # POSITION_INDEPENDENT_CODE links executables with -pie only once the check ran.
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)

  add_compile_options(-fstack-protector-strong)
  # The checked calls need the optimiser: without it glibc warns, and warns
  # only, that it does nothing, so a -O0 build leaves the macro out.
  add_compile_definitions(
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
