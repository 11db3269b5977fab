# Cross-compiles for 64-bit Windows with Debian's MinGW-w64, against the static libraries that
# scripts/windows-deps builds. Give it that script's last line of output:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DKP_WINDOWS_DEPS=<prefix> ...
# or set KP_WINDOWS_DEPS in the environment.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix thread model: std::thread and std::mutex need it (the win32 model has neither in GCC 12).
set(KP_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KP_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KP_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KP_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${KP_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${KP_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

if(NOT KP_WINDOWS_DEPS AND DEFINED ENV{KP_WINDOWS_DEPS})
  set(KP_WINDOWS_DEPS "$ENV{KP_WINDOWS_DEPS}")
endif()
if(NOT KP_WINDOWS_DEPS)
  message(FATAL_ERROR "KP_WINDOWS_DEPS is not set: run scripts/windows-deps and pass the folder "
    "it prints last as -DKP_WINDOWS_DEPS=<folder> (or in the environment).")
endif()
# The script itself builds some libraries with this file while the prefix is still being filled.
if(NOT KP_WINDOWS_DEPS_BUILDING AND NOT EXISTS "${KP_WINDOWS_DEPS}/.complete")
  message(FATAL_ERROR "${KP_WINDOWS_DEPS} is not a complete dependency prefix "
    "(no .complete in it): run scripts/windows-deps again.")
endif()
set(KP_WINDOWS_DEPS "${KP_WINDOWS_DEPS}" CACHE PATH "The Windows libraries built by scripts/windows-deps")
# try_compile projects read this file again; the environment carries the prefix to them.
set(ENV{KP_WINDOWS_DEPS} "${KP_WINDOWS_DEPS}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KP_WINDOWS_DEPS KP_WINDOWS_DEPS_BUILDING)

# Libraries, headers and package files come only from the prefix and from Debian's MinGW-w64
# folder (the C runtime, the Windows API, zlib); programs (pkg-config, wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH "${KP_WINDOWS_DEPS}" /usr/${KP_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static libraries only, also where an import library for a DLL lies beside one (zlib).
set(CMAKE_PROJECT_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/mingw-w64-static.cmake")
set(ZLIB_USE_STATIC_LIBS ON)
set(OPENSSL_ROOT_DIR "${KP_WINDOWS_DEPS}")
set(OPENSSL_USE_STATIC_LIBS ON)

# pkg-config reads the prefix's .pc files alone: never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${KP_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The header-only libraries (Boost, nlohmann-json, mustache) come from Debian's own packages
# through a folder that links only them: /usr/include itself would bring glibc's headers.
set(CMAKE_C_FLAGS_INIT "-isystem ${KP_WINDOWS_DEPS}/headers")
set(CMAKE_CXX_FLAGS_INIT "-isystem ${KP_WINDOWS_DEPS}/headers")
list(APPEND CMAKE_INCLUDE_PATH "${KP_WINDOWS_DEPS}/headers")

# One executable that needs no DLL beyond Windows' own: libgcc, libstdc++ and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
