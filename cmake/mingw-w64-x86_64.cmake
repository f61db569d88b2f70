# Cross-compiles for 64-bit Windows (10 and later) with Debian's mingw-w64,
# posix-threads flavour (std::thread and std::mutex need it).
#
# The Windows libraries (curl, libzip, GoogleTest, ...) come from
# tools/setup-windows-deps.sh; its prefix is TALLEMOR_WINDOWS_DEPS, or
# ~/.cache/tallemor/windows-deps/current/prefix by default.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 10.0)

set(TALLEMOR_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TALLEMOR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALLEMOR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TALLEMOR_MINGW_TRIPLET}-windres)

if(NOT TALLEMOR_WINDOWS_DEPS)
  if(DEFINED ENV{TALLEMOR_WINDOWS_DEPS})
    set(TALLEMOR_WINDOWS_DEPS "$ENV{TALLEMOR_WINDOWS_DEPS}")
  else()
    set(TALLEMOR_WINDOWS_DEPS "$ENV{HOME}/.cache/tallemor/windows-deps/current/prefix")
  endif()
endif()
set(TALLEMOR_WINDOWS_DEPS "${TALLEMOR_WINDOWS_DEPS}" CACHE PATH "Prefix of the Windows libraries")
# Try-compile projects see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TALLEMOR_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${TALLEMOR_MINGW_TRIPLET} "${TALLEMOR_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config looks only at the Windows prefix, never at the host's packages.
set(ENV{PKG_CONFIG_LIBDIR} "${TALLEMOR_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(ENV{PKG_CONFIG_PATH} "")

# zlib is Debian's mingw build; link its static library, not the DLL.
set(ZLIB_INCLUDE_DIR /usr/${TALLEMOR_MINGW_TRIPLET}/include CACHE PATH "")
set(ZLIB_LIBRARY /usr/${TALLEMOR_MINGW_TRIPLET}/lib/libz.a CACHE FILEPATH "")

# Programs carry their C and C++ runtimes, so they run without extra DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Windows programs are run (tests, discovery) under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
