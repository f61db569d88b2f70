# Cross-compiles for 64-bit Windows (10 and later) with Debian's mingw-w64,
# posix-threads flavour (std::thread and std::mutex need it).
#
# The Windows libraries (curl, libzip, GoogleTest, ...) come from
# tools/setup-windows-deps.sh; its prefix is TALLEMOR_WINDOWS_DEPS, or
# ~/.cache/tallemor/windows-deps/current/prefix by default. Qt for Windows
# (only for a build with the windows) comes from tools/setup-windows-qt.sh:
# TALLEMOR_WINDOWS_QT, or ~/.cache/tallemor/windows-deps/qt/current/prefix.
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
if(NOT TALLEMOR_WINDOWS_QT)
  if(DEFINED ENV{TALLEMOR_WINDOWS_QT})
    set(TALLEMOR_WINDOWS_QT "$ENV{TALLEMOR_WINDOWS_QT}")
  else()
    set(TALLEMOR_WINDOWS_QT "$ENV{HOME}/.cache/tallemor/windows-deps/qt/current/prefix")
  endif()
endif()
set(TALLEMOR_WINDOWS_QT "${TALLEMOR_WINDOWS_QT}" CACHE PATH "Prefix of Qt for Windows")
# Try-compile projects see the prefixes too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TALLEMOR_WINDOWS_DEPS TALLEMOR_WINDOWS_QT TALLEMOR_WINDOWS_STATIC_RUNTIME)

set(CMAKE_FIND_ROOT_PATH /usr/${TALLEMOR_MINGW_TRIPLET} "${TALLEMOR_WINDOWS_DEPS}" "${TALLEMOR_WINDOWS_QT}")
# Qt's tools (moc, rcc, uic) are the host's, of the same version.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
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

# Programs carry their C and C++ runtimes, so they run without extra DLLs and
# no generic runtime DLL lands beside the game. Qt's DLLs carry theirs too
# (tools/setup-windows-qt.sh); nothing of the C++ library crosses between
# them and the launcher but Qt's own types. OFF links the runtime's DLLs, for
# a Qt built against them.
if(NOT DEFINED TALLEMOR_WINDOWS_STATIC_RUNTIME)
  set(TALLEMOR_WINDOWS_STATIC_RUNTIME ON)
endif()
if(TALLEMOR_WINDOWS_STATIC_RUNTIME)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

# Windows programs are run (tests, discovery) under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
