# 32-bit x86, with the 64-bit file offsets and time_t that a y2038-safe
# build uses: size_t and long of 32 bits, off_t and time_t of 64. An
# x86-64 kernel runs what it builds, so the whole suite runs without an
# emulator. Needs g++-i686-linux-gnu and the i386 multiarch -dev packages.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# pkg-config's own directories are the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
