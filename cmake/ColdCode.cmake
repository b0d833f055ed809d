# Code that runs once, at start or on the way out, is built for size: its
# pages count in the resident memory for the whole run, its time hardly at
# all. Debug builds keep their -O0.
function(vornsim_build_for_size)
  set_source_files_properties(${ARGN} PROPERTIES
    COMPILE_OPTIONS "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Os>")
endfunction()
