# Cross-compiles for 64-bit Windows with Debian's clang and lld, against the
# headers, C++ library and winpthreads of Debian's mingw-w64 (gcc, posix thread
# model): the same libraries as the gcc build, a second compiler's eyes.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET   ${_triple})
set(CMAKE_CXX_COMPILER_TARGET ${_triple})
set(CMAKE_RC_COMPILER  ${_triple}-windres)
set(CMAKE_AR           ${_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       ${_triple}-ranlib CACHE FILEPATH "")
set(CMAKE_SYSROOT /usr/${_triple})

# mingw-w64's gcc keeps its C++ headers and libraries in a folder of its own,
# which clang does not look into by itself. Only the C++ folders go on the
# include path: gcc's own "include" holds its intrinsics headers, which must
# not shadow clang's.
file(GLOB _gcc_dirs LIST_DIRECTORIES true /usr/lib/gcc/${_triple}/*-posix)
list(SORT _gcc_dirs COMPARE NATURAL ORDER DESCENDING)
list(GET _gcc_dirs 0 _gcc)
if(NOT EXISTS "${_gcc}/include/c++")
  message(FATAL_ERROR "no mingw-w64 gcc (posix) C++ library under /usr/lib/gcc/${_triple}: "
                      "install g++-mingw-w64-x86-64-posix")
endif()
set(_cxx_includes "-isystem ${_gcc}/include/c++ -isystem ${_gcc}/include/c++/${_triple}")
# gcc's mingw-w64 libraries reach thread_local data (std::call_once's state)
# through emulated TLS; clang must use the same scheme to link with them.
set(CMAKE_C_FLAGS_INIT "-femulated-tls")
set(CMAKE_CXX_FLAGS_INIT "-femulated-tls ${_cxx_includes}")
# lld for every link. libstdc++ needs winpthreads, which clang does not add;
# lld takes a library named before the objects that need it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${_gcc} -lpthread")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -L${_gcc} -lpthread")

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Test programs run under Wine through this wrapper (see scripts/wine-env.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
