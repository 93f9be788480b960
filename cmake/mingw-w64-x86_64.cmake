# 64-bit Windows programs from Debian's mingw-w64 cross compiler, the variant
# with POSIX threads: std::thread and std::this_thread::sleep_until, which
# the pauses between line changes use, need it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ics307_mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ics307_mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ics307_mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${ics307_mingw_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ics307_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and the threads library go into each program, so
# that it starts on a machine (or under Wine) without the compiler's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
