# The hardening Debian's build flags give a package (dpkg-buildflags on
# Debian 12): position-independent executables, the strong stack protector,
# checked libc calls and read-only relocations bound at start; and, as newer
# distributions build by default, stack-clash probes and control-flow
# protection. The sanitizer builds go without: they bring their own checks,
# and their libc interceptors and the checked calls get in each other's way.
option(VORNSIM_HARDENING "Build with Debian's hardening flags (sanitizer builds excepted)" ON)

if(VORNSIM_HARDENING AND VORNSIM_SANITIZE STREQUAL "")
  # POSITION_INDEPENDENT_CODE links executables with -pie only once the check ran.
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)

  add_compile_options(-fstack-protector-strong)
  # Either flag is missing on some targets (control-flow protection is x86
  # only), so each goes in only where this compiler takes it.
  include(CheckCXXCompilerFlag)
  foreach(flag IN ITEMS -fstack-clash-protection -fcf-protection=full)
    string(MAKE_C_IDENTIFIER "VORNSIM_HAS${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
      add_compile_options(${flag})
    endif()
  endforeach()
  # The checked calls need the optimiser: without it glibc warns, and warns
  # only, that it does nothing, so a -O0 build leaves the macro out.
  add_compile_definitions(
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
