# Run by CPack after the install into its staging directory: files that
# belong to the Debian package only, not to a `cmake --install`.
set(overrides_dir
    ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides)
file(MAKE_DIRECTORY ${overrides_dir})
file(COPY_FILE ${CPACK_VORNSIM_LINTIAN_OVERRIDES} ${overrides_dir}/vornsim)
