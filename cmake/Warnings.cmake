# Every target of the project links this for one consistent warning set.
add_library(vornsim_warnings INTERFACE)
target_compile_options(vornsim_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
  -Wimplicit-fallthrough)
if(VORNSIM_WERROR)
  target_compile_options(vornsim_warnings INTERFACE -Werror)
endif()
