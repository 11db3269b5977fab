# Included at the end of each project() call (the toolchain names it CMAKE_PROJECT_INCLUDE), after
# CMake's Windows platform files: they make find_library prefer import libraries (.dll.a), and
# Debian's MinGW-w64 folder has some for DLLs that Windows does not ship (zlib, winpthread).
# The program links static libraries only.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
