# clang with LLVM's libc++ in place of libstdc++, which is how some
# distributions and users build. Needs clang, libc++-dev and libc++abi-dev of
# the same version; GoogleTest comes from its source (VORNSIM_GTEST_FROM_SOURCE).
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-stdlib=libc++")
